/*
 * Drives the converter from generated pages to exported files, and checks the exit status, the
 * files named on standard output and the page lines on standard error. Most tests go through
 * runCli(), inside this process; those about signals, a killed converter or the program's real
 * standard error start the built program. initTestCase() draws one image and one two-page PDF that
 * many tests share, and freshOut() gives each run an empty folder. Projects outlive the run that
 * made them, so tests that need one take the newest from the list or give it a name.
 */
#include "cli/options.h"
#include "tests/cli/cli_run.h"
#include "tests/common/pagegen.h"

#include <QCryptographicHash>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

#include <opencv2/imgcodecs.hpp>

#include <csignal>

namespace {

using clitest::Run;

// In this process, through the library.
Run runCli(const QStringList &args, const QString &dir, const QHash<QString, QString> &env = {})
{
    // The variables in env hold for this one run and are put back afterwards, so one test cannot
    // change the settings of the next.
    return clitest::inProcess(args, dir, env);
}

// Empty parts are dropped, so the line break at the end adds no entry: "a\nb\n" gives two. The
// tests rely on this when they count the files written.
QStringList lines(const QString &text)
{
    return text.split('\n', Qt::SkipEmptyParts);
}

// The tool's own line naming the project it removed to keep the ten most recent (this test
// makes more than ten).
bool isPruneNotice(const QString &line)
{
    // Whether this line appears depends on how many projects earlier tests have made, so checks
    // that go through standard error line by line must skip it.
    return line.startsWith("lexiro-cli: Removed the oldest project ");
}

QByteArray readFile(const QString &path)
{
    // An unreadable file reads as empty, so callers notice it when their check of the content
    // fails. alive() uses this too: a process that has ended has no stat file.
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeFile(const QString &path, const QByteArray &data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

// A page with one line of large text.
QImage linePage(const QString &text)
{
    return pagegen::drawText({text}, 28, 300, 1800, 700).image;
}

// Writes a multi-page TIFF of the pages, grey or colour.
bool writeTiff(const QString &path, const QList<QImage> &pages, bool colour)
{
    std::vector<cv::Mat> mats;
    for (const QImage &page : pages) {
        const QImage img =
            page.convertToFormat(colour ? QImage::Format_RGB888 : QImage::Format_Grayscale8);
        // The matrix uses the image's memory without copying it. QImage pads each row to a
        // multiple of four bytes, so the row length must be passed: 1001 RGB pixels take 3003
        // bytes but are stored in 3004.
        cv::Mat m(img.height(), img.width(), colour ? CV_8UC3 : CV_8UC1,
                  const_cast<uchar *>(img.constBits()), size_t(img.bytesPerLine()));
        // The copy is needed because img, and the pixels that m points to, are gone at the end of
        // this turn of the loop.
        mats.push_back(m.clone());
    }
    return cv::imwritemulti(QFile::encodeName(path).toStdString(), mats);
}

// Every process below `pid` (children, their children, ...), from /proc.
QList<qint64> descendants(qint64 pid)
{
    // A snapshot: a process started after the reading is not in it. A process that has ended has
    // no task folder, so the list for it is empty and the recursion stops.
    QList<qint64> out;
    // Linux lists a child under the thread that started it, so the children files of all threads
    // have to be read, not just that of the main thread.
    const QStringList tasks =
        QDir(QString("/proc/%1/task").arg(pid)).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &tid : tasks)
        for (const QByteArray &c :
             readFile(QString("/proc/%1/task/%2/children").arg(pid).arg(tid)).split(' '))
            if (!c.trimmed().isEmpty()) {
                out << c.trimmed().toLongLong();
                out << descendants(c.trimmed().toLongLong());
            }
    return out;
}

// True while the process exists and is not a zombie waiting to be reaped.
bool alive(qint64 pid)
{
    const QByteArray stat = readFile(QString("/proc/%1/stat").arg(pid));
    if (stat.isEmpty())
        return false;
    // The state letter follows the program's name, which stands in brackets and may hold brackets
    // or spaces itself. In "42 (a) b) S 1" the last bracket is the right one, and the letter is
    // two characters after it.
    const int close = stat.lastIndexOf(')');
    return close > 0 && stat.mid(close + 2, 1) != "Z" && stat.mid(close + 2, 1) != "X";
}

// Output of one of the independent file readers of the export tests, as JSON.
QJsonDocument readWithPython(const QString &script, const QString &file)
{
    // If the script fails or prints no JSON, the document is null and its object and array are
    // empty. The caller then gets no text, and its comparison fails.
    QProcess p;
    p.start("/usr/bin/python3",
            {QString(qgetenv("LEXIRO_SOURCE_DIR")) + "/tests/export/" + script, file});
    p.waitForFinished(60000);
    return QJsonDocument::fromJson(p.readAllStandardOutput());
}

// The text of an exported file as a reader of its format gets it, in the file's order.
QString exportedText(const QString &format, const QString &file)
{
    // A format without a branch here gives an empty text, so a new row in the test's table needs a
    // branch as well.
    QStringList parts;
    if (format == "txt") {
        parts << QString::fromUtf8(readFile(file));
    } else if (format == "csv") {
        // One field per line of the page; no field of these pages holds a comma or a quote.
        QString rows = QString::fromUtf8(readFile(file));
        // A byte order mark would otherwise count as a wrong character when the error rate is
        // worked out.
        rows.remove(QChar(0xFEFF));
        parts << rows.replace(QLatin1Char(','), QLatin1Char('\n'));
    } else if (format == "docx") {
        for (const QJsonValue &v :
             readWithPython("read_docx.py", file).object().value("paragraphs").toArray())
            parts << v.toString();
    } else if (format == "html") {
        for (const QJsonValue &v :
             readWithPython("read_html.py", file).object().value("pages").toArray())
            parts << v.toString();
    } else if (format == "hocr") {
        for (const QJsonValue &v :
             readWithPython("read_hocr.py", file).object().value("text").toArray())
            parts << v.toString();
    } else if (format == "xlsx") {
        // Cells go through QVariant because a number in a cell is a JSON number, for which
        // QJsonValue::toString() would give an empty string.
        for (const QJsonValue &sheet : readWithPython("read_xlsx.py", file).array())
            for (const QJsonValue &row : sheet.toObject().value("rows").toArray())
                for (const QJsonValue &cell : row.toArray())
                    parts << cell.toVariant().toString();
    } else if (format == "pdf") {
        // As viewers and extractors read a page: by its geometry, not by the order of writing.
        QProcess p;
        // The dash sends the text to standard output, so no file is left beside the PDF.
        p.start("pdftotext", {file, "-"});
        p.waitForFinished(60000);
        parts << QString::fromUtf8(p.readAllStandardOutput());
    }
    return parts.join(QLatin1Char('\n'));
}

} // namespace

class TestCli : public QObject
{
    Q_OBJECT

