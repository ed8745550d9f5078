/*
 * Exports pages made by hand through ExportThread and checks the files on disk, their names, the
 * report text and what is left after a failure. In most tests fill() puts pages into a model
 * without recognition, the test gives them mark-up or a document, exportTo() runs one export to
 * its end, and written() lists the files for comparison. Structured formats are read back by
 * Python scripts that print JSON, so the writers are not checked by their own code. The tests
 * share one temporary folder, so they export into subfolders of their own. Two tests lower the
 * process's file size limit and must put it back before anything else writes.
 */
#include "app/pathutil.h"
#include "app/prodinfo.h"
#include "db/OcrProjectDb.h"
#include "document/page_edit.h"
#include "document/page_results.h"
#include "document/page_text.h"
#include "export/DocxExportHandler.h"
#include "export/ExportThread.h"
#include "export/TextExportHandlers.h"
#include "export/XlsxExportHandler.h"
#include "export/export_formats.h"
#include "export/xml_text.h"
#include "model/OcrImgModel.h"
#include "tests/common/docgen.h"

#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>

namespace {

// The box is a fixed 40 by 20 from the given corner, so words placed 50 apart on one line leave a
// gap of 10 and do not overlap.
TesseractWord word(const char *text, int l, int t, float conf = 96)
{
    TesseractWord w;
    w.text = text;
    w.left = l;
    w.top = t;
    w.right = l + 40;
    w.bottom = t + 20;
    w.conf = conf;
    return w;
}

// An empty text gives a cell with no words, not a cell holding one empty word, so the writers meet
// a truly empty block.
TesseractTableTd cell(int colspan, int rowspan, const char *text)
{
    TesseractTableTd td;
    td.colspan = colspan;
    td.rowspan = rowspan;
    if (*text)
        td.block.words.push_back(word(text, 10, 10));
    return td;
}

// A page with two lines of text (one low-confidence word holding "<"), and a 20/30/50 table
// whose first cell spans two columns and three rows, with an empty cell in the last row.
TesseractResultSet samplePage()
{
    TesseractResultSet set;
    auto block = std::make_unique<TesseractBlockResult>();
    // The tops 0 and 40 with a height of 20 give two separate lines, which the tests expect back
    // as three words and then two. The second word holds the characters that HTML and XML must
    // escape, and the third holds plain quotes.
    block->words = {word("Invoice", 0, 0), word("a<b&c", 50, 0, 40.0f), word("\"quoted\"", 100, 0),
                    word("Second", 0, 40), word("line", 50, 40)};
    set.add(std::move(block));
    auto t = std::make_unique<TesseractTableResult>();
    // These are the edges of the columns, one more than there are columns: 0, 200, 500 and 1000
    // give widths of 200, 300 and 500, which is 20, 30 and 50 percent. The five row edges give
    // four rows in the same way.
    t->colXs = {0, 200, 500, 1000};
    t->rowYs = {0, 50, 100, 150, 200};
    // A row lists just the cells that begin in it. The merged cell covers columns 0 and 1 of the
    // first three rows, so the second and third rows hold a single cell, which belongs in column
    // 2. That makes 2 + 1 + 1 + 3 = 7 cells.
    t->rows = {{cell(2, 3, "Merged"), cell(1, 1, "R0C2")},
               {cell(1, 1, "R1C2")},
               {cell(1, 1, "R2C2")},
               {cell(1, 1, "A"), cell(1, 1, ""), cell(1, 1, "C")}};
    set.add(std::move(t));
    return set;
}

// Needs LEXIRO_SOURCE_DIR in the environment to find the script. When the reader fails or prints
// no valid JSON the result is a null document, whose object() and array() are empty, so callers
// see missing values rather than a crash; the script's error output goes to the test log.
QJsonDocument runPython(const QString &script, const QString &file)
{
    QProcess p;
    p.start("/usr/bin/python3",
            {QString(qgetenv("LEXIRO_SOURCE_DIR")) + "/tests/export/" + script, file});
    p.waitForFinished(60000);
    const QByteArray out = p.readAllStandardOutput();
    if (p.exitCode() != 0)
        qWarning("%s: %s", qPrintable(script), p.readAllStandardError().constData());
    return QJsonDocument::fromJson(out);
}

// A file that cannot be opened gives the same empty bytes as an empty file, so a comparison with
// expected content fails in either case.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// The test class for the export thread, the format list and the single handlers. Tests with a
// _data partner run once for each row it adds, and those that write to disk put the format or the
// row's tag into the folder name, so that rows do not see each other's files.
class TestExport : public QObject
{
    Q_OBJECT

    QTemporaryDir m_tmp;
    platform::ErrorCode m_lastCode = platform::ErrorCode::None; // of the last exportTo()

    // Pages with the given sources, no recognition: results and fields are set by the test.
    // All are recognised unless `failed` names their index.
    void fill(OcrImgModel &model, const QList<QPair<QString, QString>> &sources,
              const QList<int> &failed = {})
    {
        QList<ImgUrlInputItem> inputs;
        for (const auto &s : sources) {
            ImgUrlInputItem in;
            in.src = s.first;
            in.orgSrc = s.second;
            // Adding the item as already failed keeps the model from starting recognition on a
            // picture that does not exist; the loop below then turns the items into read pages.
            in.hasErr = true;
            in.errStr = "set by test";
            inputs << in;
        }
        model.addItems(inputs);
        // Read, with no text yet (the test gives it one), unless it failed.
        for (int i = 0; i < model.rowCount(); ++i)
            if (!failed.contains(i)) {
                // Both the state and a document are set, since a page marked Done is exported even
                // with no text. Indexes in `failed` keep the error state they were added with, and
                // that is what makes the export leave them out.
                model.item(i)->setState(doc::PageState::Done);
                model.item(i)->setDocument(std::make_shared<const doc::PageDocument>());
            }
    }

