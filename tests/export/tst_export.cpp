#include "app/pathutil.h"
#include "db/OcrProjectDb.h"
#include "export/DocxExportHandler.h"
#include "export/ExportThread.h"
#include "export/TextExportHandlers.h"
#include "export/xml_text.h"
#include "model/OcrImgModel.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QDirIterator>
#include <QtTest>

namespace {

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
    auto *block = new TesseractBlockResult;
    block->words = {word("Invoice", 0, 0), word("a<b&c", 50, 0, 40.0f), word("\"quoted\"", 100, 0),
                    word("Second", 0, 40), word("line", 50, 40)};
    set.push_back(block);
    auto *t = new TesseractTableResult;
    t->colXs = {0, 200, 500, 1000};
    t->rowYs = {0, 50, 100, 150, 200};
    t->rows = {{cell(2, 3, "Merged"), cell(1, 1, "R0C2")},
               {cell(1, 1, "R1C2")},
               {cell(1, 1, "R2C2")},
               {cell(1, 1, "A"), cell(1, 1, ""), cell(1, 1, "C")}};
    set.push_back(t);
    return set;
}

QJsonDocument runPython(const QString &script, const QString &file)
{
    QProcess p;
    p.start("/usr/bin/python3", {QString(qgetenv("LEXIRO_SOURCE_DIR")) + "/tests/export/" + script, file});
    p.waitForFinished(60000);
    const QByteArray out = p.readAllStandardOutput();
    if (p.exitCode() != 0)
        qWarning("%s: %s", qPrintable(script), p.readAllStandardError().constData());
    return QJsonDocument::fromJson(out);
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestExport : public QObject
{
    Q_OBJECT

    QTemporaryDir m_tmp;

    // Pages with the given sources, no recognition: results and fields are set by the test.
    void fill(OcrImgModel &model, const QList<QPair<QString, QString>> &sources)
    {
        QList<ImgUrlInputItem> inputs;
        for (const auto &s : sources) {
            ImgUrlInputItem in;
            in.src = s.first;
            in.orgSrc = s.second;
            in.hasErr = true;
            in.errStr = "set by test";
            inputs << in;
        }
        model.addItems(inputs);
    }

    QString exportTo(OcrImgModel &model, const QString &type, bool merge, bool mergePdf,
                     const QString &dir, ExportThread *out = nullptr, int *progressCount = nullptr)
    {
        ExportThread t;
        t.setModel(QVariant::fromValue<QObject *>(&model));
        t.setTypeInfo(type);
        t.setMergeAll(merge);
        t.setMergePdf(mergePdf);
        t.setSaveUrl(QUrl::fromLocalFile(dir).toString());
        QSignalSpy progress(&t, &ExportThread::progressUpdate);
        t.start();
        t.wait();
        if (progressCount) {
            *progressCount = progress.count();
            for (int i = 0; i < progress.count(); ++i)
                if (progress.at(i).at(0).toInt() != i || progress.at(i).at(1).toInt() != model.rowCount())
                    *progressCount = -1;
        }
        if (out) {
            out->setOpenUrl(t.openUrl());
            out->setTotalFinished(t.totalFinished());
        }
        return t.hasErr() ? t.getLastErr() : QString();
    }

    // The one file an export wrote into `dir` (merged) or its export folder (per source).
    static QStringList written(const QString &dir)
    {
        QStringList out;
        QDirIterator it(dir, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            out << it.next();
        out.sort();
        return out;
    }

private slots:
    void initTestCase() { QVERIFY(m_tmp.isValid()); }

    void init()
    {
        QDir(projectsRootDir().absolutePath()).removeRecursively();
    }

    void typeKeys_data()
    {
        QTest::addColumn<QString>("info");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("known");
        QTest::addRow("docx") << "Doc Files(*.docx)" << "docx" << true;
        QTest::addRow("xlsx") << "Excel Files(*.xlsx)" << "xlsx" << true;
        QTest::addRow("csv_ansi") << "CSV(ANSI Encoding) Files(*.csv)" << "csv" << true;
        QTest::addRow("html") << "HTML Files(*.html)" << "html" << true;
        QTest::addRow("txt") << "Text Files(*.txt)" << "txt" << true;
        QTest::addRow("no_dot") << "Nothing here" << "" << false;
        QTest::addRow("upper_case") << "Files(*.PDF)" << "" << false;
        QTest::addRow("unknown") << "Files(*.pdf)" << "pdf" << false;
    }

    void typeKeys()
    {
        QFETCH(QString, info);
        QFETCH(QString, key);
        QFETCH(bool, known);
        QCOMPARE(ExportThread::typeKey(info), key);
        QCOMPARE(ExportThread::factoryFor(key) != nullptr, known);
    }

    void errors()
    {
        OcrImgModel empty;
        const QString dir = m_tmp.filePath("errors");
        QDir().mkpath(dir);
        QCOMPARE(exportTo(empty, "Nothing here", true, true, dir), QString("Invalid export type "));
        QCOMPARE(exportTo(empty, "Text Files(*.txt)", false, true, dir), QString("No items to export!"));
        QVERIFY(QDir(dir).isEmpty());

        OcrImgModel model;
        fill(model, {{"file:///in/a.png", "file:///in/a.png"}});
        const QString err = exportTo(model, "Text Files(*.txt)", true, true, m_tmp.filePath("no/such/folder"));
        QVERIFY2(err.startsWith("Create file " + m_tmp.filePath("no/such/folder/lexiro_export_")), qPrintable(err));
        QVERIFY(err.contains(".txt failed.\n"));
    }

    void mergedNaming()
    {
        QCOMPARE(ExportThread::baseName(QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5))),
                 QString("lexiro_export_20240102-030405"));
        OcrImgModel model;
        fill(model, {{"file:///in/1.png", "file:///in/1.png"}, {"file:///in/2.png", "file:///in/2.png"},
                     {"file:///in/3.png", "file:///in/3.png"}});
        const QString dir = m_tmp.filePath("merged");
        QDir().mkpath(dir);
        ExportThread result;
        int progress = 0;
        QCOMPARE(exportTo(model, "Doc Files(*.docx)", true, true, dir, &result, &progress), QString());
        const QStringList files = written(dir);
        QCOMPARE(files.size(), 1);
        QVERIFY(QRegularExpression("/lexiro_export_\\d{8}-\\d{6}\\.docx$").match(files[0]).hasMatch());
        QCOMPARE(result.openUrl(), QUrl::fromLocalFile(dir).toString());
        QCOMPARE(progress, 3);
        QCOMPARE(result.totalFinished(), 3);
    }

    void perSourceNaming()
    {
        OcrImgModel model;
        QList<QPair<QString, QString>> sources;
        for (int i = 1; i <= 5; ++i)
            sources << qMakePair(QString("file:///tmp/r/scan.pdf-page%1.png").arg(i), QString("file:///docs/scan.pdf"));
        sources << qMakePair(QString("file:///docs/photo.png"), QString("file:///docs/photo.png"));
        sources << qMakePair(QString("file:///one/a.png"), QString("file:///one/a.png"));
        sources << qMakePair(QString("file:///two/a.png"), QString("file:///two/a.png"));
        fill(model, sources);
        for (int i = 0; i < model.rowCount(); ++i)
            model.item(i)->setHtmlResult(QString("<div>page%1</div>").arg(i));
        const QString dir = m_tmp.filePath("persource");
        QDir().mkpath(dir);
        ExportThread result;
        QCOMPARE(exportTo(model, "Text Files(*.txt)", false, true, dir, &result), QString());
        const QString folder = QUrl(result.openUrl()).toLocalFile();
        QVERIFY(QRegularExpression("/persource/lexiro_export_\\d{8}-\\d{6}$").match(folder).hasMatch());
        QStringList names;
        for (const QString &f : written(dir))
            names << QFileInfo(f).fileName();
        QCOMPARE(names, QStringList({"a.png(1).txt", "a.png.txt", "photo.png.txt", "scan.pdf.txt"}));
        QCOMPARE(readFile(folder + "/scan.pdf.txt"), QByteArray("page0\n\npage1\n\npage2\n\npage3\n\npage4"));

        // Split PDF File on: one file per page.
        const QString split = m_tmp.filePath("split");
        QDir().mkpath(split);
        QCOMPARE(exportTo(model, "Text Files(*.txt)", false, false, split), QString());
        QCOMPARE(written(split).size(), 8);
    }

    void textFormats()
    {
        OcrImgModel model;
        fill(model, {{"file:///in/a.png", "file:///in/a.png"}, {"file:///in/b.png", "file:///in/b.png"},
                     {"file:///in/c.png", "file:///in/c.png"}});
        TesseractResultSet set = samplePage();
        model.item(0)->setHtmlResult(QString::fromStdString(tesseract_resultset_html(set, 5, nullptr)));
        model.item(0)->setOcrResults(std::move(set));
        model.item(1)->setHtmlResult("<div>a<br/>&nbsp;b</div>");
        model.item(0)->fields() = {{"a,b", 90}, {"say \"hi\"", 80}, {"line1\nline2", 100}, {"cr\ronly", 100}};
        model.item(2)->fields() = {{"x", 100}};

        const QString dir = m_tmp.filePath("text");
        QDir().mkpath(dir);
        QCOMPARE(exportTo(model, "CSV(UTF-8 Encoding) Files(*.csv)", true, true, dir), QString());
        QCOMPARE(readFile(written(dir).last()),
                 QByteArray("\"a,b\",\"say \"\"hi\"\"\",\"line1\nline2\",cr\ronly\n\nx\n"));

        QDir(dir).removeRecursively();
        QDir().mkpath(dir);
        QCOMPARE(exportTo(model, "HTML Files(*.html)", true, true, dir), QString());
        const QString html = QString::fromUtf8(readFile(written(dir).last()));
        // Attributes in whatever order the DOM keeps them.
        const QRegularExpression merged("<td(?=[^>]*colspan=\"2\")(?=[^>]*rowspan=\"3\")(?=[^>]*width=\"50%\")[^>]*> Merged</td>");
        QVERIFY2(html.contains(merged), qPrintable(html));
        QVERIFY(html.contains("<span> a&lt;b&amp;c</span>"));
        QVERIFY(!html.contains("#FFFFAB"));
        QVERIFY(html.contains("<br/><br/><div style=\"page-break-after: always\"></div><div> a<br/> b</div>"));

        QDir(dir).removeRecursively();
        QDir().mkpath(dir);
        model.item(0)->setHtmlResult("<div>a<br/>&nbsp;b</div>");
        model.item(2)->setHtmlResult("<div>a<br/>&nbsp;b</div>");
        QCOMPARE(exportTo(model, "Text Files(*.txt)", true, true, dir), QString());
        QCOMPARE(readFile(written(dir).last()), QByteArray("a\n b\n\na\n b\n\na\n b"));
    }

    void docxReadBack()
    {
        OcrImgModel model;
        fill(model, {{"file:///in/a.png", "file:///in/a.png"}, {"file:///in/b.png", "file:///in/b.png"}});
        TesseractResultSet set = samplePage();
        model.item(0)->setHtmlResult(QString::fromStdString(tesseract_resultset_html(set, 5, nullptr)));
        model.item(0)->setOcrResults(std::move(set));
        // Characters XML forbids, from a damaged or edited text: dropped, the file still opens.
        model.item(1)->setHtmlResult(QString("<div>second page") + QChar(0x01) + QChar(0xD800)
                                     + QString("&amp; more</div>"));
        const QString dir = m_tmp.filePath("docx");
        QDir().mkpath(dir);
        QCOMPARE(exportTo(model, "Doc Files(*.docx)", true, true, dir), QString());
        const QString file = written(dir).last();
        QCOMPARE(QProcess::execute("unzip", {"-tq", file}), 0);

        const QJsonObject doc = runPython("read_docx.py", file).object();
        QVERIFY2(!doc.isEmpty(), "python-docx could not read the file");
        const QJsonArray paras = doc["paragraphs"].toArray();
        QVERIFY(paras.size() >= 3);
        QCOMPARE(paras[0].toString(), QString("Invoice a<b&c \"quoted\"\n Second line"));
        QCOMPARE(doc["page_breaks"].toInt(), 1);
        QVERIFY(paras.last().toString().startsWith("second page"));

        const QJsonObject table = doc["tables"].toArray()[0].toObject();
        QCOMPARE(table["grid"].toArray(), QJsonArray({1704, 2556, 4261}));
        const QJsonArray rows = table["rows"].toArray();
        QCOMPARE(rows.size(), 4);
        const QJsonObject merged = rows[0].toArray()[0].toObject();
        QCOMPARE(merged["text"].toString(), QString("Merged"));
        QCOMPARE(merged["span"].toInt(), 2);
        QCOMPARE(merged["vmerge"].toString(), QString("restart"));
        QCOMPARE(merged["width"].toInt(), 4261);
        for (int r = 1; r <= 2; ++r) {
            const QJsonObject cont = rows[r].toArray()[0].toObject();
            QCOMPARE(cont["span"].toInt(), 2);
            QCOMPARE(cont["vmerge"].toString(), QString("continue"));
            QCOMPARE(cont["width"].toInt(), 4261);
            QCOMPARE(rows[r].toArray()[1].toObject()["text"].toString(), QString("R%1C2").arg(r));
        }
        const QJsonObject emptyCell = rows[3].toArray()[1].toObject();
        QCOMPARE(emptyCell["text"].toString(), QString());
        QCOMPARE(emptyCell["paras"].toInt(), 1);
    }

    void mergeCellInLastColumn()
    {
        // A row-spanning cell in the last column: the merge cells still arrive in later rows.
        OcrImgModel model;
        fill(model, {{"file:///in/a.png", "file:///in/a.png"}});
        auto *t = new TesseractTableResult;
        t->colXs = {0, 100, 200};
        t->rows = {{cell(1, 1, "x"), cell(1, 2, "tall")}, {cell(1, 1, "y")}};
        TesseractResultSet set{t};
        model.item(0)->setHtmlResult(QString::fromStdString(tesseract_resultset_html(set, 5, nullptr)));
        model.item(0)->setOcrResults(std::move(set));
        DocxExportHandler h;
        h.init(m_tmp.filePath("unused.docx"));
        h.handle(model.item(0), 0);
        const QByteArray xml = h.document().documentXml();
        QVERIFY2(xml.contains("<w:tc><w:tcPr><w:tcW w:w=\"4261\" w:type=\"dxa\"/><w:gridSpan w:val=\"1\"/><w:vMerge/></w:tcPr><w:p/></w:tc></w:tr>"),
                 xml.constData());
    }

    void xlsxRows()
    {
        OcrImgModel model;
        fill(model, {{"file:///in/a.png", "file:///in/a.png"}, {"file:///in/b.png", "file:///in/b.png"},
                     {"file:///in/c.png", "file:///in/c.png"}});
        model.item(0)->fields() = {{"one", 90}, {"two\nlines", 80}};
        const QString huge(40000, QChar('h'));
        model.item(2)->fields() = {{"a", 100}, {QString("b") + QChar(0x02) + QChar(0xDC00) + "c", 100},
                                   {"", 100}, {huge, 100}};
        const QString dir = m_tmp.filePath("xlsx");
        QDir().mkpath(dir);
        QCOMPARE(exportTo(model, "Excel Files(*.xlsx)", true, true, dir), QString());
        const QJsonArray rows = runPython("read_xlsx.py", written(dir).last()).array();
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rows[0].toArray(), QJsonArray({"one", "two\nlines"}));
        QCOMPARE(rows[1].toArray(), QJsonArray());
        const QJsonArray third = rows[2].toArray();
        QCOMPARE(third.size(), 4);
        QCOMPARE(third[1].toString(), QString("bc"));
        QCOMPARE(third[3].toString().size(), 32767);
    }

    void unwritableDocxReported()
    {
        OcrImgModel model;
        fill(model, {{"file:///in/a.png", "file:///in/a.png"}});
        DocxExportHandler h;
        h.init(m_tmp.filePath("gone/out.docx"));
        h.handle(model.item(0), 0);
        h.close();
        QVERIFY(h.hasErr);
        QCOMPARE(h.lastErr, QString("Write docx file failed."));
    }

    void xmlSafeText()
    {
        const QString pair = QString::fromUcs4(U"\U0001F600");
        QCOMPARE(exportutil::xmlSafe(QString("a") + QChar(0x0B) + "\t\n\r" + QChar(0xFFFE) + pair + QChar(0xD800) + "z"),
                 QString("a\t\n\r") + pair + "z");
        QCOMPARE(exportutil::cutToCodePoints(pair + pair + "x", 2), pair + pair);
        QCOMPARE(exportutil::cutToCodePoints("abc", 5), QString("abc"));
    }
};

QTEST_MAIN(TestExport)
#include "tst_export.moc"