    QTemporaryDir m_tmp;
    // Written once in initTestCase() and used only as input after that, so the tests can share it
    // in any order.
    QString m_page;
    QString m_pdf;

    // The two-column page of columnsInOrderInEveryFormat, converted once.
    pagegen::DrawnPage m_columns;
    // Empty until the first row of that test has converted the page; the later rows export the
    // same project and spare the recognition.
    QString m_columnsProject;

    // Deletes what an earlier call with the same name left behind, so the files found belong to
    // the coming run. Do not call it twice with one name while the first results are still needed.
    QString freshOut(const QString &name)
    {
        const QString dir = m_tmp.filePath(name);
        QDir(dir).removeRecursively();
        QDir().mkpath(dir);
        return dir;
    }

private slots:
    // Runs once before all tests. If a check fails here, Qt Test runs none of them, so they need
    // not check the shared files again.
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
        QTest::addRow("txt") << "txt"
                             << ".txt";
        QTest::addRow("docx") << "docx"
                              << ".docx";
        QTest::addRow("html") << "html"
                              << ".html";
        QTest::addRow("xlsx") << "xlsx"
                              << ".xlsx";
        QTest::addRow("csv") << "csv"
                             << ".csv";
        // The one row whose suffix does not follow from the format's name, which is why the suffix
        // has a column of its own.
        QTest::addRow("csv_ansi") << "csv-ansi"
                                  << ".csv";
        QTest::addRow("pdf") << "pdf"
                             << ".pdf";
        QTest::addRow("hocr") << "hocr"
                              << ".hocr";
    }

    void formats()
    {
        QFETCH(QString, format);
        QFETCH(QString, suffix);
        const QString out = freshOut("fmt_" + format);
        const Run r = runCli({"convert", "--format", format, "--out", out, m_page}, m_tmp.path());
        QVERIFY2(r.code == 0, qPrintable(r.err));
        const QStringList files = lines(r.out);
        // Standard output holds one path per file written and nothing else, so counting its lines
        // counts the files.
        QCOMPARE(files.size(), 1);
        QVERIFY(files[0].startsWith(out + "/lexiro_export_") && files[0].endsWith(suffix));
        const QByteArray data = readFile(files[0]);
        if (format == "docx" || format == "xlsx") {
            // Both formats are ZIP archives with compressed content, so the words cannot be
            // searched for in the raw bytes. With -t, unzip reads every entry and compares its
            // checksum.
            QCOMPARE(QProcess::execute("unzip", {"-tq", files[0]}), 0);
        } else if (format == "pdf") {
            QProcess p;
            p.start("pdftotext", {files[0], "-"});
            QVERIFY(p.waitForFinished(60000));
            const QString text = QString::fromUtf8(p.readAllStandardOutput());
            QVERIFY2(text.contains("Budget") && text.contains("Revenue"), qPrintable(text));
        } else {
            QVERIFY2(QString::fromUtf8(data).contains("Budget"), data.constData());
            QVERIFY(QString::fromUtf8(data).contains("Revenue"));
        }
        // Progress goes to standard error, which keeps standard output a plain list of paths.
        QVERIFY(r.err.contains("page 1 (memo.png): done"));
    }

