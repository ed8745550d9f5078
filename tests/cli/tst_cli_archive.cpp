// lexiro-cli for archives spread over many runs: input from a list in its order, named projects
// that are added to and kept, one run at a time per project, merging the pieces into one project
// the application opens, a JSON summary a scheduler can act on, and failed pages run again.

#include "app/pathutil.h"
#include "db/OcrProjectDb.h"
#include "model/OcrImgModel.h"
#include "platform/file_lock.h"
#include "tests/cli/cli_run.h"
#include "tests/common/pagegen.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTextDocument>
#include <QtTest>

#include <unistd.h>

namespace {

using clitest::Run;

// A program started and left running (runs side by side need processes of their own).
QProcess *start(const QStringList &args, const QString &dir)
{
    auto *p = new QProcess;
    p->setWorkingDirectory(dir);
    p->start(clitest::program(), args);
    p->waitForStarted();
    p->closeWriteChannel();
    return p;
}

Run finish(QProcess *p)
{
    p->waitForFinished(300000);
    Run r;
    r.code = p->exitStatus() == QProcess::NormalExit ? p->exitCode() : -1;
    r.out = QString::fromUtf8(p->readAllStandardOutput());
    r.err = QString::fromUtf8(p->readAllStandardError());
    delete p;
    return r;
}

// In this process, through the library.
Run runCli(const QStringList &args, const QString &dir, const QByteArray &input = QByteArray())
{
    return clitest::inProcess(args, dir, {}, input);
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeFile(const QString &path, const QByteArray &data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

QString projectsDir()
{
    return projectsRootDir().absolutePath();
}

// The sheet numbers in the text, in their order ("Sheet 12 of the box" gives 12).
QList<int> sheets(const QString &text)
{
    static const QRegularExpression rx("Sheet (\\d+) of");
    QList<int> out;
    for (auto it = rx.globalMatch(text); it.hasNext();)
        out << it.next().captured(1).toInt();
    return out;
}

QJsonObject json(const QString &out)
{
    return QJsonDocument::fromJson(out.toUtf8()).object();
}

// A digest of every file of the project `fn` (database, manifest, pages).
QByteArray digestOf(const QString &fn)
{
    QCryptographicHash h(QCryptographicHash::Md5);
    for (const char *ext : {"", ".manifest"})
        h.addData(readFile(projectsDir() + "/" + fn + ext));
    return h.result();
}

} // namespace

class TestCliArchive : public QObject
{
    Q_OBJECT

    QTemporaryDir m_tmp;

    // A page with one large line naming its sheet number: quick to recognise, easy to find.
    QString sheet(int n, const QString &name = QString())
    {
        const QString path = m_tmp.filePath(name.isEmpty() ? QString("sheet%1.png").arg(n) : name);
        if (!QFileInfo::exists(path))
            pagegen::drawText({QString("Sheet %1 of the box").arg(n)}, 28, 300, 1800, 500)
                .image.save(path);
        return path;
    }

    QString out(const QString &name)
    {
        const QString dir = m_tmp.filePath("out_" + name);
        QDir(dir).removeRecursively();
        return dir;
    }

    // The text of the project exported as TXT.
    QString exported(const QString &project)
    {
        const Run r = runCli({"export", project, "--out", out("export_" + project)}, m_tmp.path());
        return r.code == 0 ? QString::fromUtf8(readFile(r.out.trimmed()))
                           : "export failed: " + r.err;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_tmp.isValid());
        // A name that sorts last but comes first in the lists below.
        sheet(3, "zulu.png");
        sheet(1, "mike.png");
        sheet(2, "alpha.png");
    }

    // Files come in the list's order, not sorted; every form of list gives the same.
    void fromList_data()
    {
        QTest::addColumn<QByteArray>("list");
        QTest::addColumn<bool>("nul");
        QTest::addColumn<bool>("standardInput");
        QTest::addRow("lines_windows_ends_no_last_break")
            << QByteArray("zulu.png\r\nmike.png\r\n\r\nalpha.png") << false << false;
        QTest::addRow("nul_separated")
            << QByteArray("zulu.png|mike.png|alpha.png|").replace('|', '\0') << true << false;
        QTest::addRow("standard_input")
            << QByteArray("zulu.png\nmike.png\nalpha.png\n") << false << true;
    }

    void fromList()
    {
        QFETCH(QByteArray, list);
        QFETCH(bool, nul);
        QFETCH(bool, standardInput);
        const QString listFile = m_tmp.filePath("list.txt");
        QVERIFY(writeFile(listFile, list));
        QStringList args{"convert", "--from-list", standardInput ? "-" : listFile, "--out",
                         out("list")};
        if (nul)
            args << "--null";
        const Run r = runCli(args, m_tmp.path(), standardInput ? list : QByteArray());
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QCOMPARE(sheets(QString::fromUtf8(readFile(r.out.trimmed()))), QList<int>({3, 1, 2}));
    }

    // Paths with a line break in their name reach the converter whole in a NUL-separated list.
    void nulListKeepsLineBreaksInNames()
    {
        const QString odd = sheet(4, "two\nlines.png");
        QVERIFY(QFileInfo::exists(odd));
        const QByteArray list =
            QFile::encodeName(odd) + '\0' + QFile::encodeName(sheet(1, "mike.png")) + '\0';
        const Run r = runCli({"convert", "--from-list", "-", "--null", "--out", out("odd")},
                             m_tmp.path(), list);
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QCOMPARE(sheets(QString::fromUtf8(readFile(r.out.trimmed()))), QList<int>({4, 1}));
    }

    // A listed file that is missing fails as it does given as an argument.
    void listEntriesCheckedAsArguments()
    {
        const QString listFile = m_tmp.filePath("missing.txt");
        QVERIFY(writeFile(listFile, "mike.png\nabsent.png\n"));
        const Run fromList =
            runCli({"convert", "--from-list", listFile, "--out", out("m1")}, m_tmp.path());
        const Run asArgs =
            runCli({"convert", "--out", out("m2"), "mike.png", "absent.png"}, m_tmp.path());
        QCOMPARE(fromList.code, 1);
        QCOMPARE(asArgs.code, 1);
        const QString message =
            "(absent.png) failed: tesseract_transimg failed.image file not found";
        QVERIFY2(fromList.err.contains(message), qPrintable(fromList.err));
        QVERIFY2(asArgs.err.contains(message), qPrintable(asArgs.err));
    }

    void listUsage_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        QTest::addRow("null_without_list")
            << QStringList{"convert", "--null", "mike.png"} << 2 << "--null goes with --from-list";
        QTest::addRow("list_and_files")
            << QStringList{"convert", "--from-list", "list.txt", "mike.png"} << 2
            << "either as arguments or with --from-list";
        QTest::addRow("list_missing") << QStringList{"convert", "--from-list", "nowhere.txt"} << 3
                                      << "the list nowhere.txt cannot be read";
        QTest::addRow("list_empty")
            << QStringList{"convert", "--from-list", "empty.txt"} << 3 << "names no files";
        QTest::addRow("bad_project_name")
            << QStringList{"convert", "--project", "../up", "mike.png"} << 2
            << "cannot name a project";
        QTest::addRow("automatic_project_name")
            << QStringList{"convert", "--project", QString(32, 'a'), "mike.png"} << 2
            << "the kind of name the program gives";
        QTest::addRow("bad_summary") << QStringList{"convert", "--summary", "xml", "mike.png"} << 2
                                     << "--summary takes: json";
        QTest::addRow("retry_with_files")
            << QStringList{"convert", "--retry-failed", "x", "mike.png"} << 2 << "takes no files";
        QTest::addRow("retry_with_lang")
            << QStringList{"convert", "--retry-failed", "x", "--lang", "eng"} << 2
            << "--lang cannot be given with it";
        QTest::addRow("retry_unknown") << QStringList{"convert", "--retry-failed", "nothing-here"}
                                       << 2 << "There is no stored project \"nothing-here\"";
        QTest::addRow("merge_without_into") << QStringList{"merge", "a", "b"} << 2 << "--into NAME";
        QTest::addRow("merge_nothing")
            << QStringList{"merge", "--into", "x"} << 2 << "name the projects to merge";
        QTest::addRow("merge_unknown") << QStringList{"merge", "--into", "x", "nothing-here"} << 2
                                       << "There is no stored project";
    }