    // Runs one export on its own thread and waits for it, then returns the error text, or an empty
    // string on success. The folder must exist beforehand, as the export does not make it.
    QString exportTo(OcrImgModel &model, const QString &type, bool merge, bool mergePdf,
                     const QString &dir, ExportThread *out = nullptr, int *progressCount = nullptr)
    {
        ExportThread t;
        t.setPages(model.exportPages());
        t.setTypeInfo(type);
        t.setMergeAll(merge);
        t.setMergePdf(mergePdf);
        t.setSaveUrl(QUrl::fromLocalFile(dir).toString());
        // The spy is attached before the thread starts, so that the first progress signal is not
        // missed, and it is read after wait(), when the thread no longer adds to it.
        QSignalSpy progress(&t, &ExportThread::progressUpdate);
        t.start();
        t.wait();
        // Counts the progress signals and also checks their arguments: signal i must carry i and
        // the number of rows in the model. For three pages that is (0, 3), (1, 3), (2, 3) and a
        // count of 3; one wrong pair turns the count into -1.
        if (progressCount) {
            *progressCount = progress.count();
            for (int i = 0; i < progress.count(); ++i)
                if (progress.at(i).at(0).toInt() != i ||
                    progress.at(i).at(1).toInt() != model.rowCount())
                    *progressCount = -1;
        }
        // The thread object ends with this method, so its results are copied to the caller's
        // object. The result text is stored there as the last error, which is why tests read the
        // report of a successful export with getLastErr().
        if (out) {
            out->setOpenUrl(t.openUrl());
            out->setTotalFinished(t.totalFinished());
            out->setLastErr(t.resultText());
        }
        m_lastCode = platform::ErrorCode(t.lastErrCode());
        return t.hasErr() ? t.getLastErr() : QString();
    }

    // The one file an export wrote into `dir` (merged) or its export folder (per source).
    static QStringList written(const QString &dir)
    {
        // Returns full paths, searched through subfolders as well, since a per-source export
        // writes into a folder of its own. Hidden files are not listed, so tests that look for
        // leftovers do their own listing.
        QStringList out;
        QDirIterator it(dir, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            out << it.next();
        // A directory is read in no fixed order; sorting makes comparisons with a list of names
        // repeatable and gives first() and last() a meaning.
        out.sort();
        return out;
    }

private slots:
    void initTestCase() { QVERIFY(m_tmp.isValid()); }

    // Qt Test calls this before each test function and before each data row, so projects stored by
    // one run are gone when the next one begins.
    void init() { QDir(projectsRootDir().absolutePath()).removeRecursively(); }

    void formats_data()
    {
        // A format can be looked up by its short key or by the label shown in the dialog, and both
        // must lead to the same key. An expected empty key means that no format is found.
        QTest::addColumn<QString>("keyOrLabel");
        QTest::addColumn<QString>("key");
        QTest::addRow("docx_label") << "Doc Files(*.docx)"
                                    << "docx";
        QTest::addRow("docx_key") << "docx"
                                  << "docx";
        QTest::addRow("csv_ansi_key") << "csv-ansi"
                                      << "csv-ansi";
        QTest::addRow("xlsx_label") << "Excel Files(*.xlsx)"
                                    << "xlsx";
        QTest::addRow("unknown") << "Files(*.doc)"
                                 << "";
        QTest::addRow("empty") << ""
                               << "";
    }

    void formats()
    {
        QFETCH(QString, keyOrLabel);
        QFETCH(QString, key);
        const exportformats::Format *f = exportformats::find(keyOrLabel);
        // find() returns null for text it does not know; this is mapped to an empty string so that
        // found and not found are compared in one way.
        QCOMPARE(f ? QString::fromLatin1(f->key) : QString(), key);
    }

    void formatLabelsByMode()
    {
        // The argument chooses the mode: true gives the labels of list mode, such as Excel, and
        // false those of files mode, such as Word.
        ExportThread t;
        const QStringList list = t.formatLabels(true);
        const QStringList files = t.formatLabels(false);
        QVERIFY(list.contains("Excel Files(*.xlsx)"));
        QVERIFY(files.contains("Doc Files(*.docx)"));
        // The dialog says which code page "ANSI" is.
        QVERIFY(list.filter("Windows-1252").size() == 1);
        // No label may be in both lists. Together with the sum below, this means that a format
        // added to the table without being offered in a mode, or offered in both, makes the test
        // fail.
        for (const QString &l : list)
            QVERIFY2(!files.contains(l), qPrintable(l));
        QCOMPARE(list.size() + files.size(), int(exportformats::all().size()));
    }

    void errors()
    {
        OcrImgModel empty;
        const QString dir = m_tmp.filePath("errors");
        QDir().mkpath(dir);
        // The model is empty as well, yet the message is about the type: the type is checked
        // before the pages are.
        QCOMPARE(exportTo(empty, "Nothing here", true, true, dir),
                 QString("Invalid export type Nothing here"));
        QCOMPARE(exportTo(empty, "Text Files(*.txt)", false, true, dir),
                 QString("No items to export!"));
        // Neither refusal may leave a file or an export folder behind.
        QVERIFY(QDir(dir).isEmpty());

        OcrImgModel model;
        fill(model, {{"file:///in/a.png", "file:///in/a.png"}});
        // The missing folder is not created by the export. The message holds the full path of the
        // file, whose name contains the current time, so only its start and its end are compared.
        const QString err =
            exportTo(model, "Text Files(*.txt)", true, true, m_tmp.filePath("no/such/folder"));
        QVERIFY2(err.startsWith("Create file " + m_tmp.filePath("no/such/folder/lexiro_export_")),
                 qPrintable(err));
        QVERIFY(err.contains(".txt failed.\n"));
    }

    void mergedNaming()
    {
        // Date and time parts are padded with zeros to a fixed width: 2 January 2024, 03:04:05
        // becomes 20240102-030405.
        QCOMPARE(ExportThread::baseName(QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5))),
                 QString("lexiro_export_20240102-030405"));
        OcrImgModel model;
        fill(model, {{"file:///in/1.png", "file:///in/1.png"},
                     {"file:///in/2.png", "file:///in/2.png"},
                     {"file:///in/3.png", "file:///in/3.png"}});
        const QString dir = m_tmp.filePath("merged");
        QDir().mkpath(dir);
        ExportThread result;
        int progress = 0;
        QCOMPARE(exportTo(model, "Doc Files(*.docx)", true, true, dir, &result, &progress),
                 QString());
        const QStringList files = written(dir);
        QCOMPARE(files.size(), 1);
        QVERIFY(
            QRegularExpression("/lexiro_export_\\d{8}-\\d{6}\\.docx$").match(files[0]).hasMatch());
        // For a merged export the address to open is the chosen folder, not the file in it. A
        // per-source export gives the folder it made instead.
        QCOMPARE(result.openUrl(), QUrl::fromLocalFile(dir).toString());
        QCOMPARE(progress, 3);
        QCOMPARE(result.totalFinished(), 3);
    }