    // A page in two columns, converted once and exported in every format: a reader of each
    // format gets the first column whole, then the second, as the page is read.
    void columnsInOrderInEveryFormat_data()
    {
        QTest::addColumn<QString>("format");
        // These are the formats that exportedText() can read back.
        for (const char *format : {"txt", "docx", "html", "xlsx", "csv", "pdf", "hocr"})
            QTest::addRow("%s", format) << QString(format);
    }
    void columnsInOrderInEveryFormat()
    {
        QFETCH(QString, format);
        // Done by whichever row comes first, so that a single row can also be run alone.
        if (m_columnsProject.isEmpty()) {
            m_columns = pagegen::drawColumnsPage(2, false, 11, 300, 21);
            const QString page = m_tmp.filePath("columns.png");
            QVERIFY(m_columns.image.save(page));
            Run r = runCli({"convert", "--out", freshOut("columns"), page}, m_tmp.path());
            QVERIFY2(r.code == 0, qPrintable(r.err));
            r = runCli({"projects"}, m_tmp.path());
            // The name is the part of the row before the first space. If the list has no second
            // line, value(1) is empty and the check below fails instead of reading past the end.
            m_columnsProject =
                lines(r.out).value(1).section(' ', 0, 0); // newest, below the heading
            QVERIFY2(m_columnsProject.endsWith(".lxi2tpro"), qPrintable(r.out));
        }
        // Where the columns meet in the drawn text: the last line of the first column and the
        // first line of the second.
        const QStringList drawnLines = m_columns.text.split(QLatin1Char('\n'));
        const int line = pagegen::firstLineOfBlock(m_columns, 1);
        QVERIFY(line > 1);
        const QString lastOfFirst = drawnLines[line - 1], firstOfSecond = drawnLines[line];

        const QString out = freshOut("columns_" + format);
        const Run r =
            runCli({"export", m_columnsProject, "--format", format, "--out", out}, m_tmp.path());
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QCOMPARE(lines(r.out).size(), 1);
        const QString text = exportedText(format, lines(r.out)[0]);
        // Formats break lines in different places. With every run of white space made one space, a
        // drawn line is found even where the file wraps it.
        const QString flat = text.simplified();
        // indexOf() gives -1 for text that is not found. The one test "start > end" therefore also
        // fails when the second column's line is missing.
        const int end = flat.indexOf(lastOfFirst), start = flat.indexOf(firstOfSecond);
        QVERIFY2(end >= 0 && start > end, qPrintable(QString("'%1' at %2, '%3' at %4 in:\n%5")
                                                         .arg(lastOfFirst)
                                                         .arg(end)
                                                         .arg(firstOfSecond)
                                                         .arg(start)
                                                         .arg(text.left(1500))));
        // The order check looks at two lines only. The error rate over the whole page also catches
        // text lost, doubled or mixed up elsewhere.
        const double cer = pagegen::charErrorRate(m_columns.text, text);
        QVERIFY2(cer < 1.0, qPrintable(QString("error rate %1 %").arg(cer)));
    }

    void perSourceAndSplit()
    {
        const QString out = freshOut("persource");
        Run r = runCli({"convert", "--per-source", "--out", out, m_pdf, m_page}, m_tmp.path());
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QStringList names;
        for (const QString &f : lines(r.out))
            names << QFileInfo(f).fileName();
        // The PDF was given first but its file is listed last, so the listing does not follow the
        // order of the arguments. The check of the page order below relies on last() being the
        // PDF's file.
        QCOMPARE(names, QStringList({"memo.png.txt", "report.pdf.txt"}));
        const QString text = QString::fromUtf8(readFile(lines(r.out).last()));
        QVERIFY2(text.indexOf("First") >= 0 && text.indexOf("First") < text.indexOf("Second"),
                 qPrintable(text));

        const QString split = freshOut("split");
        r = runCli({"convert", "--per-source", "--split-pdf", "--out", split, m_pdf}, m_tmp.path());
        QVERIFY2(r.code == 0, qPrintable(r.err));
        names.clear();
        for (const QString &f : lines(r.out))
            names << QFileInfo(f).fileName();
        // With the PDF split, each page counts as a source: its name is the PDF's name, the page
        // number and .png, and the format's suffix is added to that.
        QCOMPARE(names, QStringList({"report.pdf-page1.png.txt", "report.pdf-page2.png.txt"}));

        // List formats too: one spreadsheet per source, a PDF's pages as rows of one file.
        for (const QString &format : {QString("csv"), QString("xlsx")}) {
            const QString list = freshOut("persource_" + format);
            r = runCli(
                {"convert", "--per-source", "--format", format, "--out", list, m_pdf, m_page},
                m_tmp.path());
            QVERIFY2(r.code == 0, qPrintable(r.err));
            names.clear();
            for (const QString &f : lines(r.out))
                names << QFileInfo(f).fileName();
            QCOMPARE(names, QStringList({"memo.png." + format, "report.pdf." + format}));
            if (format == "csv") {
                const QString rows = QString::fromUtf8(readFile(lines(r.out).last()));
                // One row for each of the PDF's two pages, counted by the line breaks.
                QCOMPARE(rows.count('\n'), 2);
                QVERIFY2(rows.contains("First") && rows.contains("Second"), qPrintable(rows));
            }
        }
    }

    void failedInputs()
    {
        // This file exists but cannot be decoded, while absent.png does not exist at all. The two
        // inputs fail in different ways, and neither may stop the good page between the shared
        // inputs from being exported.
        QFile junk(m_tmp.filePath("broken.jpg"));
        QVERIFY(junk.open(QIODevice::WriteOnly));
        junk.write("not a picture");
        junk.close();
        const QString out = freshOut("failed");
        const Run r = runCli({"convert", "--out", out, m_page, m_tmp.filePath("absent.png"),
                              m_tmp.filePath("broken.jpg")},
                             m_tmp.path());
        // Status 1 says that some pages failed and the others were exported. When no page is left,
        // as in the second run below, the status is 3 instead.
        QCOMPARE(r.code, 1);
        QVERIFY(
            r.err.contains("(absent.png) failed: tesseract_transimg failed.image file not found"));
        QVERIFY(r.err.contains("(broken.jpg) failed: "));
        QCOMPARE(lines(r.out).size(), 1);
        QVERIFY(QString::fromUtf8(readFile(lines(r.out)[0])).contains("Budget"));

        const Run none =
            runCli({"convert", "--out", out, m_tmp.filePath("absent.png")}, m_tmp.path());
        QCOMPARE(none.code, 3);
    }