    void listUsage()
    {
        QFETCH(QStringList, args);
        QFETCH(int, code);
        QFETCH(QString, message);
        QVERIFY(writeFile(m_tmp.filePath("empty.txt"), "\n\n"));
        const Run r = runCli(args, m_tmp.path());
        QCOMPARE(r.code, code);
        QVERIFY2(r.err.startsWith("lexiro-cli: ") && r.err.contains(message), qPrintable(r.err));
        QVERIFY(r.out.isEmpty());
    }

    // A named project is made by the first run and added to by the next; pages it holds are not
    // converted again; it is listed with the others and kept.
    void namedProjectIsAddedTo()
    {
        Run r = runCli({"convert", "--project", "box-1", "--out", out("n1"), sheet(1), sheet(2)},
                       m_tmp.path());
        QVERIFY2(r.code == 0, qPrintable(r.err));
        r = runCli({"convert", "--project", "box-1.lxi2tpro", "--summary", "json", "--out",
                    out("n2"), sheet(2), sheet(5)},
                   m_tmp.path());
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QVERIFY2(r.err.contains("box-1.lxi2tpro held 2 page(s); 1 new page(s) added"),
                 qPrintable(r.err));
        QCOMPARE(r.err.count(": done"), 1);
        const QJsonObject s = json(r.out);
        QCOMPARE(s.value("project").toString(), QString("box-1.lxi2tpro"));
        QCOMPARE(s.value("pages").toObject().value("added").toInt(), 1);
        QCOMPARE(s.value("pages").toObject().value("total").toInt(), 3);
        QCOMPARE(sheets(exported("box-1")), QList<int>({1, 2, 5}));
        QVERIFY(runCli({"projects"}, m_tmp.path()).out.contains("box-1.lxi2tpro"));
    }