    void perSourceNaming()
    {
        OcrImgModel model;
        // Eight pages from four sources: five pages share one PDF as their original source, and
        // two pictures have the same file name in different folders.
        QList<QPair<QString, QString>> sources;
        for (int i = 1; i <= 5; ++i)
            sources << qMakePair(QString("file:///tmp/r/scan.pdf-page%1.png").arg(i),
                                 QString("file:///docs/scan.pdf"));
        sources << qMakePair(QString("file:///docs/photo.png"), QString("file:///docs/photo.png"));
        sources << qMakePair(QString("file:///one/a.png"), QString("file:///one/a.png"));
        sources << qMakePair(QString("file:///two/a.png"), QString("file:///two/a.png"));
        fill(model, sources);
        // The text carries the page's index, so the content of the PDF's file below shows both
        // which pages went into it and in what order.
        for (int i = 0; i < model.rowCount(); ++i)
            model.item(i)->setHtmlResult(QString("<div>page%1</div>").arg(i));
        const QString dir = m_tmp.filePath("persource");
        QDir().mkpath(dir);
        ExportThread result;
        QCOMPARE(exportTo(model, "Text Files(*.txt)", false, true, dir, &result), QString());
        const QString folder = QUrl(result.openUrl()).toLocalFile();
        // A per-source export makes a folder inside the chosen one, named by time just as a merged
        // file is, and puts its files there.
        QVERIFY(
            QRegularExpression("/persource/lexiro_export_\\d{8}-\\d{6}$").match(folder).hasMatch());
        QStringList names;
        for (const QString &f : written(dir))
            names << QFileInfo(f).fileName();
        // The second a.png gets a number before the added suffix instead of overwriting the first.
        // It sorts ahead of a.png.txt because a blank comes before a full stop.
        QCOMPARE(names,
                 QStringList({"a.png (2).txt", "a.png.txt", "photo.png.txt", "scan.pdf.txt"}));
        // Pages of one source are separated by an empty line, and the file ends with a single line
        // break, not with a separator.
        QCOMPARE(readFile(folder + "/scan.pdf.txt"),
                 QByteArray("page0\n\npage1\n\npage2\n\npage3\n\npage4\n"));

        // Split PDF File on: one file per page.
        const QString split = m_tmp.filePath("split");
        QDir().mkpath(split);
        QCOMPARE(exportTo(model, "Text Files(*.txt)", false, false, split), QString());
        // Eight pages now give eight files. The PDF's five pages have distinct names through their
        // own sources, and the two a.png still must not overwrite each other.
        QCOMPARE(written(split).size(), 8);
    }

    void collisionsInOneSecond()
    {
        // Two projects exported ten times each into one folder, as fast as it goes: every
        // export keeps a file of its own holding its own project's text.
        OcrImgModel a, b;
        // Two models stand for two projects. Their exports take names from the same clock, so
        // within one second they ask for the same name.
        fill(a, {{"file:///in/a.png", "file:///in/a.png"}});
        fill(b, {{"file:///in/b.png", "file:///in/b.png"}});
        a.item(0)->setHtmlResult("<div>project alpha</div>");
        b.item(0)->setHtmlResult("<div>project beta</div>");
        const QString dir = m_tmp.filePath("collide");
        QDir().mkpath(dir);
        QStringList expected;
        for (int i = 0; i < 10; ++i) {
            QCOMPARE(exportTo(a, "txt", true, true, dir), QString());
            QCOMPARE(exportTo(b, "txt", true, true, dir), QString());
            expected << "project alpha"
                     << "project beta";
        }
        QStringList contents;
        for (const QString &f : written(dir))
            contents << QString::fromUtf8(readFile(f)).chopped(1); // each ends with a line break
        QCOMPARE(contents.size(), 20);
        // Which name went to which project depends on how the seconds fell, so the contents are
        // compared as sorted lists: ten of each text, none lost and none overwritten.
        contents.sort();
        expected.sort();
        QCOMPARE(contents, expected);
        // The listing used above skips hidden files, so leftover .part files would not show there
        // and are looked for here with the Hidden flag.
        QVERIFY(QDir(dir).entryList(QDir::Hidden | QDir::Files).filter(".part").isEmpty());
    }

    void existingFileKept()
    {
        OcrImgModel model;
        fill(model, {{"file:///in/a.png", "file:///in/a.png"}});
        model.item(0)->setHtmlResult("<div>new text</div>");
        const QString dir = m_tmp.filePath("existing");
        QDir().mkpath(dir);
        // Files of every name this export may choose in the next seconds.
        const QDateTime now = QDateTime::currentDateTime();
        // Covers the seconds from now to now + 29. The export therefore has to choose its name
        // within 30 seconds for the clash to happen at all.
        for (int s = 0; s < 30; ++s) {
            QFile f(dir + "/" + ExportThread::baseName(now.addSecs(s)) + ".txt");
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("keep me");
        }
        ExportThread result;
        QCOMPARE(exportTo(model, "txt", true, true, dir, &result), QString());
        const QStringList files = written(dir);
        // Thirty files from before and one new one. Fewer would mean that the export had replaced
        // a file already there.
        QCOMPARE(files.size(), 31);
        int kept = 0;
        QString fresh;
        for (const QString &f : files) {
            if (readFile(f) == "keep me")
                ++kept;
            else
                fresh = f;
        }
        QCOMPARE(kept, 30);
        // A name that is taken gets " (2)" before the suffix, as in the clash of two sources
        // above.
        QVERIFY2(fresh.endsWith(" (2).txt"), qPrintable(fresh));
        QCOMPARE(readFile(fresh), QByteArray("new text\n"));
    }

