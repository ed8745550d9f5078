/*
 * Runs the built lexiro-cli as a separate process and judges it as a shell would, by exit status,
 * standard output and standard error. Standard output is read as the paths of the written files or
 * as a listing, one entry per line; standard error carries progress and failures. initTestCase
 * draws the picture and the two-page PDF that later tests convert, and the tests that write
 * exports get their folders from freshOut inside the same temporary folder. The statuses expected
 * are 0 for success, 1 when some inputs failed, 2 for wrong usage and 3 when the only input
 * failed.
 */
#include "tests/common/pagegen.h"

#include <QCryptographicHash>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QtTest>

namespace {

struct Run
{
    // No test expects -1, so a crashed run cannot match a status that is compared.
    int code = -1;
    QString out;
    QString err;
};

QString tool() { return QString(qgetenv("LEXIRO_BIN_DIR")) + "/lexiro-cli"; }

Run cli(const QStringList &args, const QString &dir, const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(dir);
    p.start(tool(), args);
    // Five minutes, because recognition can outlast the 30 seconds waitForFinished allows by
    // default.
    p.waitForFinished(300000);
    Run r;
    // exitCode() means something only after a normal exit.
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

QStringList lines(const QString &text)
{
    // Without SkipEmptyParts the final newline would count as one more entry: "a\n" has to give
    // one line, not two.
    return text.split('\n', Qt::SkipEmptyParts);
}

// A file that cannot be opened reads as empty, so the caller's content check fails.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestCli : public QObject
{
    Q_OBJECT

    QTemporaryDir m_tmp;
    QString m_page;
    QString m_pdf;

    // Gives an existing, empty folder below m_tmp; whatever an earlier call left under the same
    // name is deleted first.
    QString freshOut(const QString &name)
    {
        const QString dir = m_tmp.filePath(name);
        QDir(dir).removeRecursively();
        QDir().mkpath(dir);
        return dir;
    }

private slots:
    // Qt Test runs this before the other slots and runs none of them if a check here fails, so
    // they can rely on m_page and m_pdf.
    void initTestCase()
    {
        QVERIFY(m_tmp.isValid());
        m_page = m_tmp.filePath("memo.png");
        QVERIFY(pagegen::writeMemoPage(m_page));
        m_pdf = m_tmp.filePath("report.pdf");
        QVERIFY(pagegen::writeTwoPagePdf(m_pdf));
    }

    void formats_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("suffix");
        QTest::addRow("txt") << "txt" << ".txt";
        QTest::addRow("docx") << "docx" << ".docx";
        QTest::addRow("html") << "html" << ".html";
        QTest::addRow("xlsx") << "xlsx" << ".xlsx";
        QTest::addRow("csv") << "csv" << ".csv";
        QTest::addRow("csv_ansi") << "csv-ansi" << ".csv";
        QTest::addRow("pdf") << "pdf" << ".pdf";
        QTest::addRow("hocr") << "hocr" << ".hocr";
    }

    void formats()
    {
        QFETCH(QString, format);
        QFETCH(QString, suffix);
        // Named after the format, not the suffix, since csv and csv-ansi both end in .csv.
        const QString out = freshOut("fmt_" + format);
        const Run r = cli({"convert", "--format", format, "--out", out, m_page}, m_tmp.path());
        QVERIFY2(r.code == 0, qPrintable(r.err));
        const QStringList files = lines(r.out);
        QCOMPARE(files.size(), 1);
        QVERIFY(files[0].startsWith(out + "/lexiro_export_") && files[0].endsWith(suffix));
        const QByteArray data = readFile(files[0]);
        if (format == "docx" || format == "xlsx") {
            // Both formats are ZIP archives; unzip -t checks every entry against its checksum and
            // returns 0 only when all are intact.
            QCOMPARE(QProcess::execute("unzip", {"-tq", files[0]}), 0);
        } else if (format == "pdf") {
            // Text inside a PDF may be compressed, so it is extracted with pdftotext, where "-"
            // sends it to standard output.
            QProcess p;
            p.start("pdftotext", {files[0], "-"});
            QVERIFY(p.waitForFinished(60000));
            const QString text = QString::fromUtf8(p.readAllStandardOutput());
            QVERIFY2(text.contains("Budget") && text.contains("Revenue"), qPrintable(text));
        } else {
            // The words looked for are ASCII, so decoding as UTF-8 finds them in csv-ansi output
            // too.
            QVERIFY2(QString::fromUtf8(data).contains("Budget"), data.constData());
            QVERIFY(QString::fromUtf8(data).contains("Revenue"));
        }
        QVERIFY(r.err.contains("page 1 (memo.png): done"));
    }

    void perSourceAndSplit()
    {
        const QString out = freshOut("persource");
        Run r = cli({"convert", "--per-source", "--out", out, m_pdf, m_page}, m_tmp.path());
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QStringList names;
        for (const QString &f : lines(r.out))
            names << QFileInfo(f).fileName();
        // The PDF was given first, yet memo.png.txt is expected first: the order follows the
        // names, not the arguments. That is why last() below is the PDF's text.
        QCOMPARE(names, QStringList({"memo.png.txt", "report.pdf.txt"}));
        const QString text = QString::fromUtf8(readFile(lines(r.out).last()));
        // The test for >= 0 is needed: a missing "First" gives -1, which is less than the position
        // of a "Second" that was found.
        QVERIFY2(text.indexOf("First") >= 0 && text.indexOf("First") < text.indexOf("Second"), qPrintable(text));

        const QString split = freshOut("split");
        r = cli({"convert", "--per-source", "--split-pdf", "--out", split, m_pdf}, m_tmp.path());
        QVERIFY2(r.code == 0, qPrintable(r.err));
        names.clear();
        for (const QString &f : lines(r.out))
            names << QFileInfo(f).fileName();
        QCOMPARE(names, QStringList({"report.pdf-page1.png.txt", "report.pdf-page2.png.txt"}));
    }

    void failedInputs()
    {
        QFile junk(m_tmp.filePath("broken.jpg"));
        QVERIFY(junk.open(QIODevice::WriteOnly));
        junk.write("not a picture");
        junk.close();
        const QString out = freshOut("failed");
        const Run r = cli({"convert", "--out", out, m_page, m_tmp.filePath("absent.png"), m_tmp.filePath("broken.jpg")},
                          m_tmp.path());
        // One good page out of three inputs: it is still exported, and the status reports the
        // other two.
        QCOMPARE(r.code, 1);
        QVERIFY(r.err.contains("(absent.png) failed: tesseract_transimg failed.image file not found"));
        QVERIFY(r.err.contains("(broken.jpg) failed: "));
        QCOMPARE(lines(r.out).size(), 1);
        QVERIFY(QString::fromUtf8(readFile(lines(r.out)[0])).contains("Budget"));

        const Run none = cli({"convert", "--out", out, m_tmp.filePath("absent.png")}, m_tmp.path());
        QCOMPARE(none.code, 3);
    }

    // x.png is never created. A lone absent file ends with 3 in failedInputs, so 2 here shows that
    // the arguments are judged before the input is opened.
    void usageErrors_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addRow("unknown_option") << QStringList{"convert", "--frobnicate", "x.png"};
        QTest::addRow("unknown_format") << QStringList{"convert", "--format", "odt", "x.png"};
        QTest::addRow("per_source_list_format") << QStringList{"convert", "--format", "xlsx", "--per-source", "x.png"};
        QTest::addRow("no_files") << QStringList{"convert"};
        QTest::addRow("split_without_per_source") << QStringList{"convert", "--split-pdf", "x.png"};
        QTest::addRow("missing_language") << QStringList{"convert", "--lang", "xyz", "x.png"};
        QTest::addRow("unknown_command") << QStringList{"frobnicate"};
        QTest::addRow("unknown_project") << QStringList{"export", "nothing.lxi2tpro"};
        QTest::addRow("unknown_code") << QStringList{"install-lang", "xyz"};
    }