    // While a project is open elsewhere, a run naming it does nothing and says so (exit 4);
    // so do merge and export. Once it is closed, the same run goes through.
    void busyProjectIsRefused()
    {
        Run r =
            runCli({"convert", "--project", "busy", "--out", out("b0"), sheet(1)}, m_tmp.path());
        QVERIFY2(r.code == 0, qPrintable(r.err));
        const QByteArray before = digestOf("busy.lxi2tpro");
        auto lock = std::make_unique<platform::FileLock>(
            OcrProjectDb::lockPathOf(projectsDir() + "/busy.lxi2tpro"));
        QCOMPARE(lock->tryLock(), platform::FileLock::Result::Locked);

        const QString holder = QString("process %1").arg(::getpid());
        r = runCli(
            {"convert", "--project", "busy", "--summary", "json", "--out", out("b1"), sheet(2)},
            m_tmp.path());
        QCOMPARE(r.code, 4);
        QVERIFY2(r.err.contains("busy.lxi2tpro is open elsewhere (" + holder), qPrintable(r.err));
        QVERIFY(!r.err.contains("done"));
        QCOMPARE(json(r.out).value("exitStatus").toInt(), 4);
        r = runCli({"merge", "--into", "whole", "busy"}, m_tmp.path());
        QCOMPARE(r.code, 4);
        QVERIFY(!QFileInfo::exists(projectsDir() + "/whole.lxi2tpro"));
        r = runCli({"export", "busy", "--out", out("b2")}, m_tmp.path());
        QCOMPARE(r.code, 4);
        r = runCli({"convert", "--retry-failed", "busy", "--out", out("b3")}, m_tmp.path());
        QCOMPARE(r.code, 4);
        QCOMPARE(digestOf("busy.lxi2tpro"), before);

        lock.reset();
        r = runCli({"convert", "--project", "busy", "--out", out("b4"), sheet(2)}, m_tmp.path());
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QCOMPARE(sheets(exported("busy")), QList<int>({1, 2}));
    }