    void usageErrors_data()
    {
        QTest::addColumn<QStringList>("args");
        // No x.png is made for these rows. Status 2 therefore also shows that a wrong option is
        // reported before the missing input is, which would give 3.
        QTest::addRow("unknown_option") << QStringList{"convert", "--frobnicate", "x.png"};
        QTest::addRow("unknown_format") << QStringList{"convert", "--format", "rtf", "x.png"};
        QTest::addRow("no_files") << QStringList{"convert"};
        QTest::addRow("split_without_per_source") << QStringList{"convert", "--split-pdf", "x.png"};
        QTest::addRow("missing_language") << QStringList{"convert", "--lang", "xyz", "x.png"};
        // An option that only matters for PDF output is refused with another format, here the
        // default one, and not silently ignored.
        QTest::addRow("pdfa_without_pdf_format") << QStringList{"convert", "--pdfa", "x.png"};
        QTest::addRow("recognise_text_pages_without_pdf_format")
            << QStringList{"convert", "--format", "docx", "--recognise-text-pages", "x.png"};
        QTest::addRow("unknown_command") << QStringList{"frobnicate"};
        QTest::addRow("unknown_project") << QStringList{"export", "nothing.lxi2tpro"};
        QTest::addRow("unknown_code") << QStringList{"install-lang", "xyz"};
    }

    void usageErrors()
    {
        QFETCH(QStringList, args);
        const Run r = runCli(args, m_tmp.path());
        QCOMPARE(r.code, 2);
        // The message carries the program's name, so that it can be told apart in the output of a
        // script.
        QVERIFY(r.err.startsWith("lexiro-cli: "));
    }

    // A PDF converted to a searchable PDF/A: its page of vector text is kept as it is (its font,
    // its text once), its picture page gets the recognised text.
    void pdfSourceToPdfA()
    {
        const QString out = freshOut("pdfsource");
        const QString source = m_tmp.filePath("vector and picture.pdf");
        const QStringList prose = pagegen::prose(50, 60, 31);
        const pagegen::DrawnPage picture = pagegen::drawProsePage(14, 150, 32);
        QVERIFY(pagegen::writeVectorAndPicturePdf(source, prose, picture.image));
        const Run r =
            runCli({"convert", "--format", "pdf", "--pdfa", "--out", out, source}, m_tmp.path());
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QCOMPARE(lines(r.out).size(), 1);
        const QString pdf = lines(r.out).first();
        // Returns just what the tool prints on standard output. If the tool is missing or takes
        // longer than a minute, the result is empty or cut short, and the checks on it fail.
        auto tool = [](const QString &program, const QStringList &args) {
            QProcess p;
            p.start(program, args);
            p.waitForFinished(60000);
            return QString::fromUtf8(p.readAllStandardOutput());
        };
        // -f and -l limit the tool to page 1, the page of vector text. Finding its font there
        // shows that the text was kept as text and not turned into a picture.
        QVERIFY(tool("pdffonts", {"-f", "1", "-l", "1", pdf}).contains("LiberationSerif"));
        // None would mean that the line was lost; two would mean that recognised text was laid
        // over text the page already had.
        QCOMPARE(tool("pdftotext", {"-f", "1", "-l", "1", pdf, "-"}).count(prose.first()), 1);
        // Page 2 is a picture, so its text can only come from recognition. That is why some errors
        // are allowed here, while page 1 must match exactly.
        const double cer = pagegen::charErrorRate(
            picture.text, tool("pdftotext", {"-f", "2", "-l", "2", pdf, "-"}));
        QVERIFY2(cer < 5.0, qPrintable(QString("character error rate %1 %").arg(cer)));
        const QString meta = tool("pdfinfo", {"-meta", pdf});
        // Part 2 and conformance B are the two entries by which a file declares itself PDF/A-2b in
        // its metadata.
        QVERIFY2(meta.contains("<pdfaid:part>2</pdfaid:part>") &&
                     meta.contains("<pdfaid:conformance>B</pdfaid:conformance>"),
                 qPrintable(meta));
    }

    void projectsAndReexport()
    {
        const QString out = freshOut("project");
        Run r = runCli({"convert", "--format", "xlsx", "--out", out, m_page}, m_tmp.path());
        QVERIFY2(r.code == 0, qPrintable(r.err));
        r = runCli({"projects"}, m_tmp.path());
        QCOMPARE(r.code, 0);
        const QStringList rows = lines(r.out);
        // The list opens with a heading, so two lines are the least when a project exists, and
        // rows[1] below is the first project.
        QVERIFY(rows.size() >= 2);
        const QString newest = rows[1].section(' ', 0, 0);
        QVERIFY(newest.endsWith(".lxi2tpro"));
        // The row ends with 1 for the single page converted. The space before it matters: without
        // it, 11 or 21 would pass as well.
        QVERIFY(rows[1].trimmed().endsWith(" 1"));

        const QString again = freshOut("again");
        // The project was exported as a spreadsheet before; a document made from it now has to
        // come from the stored result, without the picture being read again.
        r = runCli({"export", newest, "--format", "docx", "--out", again}, m_tmp.path());
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QVERIFY(!r.err.contains("done")); // nothing recognised again
        QCOMPARE(lines(r.out).size(), 1);
        QCOMPARE(QProcess::execute("unzip", {"-tq", lines(r.out)[0]}), 0);
    }

    void languages()
    {
        // The word is looked for in the language's name without regard to case: "chin" is found in
        // "Chinese", but not in the code chi_sim.
        const Run r = runCli({"langs", "chin"}, m_tmp.path());
        QCOMPARE(r.code, 0);
        const QStringList rows = lines(r.out);
        QCOMPARE(rows.size(), 4);
        // Unlike projects, langs prints no heading, so the first row is already a language.
        QVERIFY(rows[0].contains("chi_sim") && rows[0].contains("Chinese (simplified)"));
        const Run eng = runCli({"langs", "english"}, m_tmp.path());
        // The star marks an installed language, and the checks in installLanguage() read it in the
        // same way.
        QVERIFY(eng.out.contains("* eng")); // installed at first start
    }

