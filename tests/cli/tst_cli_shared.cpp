// lexiro-cli where others are at work too, or where a stored project is damaged: two
// conversions of the same sources at once both finish every page, runs started side by side
// never remove, break or refuse each other's work, and a damaged project is never exported in
// part with a success status. Runs side by side and runs on damaged files are programs of
// their own; the rest runs in this process.

#include "db/OcrProjectDb.h"
#include "tests/cli/cli_run.h"
#include "tests/common/pagegen.h"

#include <QDateTime>
#include <QDirIterator>
#include <QProcess>
#include <QtTest>

namespace {

QString tool()
{
    return QString(qgetenv("LEXIRO_BIN_DIR")) + "/lexiro-cli";
}

QString projectsDir()
{
    return QDir::homePath() + "/Library/Application Support/lexiro_img2text_mac/projects";
}

struct Run
{
    int code = -1;
    QString out;
    QString err;
};

Run finish(QProcess &p)
{
    p.waitForFinished(600000);
    Run r;
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

Run runCli(const QStringList &args, const QString &dir)
{
    QProcess p;
    p.setWorkingDirectory(dir);
    p.start(tool(), args);
    return finish(p);
}

QString readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// The newest stored project's file name.
QString newestProject()
{
    const QFileInfoList files =
        QDir(projectsDir()).entryInfoList({"*.lxi2tpro"}, QDir::Files, QDir::Time);
    return files.isEmpty() ? QString() : files.first().fileName();
}

// What a group of runs started side by side is about.
enum class Setup {
    None,        // nothing stored beforehand
    StoredBatch, // one stored project of three pages: {project} in the arguments
    BatchInUse,  // the same, held open by this process (as a long batch run holds it) with its
                 // file last written an hour ago and its journal now
};

struct SideRun
{
    int copies = 1; // started at the same moment
    int rounds = 1; // one group after the other
};

// Ten automatic projects of one page each ("old-0.png" ... "old-9.png"), last written one
// minute apart, project 0 the oldest; their file names, oldest first.
QStringList makeTenOldProjects()
{
    QStringList names;
    const QDateTime base = QDateTime::currentDateTime().addDays(-1);
    for (int i = 0; i < 10; ++i) {
        OcrProjectDb db;
        if (!db.create())
            return {};
        OcrStoredPage p;
        p.record.src = QUrl::fromLocalFile(QString("/scans/old-%1.png").arg(i)).toString();
        if (!db.savePage(p))
            return {};
        names << db.fileName();
        db.close();
        for (const char *ext : {"", "-wal"}) {
            QFile f(projectsDir() + "/" + names.last() + ext);
            if (f.exists() &&
                (!f.open(QIODevice::ReadWrite) ||
                 !f.setFileTime(base.addSecs(60 * i), QFileDevice::FileModificationTime)))
                return {};
        }
    }
    return names;
}

} // namespace

class TestCliShared : public QObject
{
    Q_OBJECT

    QTemporaryDir m_tmp;

private slots:
    void initTestCase() { QVERIFY(m_tmp.isValid()); }

    // Runs started side by side, as a scheduler or a person in two terminals starts them: every
    // one of them succeeds (the busy ones wait), prints what it should, and the stored batch is
    // still whole afterwards.
    void sideBySide_data()
    {
        QTest::addColumn<int>("setup");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("copies");
        QTest::addColumn<int>("rounds");
        QTest::addColumn<QString>("printed");

        // The ten-recent rule made room by removing the oldest main file, which a long run
        // writing through its journal has: its project went while it ran. Twelve conversions,
        // two at a time, pass the ten whatever the order of the two.
        QTest::addRow("ten_short_conversions_keep_a_batch_in_use")
            << int(Setup::BatchInUse)
            << QStringList{"convert", "--format", "txt", "--out", "{out}", "{page}"} << 2 << 6
            << QString("Budget");
        // Every start removed and copied again one shared catalogue file: some listings found
        // nothing.
        QTest::addRow("six_language_listings_at_once")
            << int(Setup::None) << QStringList{"langs", "fra"} << 6 << 4 << QString("French");
        QTest::addRow("install_lang_beside_listings")
            << int(Setup::None) << QStringList{"install-lang", "eng"} << 6 << 2
            << QString("already installed");
        // Exports of one project at once: the ones that find it busy wait for it.
        QTest::addRow("four_exports_of_one_project")
            << int(Setup::StoredBatch)
            << QStringList{"export", "{project}", "--format", "txt", "--out", "{out}"} << 4 << 1
            << QString("Budget");
    }