    void usageErrors()
    {
        QFETCH(QStringList, args);
        const Run r = cli(args, m_tmp.path());
        QCOMPARE(r.code, 2);
        QVERIFY(r.err.startsWith("lexiro-cli: "));
    }

    void projectsAndReexport()
    {
        const QString out = freshOut("project");
        Run r = cli({"convert", "--format", "xlsx", "--out", out, m_page}, m_tmp.path());
        QCOMPARE(r.code, 0);
        r = cli({"projects"}, m_tmp.path());
        QCOMPARE(r.code, 0);
        const QStringList rows = lines(r.out);
        QVERIFY(rows.size() >= 2);
        // rows[0] is passed over; the project just stored must be in rows[1], its file name ending
        // at the first space.
        const QString newest = rows[1].section(' ', 0, 0);
        QVERIFY(newest.endsWith(".lxi2tpro"));
        QVERIFY(rows[1].trimmed().endsWith(" 1"));

        const QString again = freshOut("again");
        r = cli({"export", newest, "--format", "docx", "--out", again}, m_tmp.path());
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QVERIFY(!r.err.contains("done")); // nothing recognised again
        QCOMPARE(lines(r.out).size(), 1);
        QCOMPARE(QProcess::execute("unzip", {"-tq", lines(r.out)[0]}), 0);
    }