    void installLanguage()
    {
        // The server hands out the system's English data for every language but "ita", for
        // which it sends an HTML page without a checksum.
        const QString source = "/usr/share/tesseract-ocr/5/tessdata/eng.traineddata";
        if (!QFileInfo::exists(source))
            QSKIP("needs the system's English language data");
        QProcess server;
        server.start("/usr/bin/python3",
                     {QString(qgetenv("LEXIRO_SOURCE_DIR")) + "/tests/net/testserver.py", "--tdata",
                      source});
        // The server's first line of output is its port. Waiting for it gives the port for the
        // address and ensures that the server is up before the first request.
        QVERIFY(server.waitForReadyRead(15000));
        const QString port = QString::fromLatin1(server.readLine().trimmed());
        // Passed only to the runs that install something; the langs and convert runs below do
        // without the server.
        const QHash<QString, QString> env{
            {"LEXIRO_LANGDATA_URL", "http://127.0.0.1:" + port + "/"}};
        Run r = runCli({"install-lang", "fra"}, m_tmp.path(), env);
        QVERIFY2(r.code == 0, qPrintable(r.err));
        const QString path = lines(r.out).value(0);
        QVERIFY(path.endsWith("/lexiro_img2text_mac/tdata/fra.traineddata"));
        QCOMPARE(QCryptographicHash::hash(readFile(path), QCryptographicHash::Md5),
                 QCryptographicHash::hash(readFile(source), QCryptographicHash::Md5));
        QVERIFY(runCli({"langs", "french"}, m_tmp.path()).out.contains("* fra"));
        // Installing a language again is not an error: the status is 0 and a message says that it
        // is there already.
        r = runCli({"install-lang", "fra"}, m_tmp.path(), env);
        QCOMPARE(r.code, 0);
        QVERIFY2(r.err.contains("already installed"), qPrintable(r.err));

        // An HTML page is refused: nothing installed, and the language is still missing.
        r = runCli({"install-lang", "ita"}, m_tmp.path(), env);
        QCOMPARE(r.code, 3);
        QVERIFY2(r.err.contains("not usable"), qPrintable(r.err));
        QVERIFY(!QFileInfo::exists(QFileInfo(path).absolutePath() + "/ita.traineddata"));
        QVERIFY(!runCli({"langs", "italian"}, m_tmp.path()).out.contains("* ita"));

        // A damaged installed file is found, both when converting and when installing.
        QVERIFY(writeFile(path, readFile(source).left(50000)));
        r = runCli({"convert", "--lang", "fra", "--out", freshOut("damaged"), m_page},
                   m_tmp.path());
        QCOMPARE(r.code, 3);
        QVERIFY2(r.err.contains("is damaged") && r.err.contains("install-lang fra"),
                 qPrintable(r.err));
        // Set aside, so that the language counts as not installed.
        QVERIFY(!QFileInfo::exists(path));
        QVERIFY(QFileInfo::exists(path + ".damaged"));
        // The convert run moved the damaged file away, so another one is put in its place. Without
        // it, install-lang would just find the language missing and its own check for damage would
        // not be reached.
        QVERIFY(writeFile(path, readFile(source).left(50000)));
        r = runCli({"install-lang", "fra"}, m_tmp.path(), env);
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QVERIFY2(r.err.contains("damaged"), qPrintable(r.err));
        QCOMPARE(readFile(path), readFile(source));
        // When a check above fails, this line is not reached; the destructor of QProcess then ends
        // the server.
        server.kill();
        server.waitForFinished();
    }