    void sideBySide()
    {
        QFETCH(int, setup);
        QFETCH(QStringList, args);
        QFETCH(int, copies);
        QFETCH(int, rounds);
        QFETCH(QString, printed);
        const QString dir = m_tmp.filePath(QTest::currentDataTag());
        QVERIFY(QDir().mkpath(dir));
        const QString page = dir + "/memo.png";
        QVERIFY(pagegen::writeMemoPage(page));

        QString batch;
        std::unique_ptr<OcrProjectDb> holder;
        if (setup != int(Setup::None)) {
            QStringList pages;
            for (int i = 0; i < 3; ++i) {
                pages << dir + QString("/batch%1.png").arg(i);
                QVERIFY(pagegen::writeMemoPage(pages.last()));
            }
            QDir().mkpath(dir + "/batch_out");
            const Run r = runCli(
                QStringList{"convert", "--format", "txt", "--out", dir + "/batch_out"} + pages,
                dir);
            QVERIFY2(r.code == 0, qPrintable(r.err));
            batch = newestProject();
            QVERIFY(!batch.isEmpty());
        }
        if (setup == int(Setup::BatchInUse)) {
            holder = std::make_unique<OcrProjectDb>();
            QVERIFY(holder->open(batch));
            const QString path = projectsDir() + "/" + batch;
            QVERIFY(QFileInfo::exists(path + "-wal"));
            QFile main(path);
            QVERIFY(main.open(QIODevice::ReadWrite));
            QVERIFY(main.setFileTime(QDateTime::currentDateTime().addSecs(-3600),
                                     QFileDevice::FileModificationTime));
            main.close();
        }

        int n = 0;
        for (int round = 0; round < rounds; ++round) {
            QList<QProcess *> runs;
            for (int k = 0; k < copies; ++k, ++n) {
                const QString out = dir + QString("/out%1").arg(n);
                QDir().mkpath(out);
                QStringList a = args;
                a.replaceInStrings("{out}", out)
                    .replaceInStrings("{page}", page)
                    .replaceInStrings("{project}", batch);
                auto *p = new QProcess(this);
                p->setWorkingDirectory(dir);
                p->start(tool(), a);
                runs << p;
            }
            for (QProcess *p : runs) {
                const Run r = finish(*p);
                p->deleteLater();
                QVERIFY2(r.code == 0, qPrintable(QString("exit %1: %2").arg(r.code).arg(r.err)));
                if (printed.isEmpty())
                    continue;
                QString text = r.out + r.err;
                if (args.contains("--out"))
                    text = readAll(r.out.trimmed().section('\n', 0, 0));
                QVERIFY2(text.contains(printed),
                         qPrintable(QString("printed: %1\n%2").arg(r.out, r.err)));
            }
        }

        if (!batch.isEmpty()) {
            holder.reset();
            QVERIFY2(QFileInfo::exists(projectsDir() + "/" + batch),
                     "the stored batch was removed");
            const QString out = dir + "/batch_again";
            QDir().mkpath(out);
            const Run r = runCli({"export", batch, "--format", "txt", "--out", out}, dir);
            QVERIFY2(r.code == 0, qPrintable(r.err));
            QCOMPARE(readAll(r.out.trimmed()).count("Budget"), 3);
        }
    }

    // A conversion that starts an eleventh project removes the oldest one, and names it on
    // standard error: its file name and pages, so that the person knows what went. Files it
    // leaves behind are named too.
    void tenRecentRuleNamesWhatGoes_data()
    {
        QTest::addColumn<bool>("leftover");
        QTest::addRow("oldest_removed_and_named") << false;
        QTest::addRow("oldest_removed_file_left_behind_said") << true;
    }

    void tenRecentRuleNamesWhatGoes()
    {
        QFETCH(bool, leftover);
        QDir(projectsDir()).removeRecursively();
        const QStringList old = makeTenOldProjects();
        QCOMPARE(old.size(), 10);
        if (leftover) {
            // Something in the place of SQLite's shared-memory file that cannot be deleted as a
            // file.
            QFile::remove(projectsDir() + "/" + old[0] + "-shm");
            QVERIFY(QDir().mkpath(projectsDir() + "/" + old[0] + "-shm/inside"));
        }
        const QString page = m_tmp.filePath("ten-recent.png");
        QVERIFY(pagegen::writeMemoPage(page));
        const QString out = m_tmp.filePath(QString("ten_out_%1").arg(QTest::currentDataTag()));
        QDir().mkpath(out);
        const clitest::Run r =
            clitest::inProcess({"convert", "--format", "txt", "--out", out, page}, m_tmp.path());
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QVERIFY(!QFileInfo::exists(projectsDir() + "/" + old[0]));
        for (int i = 1; i < 10; ++i)
            QVERIFY(QFileInfo::exists(projectsDir() + "/" + old[i]));
        const QStringList said = r.err.split('\n').filter("oldest project");
        QVERIFY2(said.size() == 1, qPrintable(r.err));
        QVERIFY2(
            said[0].contains(QString::fromUtf8("\u201C") + old[0] + QString::fromUtf8("\u201D")),
            qPrintable(said[0]));
        QVERIFY2(said[0].contains("ten most recent"), qPrintable(said[0]));
        if (leftover) {
            QVERIFY2(said[0].contains("-shm"), qPrintable(said[0]));
            QDir(projectsDir() + "/" + old[0] + "-shm").removeRecursively();
        }
        QVERIFY2(said[0].contains("old-0.png"), qPrintable(said[0]));
    }