    void languages()
    {
        const Run r = cli({"langs", "chin"}, m_tmp.path());
        QCOMPARE(r.code, 0);
        const QStringList rows = lines(r.out);
        // No row is skipped here, unlike in the projects listing. The count changes if another
        // language matching "chin" joins the list.
        QCOMPARE(rows.size(), 4);
        QVERIFY(rows[0].contains("chi_sim") && rows[0].contains("Chinese (simplified)"));
        const Run eng = cli({"langs", "english"}, m_tmp.path());
        QVERIFY(eng.out.contains("* eng")); // installed at first start
    }

    void installLanguage()
    {
        QProcess server;
        server.start("/usr/bin/python3", {QString(qgetenv("LEXIRO_SOURCE_DIR")) + "/tests/net/testserver.py"});
        // The server's first output line is its port, so waiting for output also waits until it
        // can be used.
        QVERIFY(server.waitForReadyRead(15000));
        const QString port = QString::fromLatin1(server.readLine().trimmed());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("LEXIRO_LANGDATA_URL", "http://127.0.0.1:" + port + "/");
        const Run r = cli({"install-lang", "fra"}, m_tmp.path(), env);
        server.kill();
        server.waitForFinished();
        QVERIFY2(r.code == 0, qPrintable(r.err));
        // value(0) gives an empty string when nothing was printed, so the check fails instead of
        // reading past the list.
        const QString path = lines(r.out).value(0);
        QVERIFY(path.endsWith("/lexiro_img2text_mac/tdata/fra.traineddata"));
        // Must equal what testserver.py serves: the bytes 0 to 255 repeated 400 times, 102400
        // bytes.
        QByteArray expected;
        for (int i = 0; i < 400; ++i)
            for (int b = 0; b < 256; ++b)
                expected.append(char(b));
        QCOMPARE(QCryptographicHash::hash(readFile(path), QCryptographicHash::Md5),
                 QCryptographicHash::hash(expected, QCryptographicHash::Md5));
        // Asked by a new process without the changed environment, after the server has ended, so
        // the answer comes from what was installed.
        QVERIFY(cli({"langs", "french"}, m_tmp.path()).out.contains("* fra"));
    }
};

QTEST_MAIN(TestCli)
#include "tst_cli.moc"