    void failingWriteLeavesNothing_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<bool>("merge");
        // The merged rows send the whole batch into one file. The per-source row adds the case
        // where the export has also made a folder that has to go again.
        for (const char *f : {"txt", "html", "docx", "xlsx", "csv", "csv-ansi"})
            QTest::addRow("%s_merged", f) << QString(f) << true;
        QTest::addRow("txt_per_source") << "txt" << false;
    }

    // A file size limit makes writes fail as a full disk does.
    void failingWriteLeavesNothing()
    {
        QFETCH(QString, format);
        QFETCH(bool, merge);
        OcrImgModel model;
        // Forty sources of 4000 words each. A page is roughly 30 KB of text, so even the first
        // file of the per-source row passes the 20 KB limit set below.
        QList<QPair<QString, QString>> sources;
        for (int i = 0; i < 40; ++i)
            sources << qMakePair(QString("file:///in/p%1.png").arg(i),
                                 QString("file:///in/p%1.png").arg(i));
        fill(model, sources);
        for (int i = 0; i < model.rowCount(); ++i) {
            // Different on every page, so that no format can store it once or compress it away.
            QString big;
            // The step between words and the offset between pages spread the numbers over a large
            // range: page 0 begins w0, w7919, while page 1 begins w104729, w112648. The largest
            // product sum is about 36 million, which stays well inside an int.
            for (int k = 0; k < 4000; ++k)
                big += QString("w%1 ").arg((k * 7919 + i * 104729) % 1000003);
            model.item(i)->setHtmlResult("<div>" + big + "<br/>" + QString::number(i) + "</div>");
        }
        const QString dir = m_tmp.filePath("full_" + format + (merge ? "m" : "s"));
        QDir().mkpath(dir);
        // Passing the file size limit raises SIGXFSZ, whose default action ends the process. With
        // the signal ignored, the write call returns an error instead, and that error is what the
        // export has to handle.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit old{};
        getrlimit(RLIMIT_FSIZE, &old);
        // Only the soft limit is lowered. The hard limit stays as it was, so the process may raise
        // the soft one again afterwards.
        rlimit small = old;
        small.rlim_cur = 20 * 1024;
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
        const QString err = exportTo(model, format, merge, true, dir);
        // The limit holds for the whole process, the test's own log included, so it is put back
        // right after the export and before the checks can return early.
        setrlimit(RLIMIT_FSIZE, &old);
        QVERIFY2(!err.isEmpty(), "the failed write was reported as success");
        // The file size limit is not a full disk.
        QCOMPARE(m_lastCode, platform::ErrorCode::ExportNotWritten);
        // Hidden files and folders are listed too: a temporary file or an empty export folder left
        // behind counts as a failure, not just a half-written result.
        QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::Dirs | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        QStringList left;
        while (it.hasNext())
            left << it.next();
        QVERIFY2(left.isEmpty(), qPrintable(left.join(", ")));
    }

    void htmlDocument()
    {
        OcrImgModel model;
        fill(model,
             {{"file:///in/a.png", "file:///in/a.png"}, {"file:///in/b.png", "file:///in/b.png"}});
        // The first page brings the characters that need escaping and a merged table cell; the
        // second brings accented letters and Japanese, which come back right only if the declared
        // charset and the bytes agree.
        TesseractResultSet set = samplePage();
        model.item(0)->setDocument(
            std::make_shared<const doc::PageDocument>(doc::fromResults(set)));
        model.item(1)->setHtmlResult(QString::fromUtf8("<div>Café crème<br/>Ærø ñ 東京</div>"));
        const QString dir = m_tmp.filePath("html");
        QDir().mkpath(dir);
        QCOMPARE(exportTo(model, "html", true, true, dir), QString());
        const QString file = written(dir).last();
        const QJsonObject doc = runPython("read_html.py", file).object();
        QVERIFY2(!doc.isEmpty(), "html.parser could not read the file");
        QCOMPARE(doc["doctype"].toString().toLower(), QString("doctype html"));
        QCOMPARE(doc["charset"].toString().toLower(), QString("utf-8"));
        // The title is the name of the file without its suffix, so it follows the name chosen at
        // export time.
        QCOMPARE(doc["title"].toString(), QFileInfo(file).completeBaseName());
        QCOMPARE(doc["unclosed"].toArray().size(), 0);
        const QJsonArray pages = doc["pages"].toArray();
        QCOMPARE(pages.size(), 2);
        // The reader gives the text after resolving entities. Had "<" or "&" been written
        // unescaped, the word a<b&c would come back damaged or be taken for a tag.
        QVERIFY2(pages[0].toString().contains("Invoice a<b&c \"quoted\"\nSecond line"),
                 qPrintable(QJsonDocument(doc).toJson()));
        QCOMPARE(pages[1].toString(), QString::fromUtf8("Café crème\nÆrø ñ 東京"));
        const QJsonObject merged = doc["cells"].toArray()[0].toObject();
        QCOMPARE(merged["text"].toString(), QString("Merged"));
        QCOMPARE(merged["colspan"].toInt(), 2);
        QCOMPARE(merged["rowspan"].toInt(), 3);
        // #FFFFAB is the background colour of highlighted words in page mark-up. The sample page
        // holds a word of confidence 40, and its highlight must not reach an exported file.
        QVERIFY(!QString::fromUtf8(readFile(file)).contains("#FFFFAB"));
    }

    void csvEncodings_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("replaced");
        // The euro sign, the curly quotes and the OE ligature are in Windows-1252 but not in
        // Latin-1, so a writer that used Latin-1 would fail on this text.
        const QString cafe = QString::fromUtf8("Café € “q” Œ");
        // The UTF-8 variant begins with the byte order mark EF BB BF, and rows end with CR LF in
        // both variants.
        QTest::addRow("utf8_bom") << "csv" << cafe
                                  << QByteArray("\xEF\xBB\xBF") + cafe.toUtf8() + "\r\n"
                                  << 0;
        // One byte for each character and no byte order mark: é is E9, € is 80, the curly quotes
        // are 93 and 94, and Œ is 8C.
        QTest::addRow("ansi_inside_1252")
            << "csv-ansi" << cafe << QByteArray("Caf\xE9 \x80 \x93q\x94 \x8C\r\n") << 0;
        // Four characters have no place in the code page: Ω, the two Japanese ones and the emoji.
        // The emoji is two UTF-16 units in a QString but must give one question mark and count
        // once.
        QTest::addRow("ansi_outside_1252")
            << "csv-ansi" << QString::fromUtf8("Ωmega 東京 ") + QString::fromUcs4(U"\U0001F600")
            << QByteArray("?mega ?? ?\r\n") << 4;
    }

    void csvEncodings()
    {
        QFETCH(QString, format);
        QFETCH(QString, field);
        QFETCH(QByteArray, bytes);
        QFETCH(int, replaced);
        OcrImgModel model;
        fill(model, {{"file:///in/a.png", "file:///in/a.png"}});
        // The page holds a single field without commas or straight quotes, so the file is exactly
        // that field and a line end, and it can be compared byte for byte.
        model.item(0)->setDocument(docgen::fieldsDocument({{field, 100}}));
        const QString dir = m_tmp.filePath("csv_" + QString(QTest::currentDataTag()));
        QDir().mkpath(dir);
        ExportThread result;
        QCOMPARE(exportTo(model, format, true, true, dir, &result), QString());
        QCOMPARE(readFile(written(dir).last()), bytes);
        const QString report = result.getLastErr(); // the result text
        // Characters that were replaced are reported with their number, although the export counts
        // as successful; when nothing was lost the code page is not mentioned.
        if (replaced > 0)
            QVERIFY2(report.contains(
                         QString("%1 characters that Windows-1252 cannot hold").arg(replaced)),
                     qPrintable(report));
        else
            QVERIFY2(!report.contains("Windows-1252"), qPrintable(report));
    }

    void markup_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("text");
        // This row's mark-up is made by the block's own html() rather than written out, so it
        // follows a change in that method, and reading must still give the same two lines.
        TesseractBlockResult block;
        block.words = {word("one", 0, 0), word("two", 50, 0), word("three", 0, 40),
                       word("four", 50, 40)};
        QTest::addRow("current_markup")
            << QString::fromStdString("<div>" + block.html(nullptr, 5) + "</div>")
            << "one two\nthree four";
        // The older form joins words with non-breaking spaces and puts one at the start of a line
        // after a break. Reading has to turn the former into plain blanks and drop the latter.
        QTest::addRow("old_markup") << "<div>one&nbsp;two<br/>&nbsp;three&nbsp;four</div>"
                                    << "one two\nthree four";
        // The highlight is a span around the word; its text stays and the styling is dropped.
        QTest::addRow("old_markup_highlight")
            << "<div><span "
               "style=\"background-color:#FFFFAB\">one</span>&nbsp;two<br/>&nbsp;three</div>"
            << "one two\nthree";
        // The rich-text form a Qt editor gives back: each paragraph is one line. The style sheet's
        // text and the line breaks between tags must not end up in the page.
        QTest::addRow("edited_rich_text")
            << "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0//EN\" "
               "\"http://www.w3.org/TR/REC-html40/strict.dtd\">\n"
               "<html><head><meta name=\"qrichtext\" content=\"1\" /><style type=\"text/css\">\np, "
               "li { white-space: pre-wrap; }\n"
               "</style></head><body>\n<p style=\"margin:0px;\">one two</p>\n<p "
               "style=\"margin:0px;\">three four</p></body></html>"
            << "one two\nthree four";
    }

    void markup()
    {
        QFETCH(QString, html);
        QFETCH(QString, text);
        // The mark-up is first read straight into an empty document, apart from model and export,
        // so that a fault in reading can be told from one in writing.
        doc::PageDocument read;
        QVERIFY(doc::applyText(read, doc::readMarkup(html)));
        QCOMPARE(doc::plainText(read), text);
        OcrImgModel model;
        fill(model, {{"file:///in/a.png", "file:///in/a.png"}});
        model.item(0)->setHtmlResult(html);
        // A page loaded with the old mark-up shows in the current one.
        QVERIFY(!model.item(0)->htmlResult().contains("&nbsp;"));
        const QString dir = m_tmp.filePath("markup_" + QString(QTest::currentDataTag()));
        QDir().mkpath(dir);
        QCOMPARE(exportTo(model, "txt", true, true, dir), QString());
        QCOMPARE(QString::fromUtf8(readFile(written(dir).last())),
                 text + "\n"); // text files end with a line break
        // This goes into the same folder as the text export before it, so the file is picked by
        // its suffix.
        QCOMPARE(exportTo(model, "docx", true, true, dir), QString());
        const QJsonObject doc =
            runPython("read_docx.py", written(dir).filter(".docx").last()).object();
        QStringList paras;
        for (const QJsonValue &v : doc["paragraphs"].toArray())
            paras << v.toString();
        // Each line of the page must be exactly one Word paragraph, with no empty ones added.
        QCOMPARE(paras, text.split('\n'));
    }

    void docxParagraphsAndProperties()
    {
        OcrImgModel model;
        fill(model,
             {{"file:///in/a.png", "file:///in/a.png"},
              {"file:///in/b.png", "file:///in/b.png"},
              {"file:///in/c.png", "file:///in/c.png"}},
             {0});
        // The failed page is given text on purpose: it has to be left out because of its state,
        // not because it is empty.
        model.item(0)->setHtmlResult("<div>failed page text</div>");
        QString lines;
        // Sixteen lines with a break before each but the first, so the page neither starts nor
        // ends with an empty line.
        for (int i = 1; i <= 16; ++i)
            lines += QString("%1line %2 of the first page with several words")
                         .arg(i > 1 ? "<br/>" : "")
                         .arg(i);
        model.item(1)->setHtmlResult("<div>" + lines + "</div>");
        model.item(2)->setHtmlResult("<div>second page<br/>last line</div>");
        const QString dir = m_tmp.filePath("docxprops");
        QDir().mkpath(dir);
        QCOMPARE(exportTo(model, "docx", true, true, dir), QString());
        const QString file = written(dir).last();
        const QJsonObject doc = runPython("read_docx.py", file).object();
        QVERIFY2(!doc.isEmpty(), "python-docx could not read the file");
        const QJsonArray paras = doc["paragraphs"].toArray();
        QCOMPARE(paras.size(), 18); // one paragraph per line, the failed page left out
        QCOMPARE(paras[0].toString(), QString("line 1 of the first page with several words"));
        // Paragraphs 0 to 15 are the first exported page, so index 16 is where the second begins.
        // The page start checked below must fall on the same paragraph.
        QCOMPARE(paras[16].toString(), QString("second page"));
        QCOMPARE(doc["page_breaks"].toInt(), 1);
        QCOMPARE(doc["page_starts"].toArray(), QJsonArray({16}));
        QCOMPARE(doc["line_breaks"].toInt(), 0);
        for (const QJsonValue &a : doc["alignments"].toArray())
            QCOMPARE(a.toString(), QString("None")); // left, the default; never justified
        const QJsonObject app = doc["app"].toObject();
        QCOMPARE(app["Application"].toString(), QString(prodinfo::PROD_WRITER));
        // Counts the exported pages, not the three in the model.
        QCOMPARE(app["Pages"].toString(), QString("2"));
        // Each of the 16 lines has nine words, the number among them, and the second page has
        // four: 144 + 4 = 148.
        QCOMPARE(app["Words"].toString(), QString::number(16 * 9 + 4));
        QCOMPARE(app["Paragraphs"].toString(), QString("18"));
        QCOMPARE(doc["core"].toObject()["title"].toString(), QFileInfo(file).completeBaseName());
        QCOMPARE(doc["core"].toObject()["author"].toString(), QString(prodinfo::PROD_WRITER));
        QCOMPARE(doc["default_lang"].toObject()["eastAsia"].toString(), QString("en-US"));
    }

    void tablePageInEveryFormat()
    {
        OcrImgModel model;
        fill(model, {{"file:///in/a.png", "file:///in/a.png"}});
        TesseractResultSet set = samplePage();
        model.item(0)->setDocument(
            std::make_shared<const doc::PageDocument>(doc::fromResults(set)));
        const QString dir = m_tmp.filePath("tables");
        QDir().mkpath(dir);

        QCOMPARE(exportTo(model, "txt", true, true, dir), QString());
        // Cells are separated by tabs, and the positions a merged cell covers are kept as empty
        // ones. "Merged" is therefore followed by two tabs, and the two rows under it begin with
        // two, so R0C2, R1C2 and R2C2 stay in the third column.
        QCOMPARE(QString::fromUtf8(readFile(written(dir).filter(".txt").last())),
                 QString("Invoice a<b&c \"quoted\"\nSecond "
                         "line\nMerged\t\tR0C2\n\t\tR1C2\n\t\tR2C2\nA\t\tC\n"));

        QCOMPARE(exportTo(model, "docx", true, true, dir), QString());
        const QJsonObject doc =
            runPython("read_docx.py", written(dir).filter(".docx").last()).object();
        const QJsonObject table = doc["tables"].toArray()[0].toObject();
        // The widths share out a total of 9025 by the column edges: 20 percent is 1805, while 30
        // and 50 percent are 2707.5 and 4512.5. They come out as 2707 and 4513, so the sum stays
        // exact.
        QCOMPARE(table["grid"].toArray(), QJsonArray({1805, 2707, 4513}));
        const QJsonArray rows = table["rows"].toArray();
        QCOMPARE(rows.size(), 4);
        const QJsonObject merged = rows[0].toArray()[0].toObject();
        QCOMPARE(merged["text"].toString(), QString("Merged"));
        QCOMPARE(merged["span"].toInt(), 2);
        QCOMPARE(merged["vmerge"].toString(), QString("restart"));
        // Word has no row span. A cell merged downwards is written again in each row it covers,
        // with the same column span and marked as a continuation; without these cells R1C2 and
        // R2C2 would slide to the left.
        for (int r = 1; r <= 2; ++r) {
            const QJsonObject cont = rows[r].toArray()[0].toObject();
            QCOMPARE(cont["span"].toInt(), 2);
            QCOMPARE(cont["vmerge"].toString(), QString("continue"));
            QCOMPARE(rows[r].toArray()[1].toObject()["text"].toString(), QString("R%1C2").arg(r));
        }
        // A Word table cell must contain a paragraph even when it has no text, or Word treats the
        // file as damaged.
        QCOMPARE(rows[3].toArray()[1].toObject()["paras"].toInt(), 1);

        QCOMPARE(exportTo(model, "xlsx", true, true, dir), QString());
        const QJsonArray sheets =
            runPython("read_xlsx.py", written(dir).filter(".xlsx").last()).array();
        // The first sheet holds the fields, one row for each page; the table follows on a sheet of
        // its own, named by page and table number.
        QCOMPARE(sheets.size(), 2);
        const QJsonObject first = sheets[0].toObject();
        // The list-mode fields of the same document: its lines, then the table's cells.
        QCOMPARE(first["rows"].toArray()[0].toArray(),
                 QJsonArray({"Invoice a<b&c \"quoted\"", "Second line", "Merged", "R0C2", "R1C2",
                             "R2C2", "A", "C"}));
        const QJsonObject grid = sheets[1].toObject();
        QCOMPARE(grid["name"].toString(), QString("Page 1 table 1"));
        // Two columns by three rows from the top left corner is A1:B3.
        QCOMPARE(grid["merged"].toArray(), QJsonArray({"A1:B3"}));
        QCOMPARE(grid["bordered"].toInt(), 12); // every position of the 4 x 3 grid has its lines
        QCOMPARE(first["bordered"].toInt(), 0);
        const QJsonArray g = grid["rows"].toArray();
        // Covered positions are read as null, which keeps R0C2 in the third column. The empty cell
        // in the last row is null in the same way.
        QCOMPARE(g[0].toArray(), QJsonArray({"Merged", QJsonValue(), "R0C2"}));
        QCOMPARE(g[1].toArray(), QJsonArray({QJsonValue(), QJsonValue(), "R1C2"}));
        QCOMPARE(g[3].toArray(), QJsonArray({"A", QJsonValue(), "C"}));
        QCOMPARE(grid["vertical"].toObject()["A1"].toString(),
                 QString("top")); // merged text at the top

        QCOMPARE(exportTo(model, "html", true, true, dir), QString());
        const QJsonObject html =
            runPython("read_html.py", written(dir).filter(".html").last()).object();
        // The merged cell counts once and the empty cell is still written: 2 + 1 + 1 + 3.
        QCOMPARE(html["cells"].toArray().size(), 7);
    }

    void xlsxRowsAndWidths()
    {
        OcrImgModel model;
        fill(model, {{"file:///in/a.png", "file:///in/a.png"},
                     {"file:///in/b.png", "file:///in/b.png"},
                     {"file:///in/c.png", "file:///in/c.png"}});
        // The second page is left with the empty document from fill(), so it has no fields.
        model.item(0)->setDocument(docgen::fieldsDocument({{"one", 90}, {"two, lines", 80}}));
        // Longer than the 32767 characters that an Excel cell can hold.
        const QString huge(40000, QChar('h'));
        // A field holds words: there is no empty one, nor one of several lines.
        model.item(2)->setDocument(
            docgen::fieldsDocument({{"a", 100},
                                    {QString("b") + QChar(0x02) + QChar(0xDC00) + "c", 100},
                                    {huge, 100},
                                    {"a fairly long field of text that is wider", 100}}));
        const QString dir = m_tmp.filePath("xlsx");
        QDir().mkpath(dir);
        QCOMPARE(exportTo(model, "xlsx", true, true, dir), QString());
        const QJsonObject sheet =
            runPython("read_xlsx.py", written(dir).last()).array()[0].toObject();
        const QJsonArray rows = sheet["rows"].toArray();
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rows[0].toArray(), QJsonArray({"one", "two, lines"}));
        // A page without fields keeps its row, so that row n of the sheet is page n of the batch.
        QCOMPARE(rows[1].toArray(), QJsonArray());
        const QJsonArray third = rows[2].toArray();
        QCOMPARE(third.size(), 4);
        // The control character and the lone surrogate cannot stand in XML and are dropped; the
        // letters around them stay.
        QCOMPARE(third[1].toString(), QString("bc"));
        QCOMPARE(third[2].toString().size(), 32767);
        const QJsonObject widths = sheet["widths"].toObject();
        // The text in column D is 41 characters long, and the column has to be at least that wide.
        QVERIFY2(widths["D"].toDouble() >= 41, qPrintable(QJsonDocument(widths).toJson()));
        // The width of the column with the huge text is compared with the handler's limit, and
        // that cell is wrapped, as C3 shows below; the short A1 is not.
        QVERIFY(widths["C"].toDouble() >= XlsxExportHandler::kMaxColumnChars);
        const QJsonArray wrapped = sheet["wrapped"].toArray();
        QVERIFY(wrapped.contains("C3"));
        QVERIFY(!wrapped.contains("A1"));
    }

    void plainNumbers_data()
    {
        // Decides which texts may become numbers in a sheet. The rule is that a text is converted
        // only when nothing of it would be lost or changed in meaning.
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("number");
        QTest::addRow("integer") << "1234" << true;
        QTest::addRow("negative_decimal") << "-12.50" << true;
        QTest::addRow("zero_point") << "0.5" << true;
        // As a number this would become 7, and codes such as article numbers would lose their
        // zeros.
        QTest::addRow("leading_zero_code") << "007" << false;
        QTest::addRow("thousands_comma") << "1,234" << true;
        QTest::addRow("percent") << "45%" << true;
        QTest::addRow("date") << "2024-01-02" << false;
        // Excel keeps 15 significant digits, so a longer number, such as that of a card or an
        // account, would have its last digit changed.
        QTest::addRow("sixteen_digits") << "1234567890123456" << false;
        QTest::addRow("blank_inside") << "12 34" << false;
    }

    void plainNumbers()
    {
        QFETCH(QString, text);
        QFETCH(bool, number);
        QCOMPARE(XlsxExportHandler::parseNumber(text), number);
    }

    void failedPagesLeftOut()
    {
        OcrImgModel model;
        fill(model,
             {{"file:///in/good.png", "file:///in/good.png"},
              {"file:///in/bad.png", "file:///in/bad.png"},
              {"file:///d/scan.pdf-1.png", "file:///d/scan.pdf"},
              {"file:///d/scan.pdf-2.png", "file:///d/scan.pdf"}},
             {1, 3});
        // The failed pages get text too, so it is their state that keeps them out.
        for (int i = 0; i < model.rowCount(); ++i)
            model.item(i)->setHtmlResult(QString("<div>text %1</div>").arg(i));
        const QString dir = m_tmp.filePath("leftout");
        QDir().mkpath(dir);
        ExportThread result;
        QCOMPARE(exportTo(model, "txt", false, true, dir, &result), QString());
        QStringList names;
        for (const QString &f : written(dir))
            names << QFileInfo(f).fileName();
        QCOMPARE(names, QStringList({"good.png.txt", "scan.pdf.txt"}));
        // The PDF still gets its file although one of its pages failed. It holds the other page
        // alone, with no gap where the failed one would be.
        QCOMPARE(readFile(QUrl(result.openUrl()).toLocalFile() + "/scan.pdf.txt"),
                 QByteArray("text 2\n"));
        const QString report = result.getLastErr();
        // The export succeeds and says what is missing. The names in the report are those of the
        // pages' own pictures, so scan.pdf-2.png tells which page of the PDF failed.
        QVERIFY2(report.startsWith("Exported 2 pages into 2 files."), qPrintable(report));
        QVERIFY2(report.contains(
                     "Left out 2 pages that could not be recognised: bad.png, scan.pdf-2.png."),
                 qPrintable(report));

        // Nothing recognised: an error, and no folder or file.
        OcrImgModel none;
        fill(none, {{"file:///in/bad.png", "file:///in/bad.png"}}, {0});
        const QString empty = m_tmp.filePath("leftout_none");
        QDir().mkpath(empty);
        // With no page to write, the export is an error, and it has to stop before it makes the
        // per-source folder.
        QCOMPARE(exportTo(none, "docx", false, true, empty),
                 QString("Nothing was exported: no page was recognised (1 page)."));
        QVERIFY(QDir(empty).isEmpty());
    }

    // The export writes the pages as they were when it was asked for: a page corrected,
    // queued again or removed meanwhile, even the whole batch closed, changes nothing in it.
    void exportReadsItsSnapshot()
    {
        const QString dir = m_tmp.filePath("snapshot");
        QDir().mkpath(dir);
        ExportThread t;
        {
            auto model = std::make_unique<OcrImgModel>();
            fill(*model, {{"file:///in/a.png", "file:///in/a.png"},
                          {"file:///in/b.png", "file:///in/b.png"},
                          {"file:///in/c.png", "file:///in/c.png"}});
            for (int i = 0; i < model->rowCount(); ++i)
                model->item(i)->setHtmlResult(QString("<div>page %1</div>").arg(i));
            // From here on the thread works from what exportPages() returned. The three changes
            // after it each concern a different page: new text, a state that would leave the page
            // out, and removal.
            t.setPages(model->exportPages());
            model->item(0)->setHtmlResult("<div>changed later</div>");
            model->item(1)->setState(doc::PageState::Waiting);
            QVERIFY(model->remove(2));
        } // the pages are gone before the job starts
        t.setTypeInfo("txt");
        t.setMergeAll(true);
        t.setSaveUrl(QUrl::fromLocalFile(dir).toString());
        t.start();
        t.wait();
        // The model has been destroyed by now, so a job that still reached into it would read
        // freed memory.
        QVERIFY2(!t.hasErr(), qPrintable(t.getLastErr()));
        QCOMPARE(t.writtenFiles().size(), 1);
        QCOMPARE(readFile(t.writtenFiles().first()), QByteArray("page 0\n\npage 1\n\npage 2\n"));
    }

    void failureOnSecondFileTakesBackTheFirst_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("cause");
        // The second source's picture was deleted after it was recognised.
        QTest::addRow("pdf_second_picture_gone") << "pdf"
                                                 << "Cannot read the page image";
        // The second file is larger than a file may be here (as on a full disk).
        QTest::addRow("txt_second_file_too_large") << "txt"
                                                   << "";
    }

    // A per-source export whose second file fails leaves neither the first file nor the folder
    // it made, lists nothing as written, and says what happened.
    void failureOnSecondFileTakesBackTheFirst()
    {
        QFETCH(QString, format);
        QFETCH(QString, cause);
        const QString dir = m_tmp.filePath("second_" + format);
        // The export has a folder of its own, so the pictures saved next to it are not counted
        // among the leftovers.
        QDir().mkpath(dir + "/out");
        // The pages are built directly, without a model, with real pictures behind them, because
        // the PDF export reads the page image.
        ExportPages pages;
        for (const char *name : {"a.png", "b.png"}) {
            QImage img(400, 300, QImage::Format_Grayscale8);
            img.fill(255);
            QVERIFY(img.save(dir + "/" + name));
            ExportPage page;
            page.record.src = page.record.orgSrc = QUrl::fromLocalFile(dir + "/" + name).toString();
            page.record.state = doc::PageState::Done;
            page.document = docgen::document({"short"});
            pages << page;
        }
        const bool sizeLimit = format == "txt";
        if (sizeLimit) {
            QString big;
            // The words w0 to w7999 come to about 47 KB, past the limit of 20 KB, while the first
            // page's single word fits easily. So it is the second file that fails.
            for (int k = 0; k < 8000; ++k)
                big += QString("w%1 ").arg(k);
            pages[1].document = docgen::document({big});
        } else {
            // Only the second picture is removed, so the first file can be written before the
            // failure.
            QVERIFY(QFile::remove(dir + "/b.png"));
        }
        ExportThread t;
        t.setPages(pages);
        t.setTypeInfo(format);
        t.setMergeAll(false);
        t.setSaveUrl(QUrl::fromLocalFile(dir + "/out").toString());
        // As in the test above, the signal has to be ignored for the write to return an error
        // instead of ending the process.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit old{};
        getrlimit(RLIMIT_FSIZE, &old);
        if (sizeLimit) {
            rlimit small = old;
            small.rlim_cur = 20 * 1024;
            QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
        }
        t.start();
        t.wait();
        // Done for both rows; where the limit was not lowered, this sets the same value again.
        setrlimit(RLIMIT_FSIZE, &old);
        QVERIFY(t.hasErr());
        const QString err = t.getLastErr();
        QVERIFY2(err.contains(cause), qPrintable(err));
        QVERIFY2(err.contains("Nothing was kept: the file written before the failure was removed."),
                 qPrintable(err));
        // The list must match the disk: a file that was taken back may not be listed as written.
        QVERIFY2(t.writtenFiles().isEmpty(), qPrintable(t.writtenFiles().join(", ")));
        QStringList left;
        // Folders and hidden entries are included, so an empty export folder or a temporary file
        // is found as well.
        QDirIterator it(dir + "/out", QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            left << it.next();
        QVERIFY2(left.isEmpty(), qPrintable(left.join(", ")));
    }

    void unwritableDocxReported()
    {
        OcrImgModel model;
        fill(model, {{"file:///in/a.png", "file:///in/a.png"}});
        DocxExportHandler h;
        // The folder does not exist, yet init() and handle() succeed: the failure shows only in
        // close(), so a caller has to check the result of close() to know whether there is a file.
        QVERIFY(h.init(m_tmp.filePath("gone/out.docx")));
        QVERIFY(h.handle(model.item(0)->exportPage(), 0));
        const platform::Result<void> closed = h.close();
        QVERIFY(!closed);
        QCOMPARE(closed.error().text, std::string("Write docx file failed."));
        QCOMPARE(closed.error().code, platform::ErrorCode::ExportNotWritten);
    }

    void xmlSafeText()
    {
        const QString pair = QString::fromUcs4(U"\U0001F600");
        // Dropped are the vertical tab, U+FFFE and the high surrogate with no partner after it;
        // tab, line feed, carriage return and the complete surrogate pair are kept.
        QCOMPARE(exportutil::xmlSafe(QString("a") + QChar(0x0B) + "\t\n\r" + QChar(0xFFFE) + pair +
                                     QChar(0xD800) + "z"),
                 QString("a\t\n\r") + pair + "z");
        // The limit counts code points, not UTF-16 units: two emoji are four units but two code
        // points, so both stay and the x goes. A cut by units would keep just one of them.
        QCOMPARE(exportutil::cutToCodePoints(pair + pair + "x", 2), pair + pair);
        QCOMPARE(exportutil::cutToCodePoints("abc", 5), QString("abc"));
    }
};

QTEST_MAIN(TestExport)
#include "tst_export.moc"