    // Two terminals converting the same PDF and the same pictures at the same moment: neither
    // run touches the other's working files, and both recognise every page.
    void twoConversionsOfTheSameSources()
    {
        const QString pdf = m_tmp.filePath("report.pdf");
        QVERIFY(pagegen::writeTwoPagePdf(pdf));
        QStringList pictures;
        for (int i = 0; i < 3; ++i) {
            const QString p = m_tmp.filePath(QString("memo%1.png").arg(i));
            QVERIFY(pagegen::writeMemoPage(p));
            pictures << p;
        }
        QList<QProcess *> runs;
        for (int k = 0; k < 2; ++k) {
            const QString out = m_tmp.filePath(QString("out%1").arg(k));
            QDir().mkpath(out);
            auto *p = new QProcess(this);
            p->setWorkingDirectory(m_tmp.path());
            p->start(tool(),
                     QStringList{"convert", "--format", "txt", "--out", out, pdf} + pictures);
            runs << p;
        }
        for (QProcess *p : runs) {
            const Run r = finish(*p);
            QVERIFY2(r.code == 0, qPrintable(r.err));
            const QString text = readAll(r.out.trimmed());
            QCOMPARE(text.count("Budget"), 3);
            QVERIFY2(text.contains("First") && text.contains("Second"), qPrintable(text));
        }
    }

    // One bit flipped in each database page of a stored project: every export either has
    // every page (one CSV row each) or ends with a non-zero status and says why.
    void damagedProjectNeverExportedAsWhole()
    {
        QStringList pictures;
        for (int i = 0; i < 6; ++i) {
            const QString p = m_tmp.filePath(QString("page%1.png").arg(i));
            QVERIFY(pagegen::writeMemoPage(p));
            pictures << p;
        }
        const QString out = m_tmp.filePath("damaged_out");
        QDir().mkpath(out);
        Run r = runCli(QStringList{"convert", "--format", "csv", "--out", out} + pictures,
                       m_tmp.path());
        QVERIFY2(r.code == 0, qPrintable(r.err));
        auto rows = [](const Run &run) {
            int n = 0;
            for (const QString &file : run.out.split('\n', Qt::SkipEmptyParts))
                n += readAll(file).count("Budget");
            return n;
        };
        QCOMPARE(rows(r), 6);
        QDir projects(projectsDir());
        const QFileInfoList files = projects.entryInfoList({"*.lxi2tpro"}, QDir::Files, QDir::Time);
        QVERIFY(!files.isEmpty());
        const QString path = files.first().absoluteFilePath();
        const QString fn = files.first().fileName();
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray good = f.readAll();
        f.close();
        const int pageSize = 1024; // the smallest page size the file can have
        QVERIFY(good.size() % pageSize == 0);

        int whole = 0, failed = 0;
        for (int at = 0; at < good.size(); at += pageSize) {
            QByteArray bad = good;
            const int pos = at + pageSize / 2;
            bad[pos] = char(bad[pos] ^ 0x10);
            QFile::remove(path + "-wal");
            QFile::remove(path + "-shm");
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(bad);
            f.close();
            const QString dir = m_tmp.filePath(QString("flip%1").arg(at));
            QDir().mkpath(dir);
            r = runCli({"export", fn, "--format", "csv", "--out", dir}, m_tmp.path());
            if (r.code == 0) {
                QVERIFY2(rows(r) == 6,
                         qPrintable(QString("exit 0 with %1 of 6 pages").arg(rows(r))));
                ++whole;
            } else {
                QVERIFY2(!r.err.trimmed().isEmpty(), "a failed export must say why");
                ++failed;
            }
        }
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(good);
        f.close();
        qInfo("%d bit flips: %d exported whole, %d failed with a message", whole + failed, whole,
              failed);
        QVERIFY(failed > 0);
    }
};

QTEST_MAIN(TestCliShared)
#include "tst_cli_shared.moc"