    // Two runs naming the same project at once: each either adds all its pages or is refused
    // as busy, and the project holds exactly the pages of the runs that went through.
    void twoRunsAtOnce()
    {
        QProcess *a =
            start({"convert", "--project", "shared", "--out", out("s1"), sheet(11), sheet(12)},
                  m_tmp.path());
        QProcess *b =
            start({"convert", "--project", "shared", "--out", out("s2"), sheet(13), sheet(14)},
                  m_tmp.path());
        const Run ra = finish(a), rb = finish(b);
        QList<int> expected;
        for (const auto &[run, pages] :
             {std::make_pair(ra, QList<int>{11, 12}), std::make_pair(rb, QList<int>{13, 14})}) {
            QVERIFY2(run.code == 0 || run.code == 4, qPrintable(run.err));
            if (run.code == 0)
                expected << pages;
            else
                QVERIFY2(run.err.contains("shared.lxi2tpro is open elsewhere"),
                         qPrintable(run.err));
        }
        QVERIFY(ra.code == 0 || rb.code == 0);
        QList<int> stored = sheets(exported("shared"));
        std::sort(stored.begin(), stored.end());
        QCOMPARE(stored, expected);
    }

    // --summary json: one object, alone on standard output, with what a scheduler needs.
    void summaryJson()
    {
        // Arguments are taken in the order of their file names: absent.png first.
        const Run r =
            runCli({"convert", "--summary", "json", "--out", out("sum"), sheet(1), "absent.png"},
                   m_tmp.path());
        QCOMPARE(r.code, 1);
        QCOMPARE(r.out.count('\n'), 1);
        const QJsonObject s = json(r.out);
        QCOMPARE(s.value("command").toString(), QString("convert"));
        QVERIFY(OcrProjectDb::isAutomaticName(s.value("project").toString()));
        const QJsonObject pages = s.value("pages").toObject();
        QCOMPARE(pages.value("total").toInt(), 2);
        QCOMPARE(pages.value("done").toInt(), 1);
        QCOMPARE(pages.value("failed").toInt(), 1);
        const QJsonObject failed = s.value("failed").toArray().at(0).toObject();
        QCOMPARE(failed.value("page").toInt(), 1);
        QCOMPARE(failed.value("file").toString(), m_tmp.filePath("absent.png"));
        QVERIFY(failed.value("reason").toString().contains("image file not found"));
        const QJsonArray written = s.value("written").toArray();
        QCOMPARE(written.size(), 1);
        QCOMPARE(sheets(QString::fromUtf8(readFile(written.at(0).toString()))), QList<int>({1}));
        QCOMPARE(s.value("exitStatus").toInt(), 1);

        // Nothing to do is a summary too.
        const Run none =
            runCli({"convert", "--summary", "json", "--from-list", "-", "--out", out("sum2")},
                   m_tmp.path(), QByteArray("\n"));
        QCOMPARE(none.code, 3);
        QCOMPARE(json(none.out).value("exitStatus").toInt(), 3);
        QVERIFY(
            json(none.out).value("messages").toArray().at(0).toString().contains("names no files"));
    }