    void jobsOption_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("code");
        QTest::addRow("zero") << "0" << 2;
        QTest::addRow("negative") << "-1" << 2;
        QTest::addRow("word") << "two" << 2;
        QTest::addRow("fraction") << "1.5" << 2;
        QTest::addRow("too_many") << "100000" << 2;
        // An empty value is an error and does not stand for the default number of jobs.
        QTest::addRow("empty") << "" << 2;
        QTest::addRow("one") << "1" << 0;
        QTest::addRow("three") << "3" << 0;
    }

    void jobsOption()
    {
        QFETCH(QString, value);
        QFETCH(int, code);
        const QString out = freshOut("jobs_" + QString(QTest::currentDataTag()));
        // The two inputs hold three pages, so the row with three jobs can work on all of them at
        // once, while the row with one has to take them in turn.
        const Run r =
            runCli({"convert", "--jobs", value, "--out", out, m_page, m_pdf}, m_tmp.path());
        QVERIFY2(r.code == code, qPrintable(r.err));
        if (code == 2) {
            // The comparison stops before the upper limit, so the test does not fix its value.
            QVERIFY2(r.err.startsWith("lexiro-cli: --jobs needs a whole number from 1 to"),
                     qPrintable(r.err));
            QVERIFY(r.out.isEmpty());
        } else {
            // All three pages must be in the one exported file, whatever the number of jobs.
            const QString text = QString::fromUtf8(readFile(lines(r.out).value(0)));
            QVERIFY2(text.contains("Budget") && text.contains("First") && text.contains("Second"),
                     qPrintable(text));
        }
    }

    void outFolderCreated()
    {
        const QString out = m_tmp.filePath("made/by/the/run");
        // Removed from the top, so that the run has to create all four levels of the path and not
        // only the last.
        QDir(m_tmp.filePath("made")).removeRecursively();
        Run r = runCli({"convert", "--out", out, m_page}, m_tmp.path());
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QVERIFY(lines(r.out).value(0).startsWith(out + "/lexiro_export_"));

        // A plain file in the way: an error naming it, before anything is recognised.
        const QString blocker = m_tmp.filePath("plainfile");
        QVERIFY(writeFile(blocker, "x"));
        r = runCli({"convert", "--out", blocker + "/out", m_page}, m_tmp.path());
        QCOMPARE(r.code, 3);
        QVERIFY2(r.err.contains(blocker + " is not a folder"), qPrintable(r.err));
        // A page line would mean that recognition had started before the output folder was found
        // to be unusable.
        QVERIFY(!r.err.contains("done"));
    }

    void folderInputs_data()
    {
        QTest::addColumn<bool>("recursive");
        QTest::addColumn<QStringList>("pages");
        // delta.jfi: a JPEG under one of its rarer names, taken as the window takes it.
        QTest::addRow("top_level") << false << QStringList{"alpha.png", "beta.png", "delta.jfi"};
        QTest::addRow("recursive")
            << true << QStringList{"alpha.png", "beta.png", "delta.jfi", "gamma.png"};
    }

    void folderInputs()
    {
        QFETCH(bool, recursive);
        QFETCH(QStringList, pages);
        const QString dir = freshOut("infolder");
        QVERIFY(QDir().mkpath(dir + "/sub"));
        QVERIFY(linePage("Alpha words here").save(dir + "/alpha.png"));
        QVERIFY(linePage("Beta words here").save(dir + "/beta.png"));
        QVERIFY(linePage("Gamma words here").save(dir + "/sub/gamma.png"));
        // The format is named here because QImage::save() otherwise takes it from the suffix, and
        // this suffix is not one it knows.
        QVERIFY(linePage("Delta words here").save(dir + "/delta.jfi", "JPG"));
        // This file and the hidden picture below must be passed over without a word: a line about
        // either would not be in the list of pages expected.
        QVERIFY(writeFile(dir + "/notes.txt", "not a page"));
        QVERIFY(linePage("Hidden words").save(dir + "/.hidden.png"));
        QStringList args{"convert", "--out", freshOut("infolder_out"), dir};
        // Position 1 is right after the command's name, so the option comes before the folders.
        if (recursive)
            args.insert(1, "--recursive");
        const Run r = runCli(args, m_tmp.path());
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QStringList reported;
        static const QRegularExpression rx("^page (\\d+) \\((.*)\\): done$");
        for (const QString &l : lines(r.err)) {
            if (l.startsWith("Exported ") || isPruneNotice(l))
                continue; // the export's own summary; an earlier project removed (ten kept)
            const QRegularExpressionMatch m = rx.match(l);
            // Once the summary and the notice are skipped, only page lines may be left. A failure
            // or a warning for a single file therefore fails the test.
            QVERIFY2(m.hasMatch(), qPrintable(l));
            reported << m.captured(2);
        }
        // Pages may finish in any order, so the lines on standard error say nothing about the
        // order in the file. That is checked on the exported text below.
        reported.sort();
        QCOMPARE(reported, pages);
        const QString text = QString::fromUtf8(readFile(lines(r.out).value(0)));
        QVERIFY2(text.indexOf("Alpha") >= 0 && text.indexOf("Alpha") < text.indexOf("Beta"),
                 qPrintable(text));
        QCOMPARE(text.contains("Gamma"), recursive);
        QVERIFY(!text.contains("Hidden"));
    }

    void emptyFolder()
    {
        const QString dir = freshOut("emptyfolder");
        const Run r = runCli({"convert", "--out", freshOut("emptyfolder_out"), dir}, m_tmp.path());
        // A folder without pages gives status 3, where naming no input at all is a usage error
        // with status 2.
        QCOMPARE(r.code, 3);
        QVERIFY2(r.err.contains("no images or PDFs in the folder"), qPrintable(r.err));
    }

    void multiPageTiff_data()
    {
        QTest::addColumn<bool>("colour");
        QTest::addRow("grey") << false;
        QTest::addRow("colour") << true;
    }

    void multiPageTiff()
    {
        QFETCH(bool, colour);
        const QStringList words{"Orange", "Violet", "Crimson"};
        QList<QImage> pages;
        for (const QString &w : words)
            pages << linePage(w + " sheet of paper");
        const QString tiff = m_tmp.filePath(QString("fax_%1.tif").arg(colour ? "colour" : "grey"));
        QVERIFY(writeTiff(tiff, pages, colour));
        const Run r = runCli({"convert", "--out", freshOut("tiff"), tiff}, m_tmp.path());
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QStringList reported = lines(r.err).filter(QRegularExpression("^page "));
        reported.sort(); // pages finish in any order
        QCOMPARE(reported.size(), 3);
        // QString::arg() fills both %1 places with the same number. The first line for the grey
        // file has to begin "page 1 (fax_grey.tif-page1.png): done".
        for (int i = 0; i < 3; ++i)
            QVERIFY2(reported[i].startsWith(QString("page %1 (%2-page%1.png): done")
                                                .arg(i + 1)
                                                .arg(QFileInfo(tiff).fileName())),
                     qPrintable(reported[i]));
        const QString text = QString::fromUtf8(readFile(lines(r.out).value(0)));
        // Starting at -1 lets the first word stand at position 0. A word that is missing gives -1,
        // which is never greater than the last position, so it fails the same check as a word out
        // of order.
        int at = -1;
        for (const QString &w : words) {
            const int next = text.indexOf(w);
            QVERIFY2(next > at, qPrintable(text));
            at = next;
        }
    }

    void standardErrorOwnLinesOnly_data()
    {
        QTest::addColumn<bool>("verbose");
        QTest::addRow("quiet") << false;
        QTest::addRow("verbose") << true;
    }

    void standardErrorOwnLinesOnly()
    {
        QFETCH(bool, verbose);
        // Without XDG_RUNTIME_DIR, Qt warns on every start; a missing language makes the engine
        // complain: library noise that only --verbose shows. The program's own standard error
        // is the point, so it runs as a process.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("XDG_RUNTIME_DIR");
        QStringList args{"convert", "--out", freshOut("noise"), m_page, m_pdf};
        if (verbose)
            args.insert(1, "--verbose");
        const Run r = clitest::asProcess(args, m_tmp.path(), env);
        QVERIFY2(r.code == 0, qPrintable(r.err));
        static const QRegularExpression own("^page \\d+ \\(.*\\): done$");
        // The question marks allow for the singular, as in "Exported 1 page into 1 file."
        static const QRegularExpression summary("^Exported \\d+ pages? into \\d+ files?\\.$");
        int foreign = 0, pageLines = 0;
        for (const QString &l : lines(r.err)) {
            if (own.match(l).hasMatch())
                ++pageLines;
            else if (!summary.match(l).hasMatch() && !isPruneNotice(l))
                ++foreign;
        }
        // One line for the image and one for each of the PDF's two pages, with --verbose as
        // without it.
        QCOMPARE(pageLines, 3);
        // With --verbose the lines from libraries are not counted, since their number is not
        // fixed; it is enough that the warning provoked above gets through.
        if (verbose)
            QVERIFY2(r.err.contains("XDG_RUNTIME_DIR"), qPrintable(r.err));
        else
            QVERIFY2(foreign == 0, qPrintable(r.err));
    }

    void manualPage()
    {
        // The page installed is the one the program writes, made from the option table.
        const Run man = clitest::asProcess({"--man"}, m_tmp.path());
        QCOMPARE(man.code, 0);
        // Compares what the program prints with what the library returns in this process. The next
        // check does the same with the file made by the build, so a page left from an older build
        // is noticed.
        QCOMPARE(man.out, cli::manPage());
        const QString built = QString(qgetenv("LEXIRO_BIN_DIR")) + "/../man/lexiro-cli.1";
        QCOMPARE(QString::fromUtf8(readFile(built)), man.out);
        // Every option of every command's --help is in the manual page.
        static const QRegularExpression option("^\\s+--([a-z-]+)");
        for (const QString &command :
             QStringList{"convert", "export", "merge", "projects", "langs", "install-lang"}) {
            const Run help = runCli({command, "--help"}, m_tmp.path());
            QCOMPARE(help.code, 0);
            int options = 0;
            for (const QString &l : lines(help.out)) {
                const QRegularExpressionMatch m = option.match(l);
                if (m.hasMatch() && m.captured(1) != "help-all") { // Qt's own
                    ++options;
                    // In the manual's source a hyphen is written with a backslash before it. For
                    // per-source the text looked for is \fB\-\-per\-source\fR, and a plain search
                    // for the option would not find it.
                    QString escaped = m.captured(1);
                    escaped.replace("-", "\\-");
                    QVERIFY2(man.out.contains("\\fB\\-\\-" + escaped + "\\fR"),
                             qPrintable(command + (" --" + m.captured(1))));
                }
            }
            QVERIFY(options >= 1); // --verbose at least
            // Each command must also have a section heading of its own, with the hyphens of its
            // name escaped in the same way.
            QVERIFY(man.out.contains(".SS \"" + QString(command).replace("-", "\\-")));
        }
    }

    // A home folder that cannot hold the language data: the message names the folder and the
    // reason, and does not send the user to install-lang.
    void unwritableHome()
    {
        const QString blocker = m_tmp.filePath("homefile");
        QVERIFY(writeFile(blocker, "x"));
        // A path below a plain file cannot be created by any user. Taking away write permission
        // would not do, as it does not stop a test that runs as root.
        const QHash<QString, QString> env{{"HOME", blocker + "/home"}};
        Run r = runCli({"convert", "--out", freshOut("nohome"), m_page}, m_tmp.path(), env);
        QCOMPARE(r.code, 3);
        QVERIFY2(r.err.contains("language 'eng' is not installed, and cannot be: The folder " +
                                blocker + "/home/"),
                 qPrintable(r.err));
        QVERIFY2(r.err.contains(blocker + " is not a folder") && r.err.contains("set HOME"),
                 qPrintable(r.err));
        // Advice to run install-lang would lead nowhere here, because that command fails for the
        // same reason, as the next run shows.
        QVERIFY(!r.err.contains("install-lang"));
        r = runCli({"install-lang", "fra"}, m_tmp.path(), env);
        QCOMPARE(r.code, 3);
        QVERIFY2(r.err.contains(blocker + " is not a folder") && r.err.contains("set HOME"),
                 qPrintable(r.err));
    }

    // Ctrl+C once the first page is done: the pages not started are left, the pages done are
    // kept in the project and exported, the exit status says the run was stopped. Running the
    // same command again goes on with the pages left.
    void ctrlCStopsAndKeeps()
    {
        const QString pages = freshOut("stop_pages");
        for (int i = 0; i < 6; ++i)
            QVERIFY(pagegen::drawText(
                        {QString("Stopped batch page %1").arg(i + 1), "Lorem ipsum dolor sit amet"},
                        14, 300, 1600, 800)
                        .image.save(pages + QString("/p%1.png").arg(i)));
        const QString out = freshOut("stop_out");
        // One job at a time leaves pages waiting when the signal comes. The fixed project name
        // lets the second run, with the same arguments, find the pages already done.
        const QStringList args{"convert",     "--jobs",    "1",    "--format", "txt", "--project",
                               "stopped-run", "--summary", "json", "--out",    out,   pages};
        QProcess p;
        p.setWorkingDirectory(m_tmp.path());
        p.start(clitest::program(), args);
        QVERIFY(p.waitForStarted());
        QByteArray err;
        // Waits up to 2400 times 100 ms, four minutes. waitForReadyRead() watches standard output,
        // which carries only the summary, so standard error is fetched by hand on each turn.
        for (int i = 0; i < 2400 && !err.contains("): done"); ++i) {
            p.waitForReadyRead(100);
            err += p.readAllStandardError();
        }
        QVERIFY2(err.contains("): done"), err.constData());
        ::kill(pid_t(p.processId()), SIGINT);
        QVERIFY(p.waitForFinished(120000));
        err += p.readAllStandardError();
        // The program has to catch the signal and end by itself; had the signal killed it, this
        // would be a crash exit and the code would mean nothing.
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        // 130 is 128 plus 2, the number of SIGINT, by the convention of shells.
        QVERIFY2(p.exitCode() == 130,
                 qPrintable(QString("%1\n%2").arg(p.exitCode()).arg(QString::fromUtf8(err))));
        QVERIFY2(err.contains("stopping"), err.constData());
        const QJsonObject summary = QJsonDocument::fromJson(p.readAllStandardOutput()).object();
        QCOMPARE(summary.value("interrupted").toBool(), true);
        QCOMPARE(summary.value("exitStatus").toInt(), 130);
        const QJsonObject counts = summary.value("pages").toObject();
        const int done = counts.value("done").toInt();
        // The page at work when the signal comes may still be finished, so more than one can be
        // done. Six would mean that the signal had no effect.
        QVERIFY2(done >= 1 && done < 6, qPrintable(QString::number(done)));
        QCOMPARE(counts.value("failed").toInt(), 0);
        // Each page is counted either as done or as stopped; with none failed, the two must add up
        // to the six given.
        QCOMPARE(counts.value("stopped").toInt() + done, 6);
        const QJsonArray written = summary.value("written").toArray();
        QCOMPARE(written.size(), 1);
        const QString text = QString::fromUtf8(readFile(written.at(0).toString()));
        QVERIFY2(text.contains("Stopped batch page 1"), qPrintable(text));
        QVERIFY2(!text.contains("Stopped batch page 6"), qPrintable(text));

        // The same command again: the pages left are recognised, every page is exported.
        const Run again = runCli(args, m_tmp.path());
        QVERIFY2(again.code == 0, qPrintable(again.err));
        const QJsonObject second = QJsonDocument::fromJson(again.out.toUtf8()).object();
        // The count covers the whole project: the pages kept from the stopped run are in it
        // together with those recognised now.
        QCOMPARE(second.value("pages").toObject().value("done").toInt(), 6);
        const QString all =
            QString::fromUtf8(readFile(second.value("written").toArray().at(0).toString()));
        for (int i = 1; i <= 6; ++i)
            QVERIFY2(all.contains(QString("Stopped batch page %1").arg(i)), qPrintable(all));
    }

    // The PDF tool ends with the converter, also when the converter is killed.
    void helperEndsWithConverter()
    {
        const QString bin = freshOut("fakebin");
        const QString fake = bin + "/mutool";
        // With exec, the shell is replaced by sleep and keeps its process number, so the helper is
        // one process, named "sleep", that runs far longer than the test waits.
        QVERIFY(writeFile(fake, "#!/bin/sh\nexec sleep 300\n"));
        QVERIFY(QFile::setPermissions(fake, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                QFileDevice::ExeOwner));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The folder comes first in PATH, so the name mutool is found there before an installed
        // one.
        env.insert("PATH", bin + ":" + env.value("PATH"));
        QProcess p;
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(m_tmp.path());
        p.start(clitest::program(), {"convert", "--out", freshOut("killed"), m_pdf});
        QVERIFY(p.waitForStarted());
        // Killed once the tool runs (a child seen between its fork and its exec is still a copy
        // of the converter).
        auto running = [](qint64 pid) {
            return readFile(QString("/proc/%1/comm").arg(pid)).trimmed() == "sleep";
        };
        // The list has to be taken while the converter lives. After the kill its children get
        // another parent and can no longer be reached from its process number.
        QList<qint64> helpers;
        // Looks again every 50 ms, up to 300 times, about 15 seconds. The list from the last turn
        // is the one that is used after the kill.
        for (int i = 0; i < 300 && !std::any_of(helpers.begin(), helpers.end(), running); ++i) {
            QThread::msleep(50);
            helpers = descendants(p.processId());
        }
        QVERIFY2(std::any_of(helpers.begin(), helpers.end(), running),
                 "the converter did not start the PDF tool");
        ::kill(pid_t(p.processId()), SIGKILL);
        // SIGKILL cannot be caught, so the converter has no chance to stop its helper. The
        // helper's end must be arranged before this moment.
        QVERIFY(p.waitForFinished(10000));
        bool gone = false;
        // The helper is given up to 200 times 50 ms, about ten seconds, to end. alive() takes a
        // zombie as ended, so the wait does not depend on when the new parent reaps it.
        for (int i = 0; i < 200 && !gone; ++i) {
            gone = std::none_of(helpers.begin(), helpers.end(), alive);
            if (!gone)
                QThread::msleep(50);
        }
        QStringList survivors;
        for (qint64 h : helpers)
            if (alive(h)) {
                // The start of the stat line names the process in the failure message. The
                // survivor is then killed, so that a failed test does not leave a sleep of five
                // minutes behind.
                survivors << QString::fromLatin1(
                    readFile(QString("/proc/%1/stat").arg(h)).left(80));
                ::kill(pid_t(h), SIGKILL);
            }
        QVERIFY2(gone, qPrintable("the PDF tool ran on after the converter was killed: " +
                                  survivors.join("; ")));
    }
};

QTEST_MAIN(TestCli)
#include "tst_cli.moc"