    // Failed pages run again where they are; a PDF that was never split is taken in again.
    void retryFailed()
    {
        const QString late = m_tmp.filePath("late.png");
        const QString pdf = m_tmp.filePath("late.pdf");
        QFile::remove(late);
        QVERIFY(writeFile(pdf, "%PDF-1.4 not really"));
        const QByteArray list = QStringList{sheet(21), late, pdf, sheet(23)}.join('\n').toUtf8();
        Run r = runCli({"convert", "--project", "retry", "--from-list", "-", "--out", out("r1")},
                       m_tmp.path(), list);
        QCOMPARE(r.code, 1);

        sheet(22, "late.png");
        QVERIFY(QFile::remove(pdf));
        QVERIFY(pagegen::writeTwoPagePdf(pdf));
        r = runCli({"convert", "--retry-failed", "retry", "--summary", "json", "--out", out("r2")},
                   m_tmp.path());
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QVERIFY2(r.err.contains("late.pdf was not split into pages before"), qPrintable(r.err));
        const QJsonObject s = json(r.out);
        QCOMPARE(s.value("pages").toObject().value("retried").toInt(), 2);
        QCOMPARE(s.value("pages").toObject().value("failed").toInt(), 0);
        QCOMPARE(s.value("pages").toObject().value("total").toInt(), 5);
        const QString text = exported("retry");
        QCOMPARE(sheets(text), QList<int>({21, 22, 23}));
        QVERIFY2(text.indexOf("Sheet 23") < text.indexOf("First") &&
                     text.indexOf("First") < text.indexOf("Second"),
                 qPrintable(text));

        r = runCli({"convert", "--retry-failed", "retry", "--out", out("r3")}, m_tmp.path());
        QCOMPARE(r.code, 0);
        QVERIFY2(r.err.contains("nothing to retry"), qPrintable(r.err));
    }

    // Pieces merged into one project in the order given, a page in two pieces taken once; the
    // pieces unchanged; the application loads the result like any project.
    void mergedProjectOpensInTheApplication()
    {
        Run r =
            runCli({"convert", "--project", "piece-b", "--out", out("p1"), sheet(33), sheet(34)},
                   m_tmp.path());
        QVERIFY2(r.code == 0, qPrintable(r.err));
        r = runCli({"convert", "--project", "piece-a", "--out", out("p2"), sheet(31), sheet(32),
                    sheet(33)},
                   m_tmp.path());
        QVERIFY2(r.code == 0, qPrintable(r.err));
        const QByteArray a = digestOf("piece-a.lxi2tpro"), b = digestOf("piece-b.lxi2tpro");

        r = runCli({"merge", "--into", "pieces", "piece-a", "piece-b.lxi2tpro"}, m_tmp.path());
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QCOMPARE(r.out, QString("pieces.lxi2tpro\n"));
        QVERIFY2(r.err.contains(m_tmp.filePath("sheet33.png") +
                                " is in piece-a.lxi2tpro and piece-b.lxi2tpro; taken once"),
                 qPrintable(r.err));
        QCOMPARE(digestOf("piece-a.lxi2tpro"), a);
        QCOMPARE(digestOf("piece-b.lxi2tpro"), b);

        OcrImgModel model;
        QCOMPARE(model.loadProject("pieces.lxi2tpro"), QString());
        QCOMPARE(model.rowCount(), 4);
        QStringList texts;
        for (int i = 0; i < model.rowCount(); ++i) {
            QVERIFY(model.item(i)->isSuc());
            QTextDocument doc;
            doc.setHtml(model.item(i)->htmlResult());
            texts << doc.toPlainText();
        }
        QCOMPARE(sheets(texts.join('\n')), QList<int>({31, 32, 33, 34}));
        model.closeProject(true);

        QCOMPARE(sheets(exported("pieces")), QList<int>({31, 32, 33, 34}));
        r = runCli({"merge", "--into", "pieces", "piece-a"}, m_tmp.path());
        QCOMPARE(r.code, 3);
        QVERIFY2(r.err.contains("exists already"), qPrintable(r.err));
    }
};

QTEST_MAIN(TestCliArchive)
#include "tst_cli_archive.moc"
