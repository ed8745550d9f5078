// What the document formats make of a page, read back with each format's own reader
// (python-docx, openpyxl, Python's html.parser).

#include "db/ExportPage.h"
#include "export/HocrExportHandler.h"
#include "export/XlsxExportHandler.h"

#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QUrl>
#include <QtTest>

#include <memory>

namespace {

// One paragraph as the engine finds it: its lines, and whether it is an item of a list.
struct Para
{
    QStringList lines;
    bool listItem = false;
};

// A recognised text band whose lines carry what the engine says of them: their paragraph,
// baseline and size. Letters are `height` pixels high; lines start at `top`, 1.5 heights apart.
std::unique_ptr<TesseractBlockResult> engineBlock(const QList<Para> &paras, int top, int height = 30)
{
    auto b = std::make_unique<TesseractBlockResult>();
    int y = top;
    for (const Para &p : paras) {
        b->paras.push_back(TesseractParagraph{p.listItem});
        for (const QString &text : p.lines) {
            TesseractLine line;
            line.para = int(b->paras.size()) - 1;
            line.left = 100;
            line.top = y;
            int x = 100;
            for (const QString &w : text.split(' ', Qt::SkipEmptyParts)) {
                TesseractWord word;
                word.text = w.toStdString();
                word.left = x;
                word.top = y;
                word.right = x + height / 2 * int(w.size());
                word.bottom = y + height;
                word.conf = 95;
                word.line = int(b->lines.size());
                b->words.push_back(word);
                x = word.right + height / 3;
            }
            line.right = x;
            line.bottom = y + height;
            // A baseline three quarters down the line, rising 4 pixels over its length.
            line.baseX0 = 100;
            line.baseY0 = y + height * 3 / 4;
            line.baseX1 = x;
            line.baseY1 = line.baseY0 - 4;
            line.rowHeight = height * 0.7f;
            line.ascenders = height * 0.2f;
            line.descenders = -height * 0.25f;
            b->lines.push_back(line);
            y += height * 3 / 2;
        }
    }
    return b;
}

// A page whose text is the mark-up of its results (`html` empty) or `html`.
ExportPage pageOf(TesseractResultSet set, const QString &html = QString(), const QString &mainlang = "eng",
                  const QStringList &otherlangs = {})
{
    ExportPage p;
    p.recognised = true;
    p.htmlResult = html.isEmpty() ? QString::fromStdString(tesseract_resultset_html(set, 5, nullptr)) : html;
    p.mainlang = mainlang;
    p.otherlangs = otherlangs;
    p.results = std::make_shared<const TesseractResultSet>(std::move(set));
    return p;
}

QJsonDocument readWith(const QString &script, const QStringList &args)
{
    QProcess p;
    p.start("/usr/bin/python3", QStringList{QString(qgetenv("LEXIRO_SOURCE_DIR")) + "/tests/export/" + script} + args);
    p.waitForFinished(60000);
    if (p.exitCode() != 0)
        qWarning("%s: %s", qPrintable(script), p.readAllStandardError().constData());
    return QJsonDocument::fromJson(p.readAllStandardOutput());
}

// Writes `pages` with `h` into `path`; the handler's error text, empty on success.
QString write(AbsExportHandler &h, const QString &path, const QVector<ExportPage> &pages,
              const QString &title = "Quarterly report")
{
    h.title = title;
    h.init(path);
    for (int i = 0; i < pages.size() && !h.hasErr; ++i)
        h.handle(pages[i], i);
    if (!h.hasErr)
        h.close();
    return h.hasErr ? h.lastErr : QString();
}

QStringList strings(const QJsonValue &v)
{
    QStringList out;
    for (const QJsonValue &s : v.toArray())
        out << (s.isNull() ? QString("<null>") : s.toString());
    return out;
}

} // namespace

Q_DECLARE_METATYPE(QList<Para>)
Q_DECLARE_METATYPE(QList<QList<Para>>)

class TestExportDocuments : public QObject
{
    Q_OBJECT

    QTemporaryDir m_tmp;
    int m_file = 0;

    QString path(const QString &suffix) { return m_tmp.filePath(QString("out%1.%2").arg(++m_file).arg(suffix)); }

    // A white 300-dpi picture of `size` at `file`, as hOCR pages need one.
    static bool picture(const QString &file, QSize size = QSize(1200, 900))
    {
        QImage img(size, QImage::Format_Grayscale8);
        img.fill(255);
        img.setDotsPerMeterX(11811);
        img.setDotsPerMeterY(11811);
        return img.save(file);
    }

private slots:
    void initTestCase() { QVERIFY(m_tmp.isValid()); }

    // ---- numbers in spreadsheets ----

    void xlsxNumbers_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QVariant>("value"); // a double for a number, else the text kept
        QTest::addColumn<QString>("numFormat");
        QTest::addRow("thousands_and_decimals") << "1,234.56" << QVariant(1234.56) << "#,##0.00";
        QTest::addRow("thousands") << "1,234,567" << QVariant(1234567.0) << "#,##0";
        QTest::addRow("percent") << "45%" << QVariant(0.45) << "0%";
        QTest::addRow("percent_with_decimals") << "12.5%" << QVariant(0.125) << "0.0%";
        QTest::addRow("trailing_zero_kept") << "4.50" << QVariant(4.5) << "0.00";
        QTest::addRow("accounting_negative") << "(12.00)" << QVariant(-12.0) << "0.00;(0.00)";
        QTest::addRow("minus") << "-12" << QVariant(-12.0) << "";
        QTest::addRow("integer") << "1234" << QVariant(1234.0) << "";
        QTest::addRow("zero_point") << "0.5" << QVariant(0.5) << "0.0";
        QTest::addRow("leading_zeros_stay_text") << "007" << QVariant("007") << "";
        QTest::addRow("date_stays_text") << "2024-01-02" << QVariant("2024-01-02") << "";
        QTest::addRow("decimal_comma_stays_text") << "1,23" << QVariant("1,23") << "";
        QTest::addRow("two_points_stay_text") << "12.3.4" << QVariant("12.3.4") << "";
        QTest::addRow("unclosed_parenthesis") << "(12" << QVariant("(12") << "";
        QTest::addRow("minus_and_parentheses") << "-(12)" << QVariant("-(12)") << "";
        QTest::addRow("sixteen_digits_stay_text") << "1234567890123456" << QVariant("1234567890123456") << "";
        QTest::addRow("code_with_letters") << "A-1234" << QVariant("A-1234") << "";
    }

    void xlsxNumbers()
    {
        QFETCH(QString, text);
        QFETCH(QVariant, value);
        QFETCH(QString, numFormat);
        ExportPage page = pageOf(TesseractResultSet(), "<div>x</div>");
        page.fields = {{text, 100}};
        XlsxExportHandler h;
        const QString file = path("xlsx");
        QCOMPARE(write(h, file, {page}), QString());
        const QJsonObject sheet = readWith("read_xlsx.py", {file}).array()[0].toObject();
        const QJsonValue cell = sheet["rows"].toArray()[0].toArray()[0];
        if (value.type() == QVariant::String) {
            QCOMPARE(cell.toString(), value.toString());
        } else {
            QVERIFY2(cell.isDouble(), qPrintable(cell.toString()));
            QVERIFY2(qFuzzyCompare(cell.toDouble(), value.toDouble()), qPrintable(QString::number(cell.toDouble())));
        }
        QCOMPARE(sheet["number_formats"].toObject()["A1"].toString(), numFormat);
    }

    // An invoice table: its amounts sum in the spreadsheet, merged text sits at the top.
    void xlsxInvoiceTable()
    {
        const QString html =
            "<div><table>"
            "<tr><td rowspan=\"3\">Office supplies<br/>order 007</td><td>Paper</td><td>1,234.50</td></tr>"
            "<tr><td>Toner</td><td>843.60</td></tr>"
            "<tr><td>Discount</td><td>(78.10)</td></tr>"
            "<tr><td colspan=\"2\">Total</td><td>2,000.00</td></tr>"
            "</table></div>";
        XlsxExportHandler h;
        const QString file = path("xlsx");
        QCOMPARE(write(h, file, {pageOf(TesseractResultSet(), html)}), QString());
        const QJsonArray sheets = readWith("read_xlsx.py", {file}).array();
        QCOMPARE(sheets.size(), 2);
        const QJsonObject grid = sheets[1].toObject();
        const QJsonArray rows = grid["rows"].toArray();
        double sum = 0;
        for (int r = 0; r < 3; ++r)
            sum += rows[r].toArray()[2].toDouble();
        QVERIFY(qFuzzyCompare(sum, 2000.0));
        QVERIFY(qFuzzyCompare(rows[3].toArray()[2].toDouble(), 2000.0));
        QCOMPARE(rows[0].toArray()[0].toString(), QString("Office supplies\norder 007"));
        QCOMPARE(grid["number_formats"].toObject()["C3"].toString(), QString("0.00;(0.00)"));
        QCOMPARE(grid["merged"].toArray(), QJsonArray({"A1:A3", "A4:B4"}));
        const QJsonObject vertical = grid["vertical"].toObject();
        QCOMPARE(vertical["A1"].toString(), QString("top"));
        QCOMPARE(vertical["A4"].toString(), QString("top"));
    }

    // ---- hOCR ----

    void hocrStructure_data()
    {
        QTest::addColumn<QString>("shown");    // the picture the words lie on
        QTest::addColumn<QString>("added");    // the file the person added
        QTest::addColumn<QString>("image");    // what the page names
        QTest::addColumn<int>("ppageno");
        QTest::addRow("third_page_of_a_pdf") << "scan.pdf-page3.png" << "scan.pdf" << "scan.pdf" << 2;
        QTest::addRow("straightened_copy_of_a_photo") << "project/turned.png" << "photo.png" << "photo.png" << 0;
    }

    void hocrStructure()
    {
        QFETCH(QString, shown);
        QFETCH(QString, added);
        QFETCH(QString, image);
        QFETCH(int, ppageno);
        const QString dir = m_tmp.filePath(QString("hocr_%1").arg(QTest::currentDataTag()));
        QVERIFY(QDir().mkpath(dir + "/project"));
        QVERIFY(picture(dir + "/" + shown));
        TesseractResultSet set;
        set.add(engineBlock({{{"A paragraph on", "two lines"}}, {{"One line"}}, {{"\u2022 an item", "\u2022 another", "\u2022 a third"}, true}},
                            100, 30));
        set.add(engineBlock({{{"Another block"}}}, 600, 30));
        ExportPage page = pageOf(std::move(set), QString(), "fra");
        page.viewSrc = QUrl::fromLocalFile(dir + "/" + shown).toString();
        page.src = added.endsWith(".pdf") ? page.viewSrc : QUrl::fromLocalFile(dir + "/" + added).toString();
        page.orgSrc = QUrl::fromLocalFile(dir + "/" + added).toString();
        page.recognisedSize = QSize(1200, 900); // the words' pixels are the picture's

        HocrExportHandler h;
        const QString file = path("hocr");
        QCOMPARE(write(h, file, {page}), QString());
        const QJsonObject p = readWith("read_hocr.py", {file}).object()["pages"].toArray()[0].toObject();
        QCOMPARE(p["image"].toString(), dir + "/" + image);
        QCOMPARE(p["ppageno"].toInt(), ppageno);
        QCOMPARE(p["scan_res"].toArray(), QJsonArray({300, 300}));
        QCOMPARE(p["lang"].toString(), QString("fr"));
        QCOMPARE(p["careas"].toInt(), 2);
        QCOMPARE(p["pars"].toInt(), 4);
        QCOMPARE(p["par_lines"].toArray(), QJsonArray({2, 1, 3, 1}));
        QCOMPARE(strings(p["par_langs"]), QStringList({"fr", "fr", "fr", "fr"}));
        const QJsonArray baselines = p["baselines"].toArray();
        const QJsonArray sizes = p["x_sizes"].toArray();
        QCOMPARE(baselines.size(), 7);
        for (int i = 0; i < baselines.size(); ++i) {
            // Rising (negative slope), 3/4 down a 30-pixel line box: about 7 pixels above its
            // bottom at the left edge.
            const QJsonArray b = baselines[i].toArray();
            QCOMPARE(b.size(), 2);
            QVERIFY2(b[0].toDouble() < 0 && b[0].toDouble() > -0.05, qPrintable(QString::number(b[0].toDouble())));
            QVERIFY2(std::abs(b[1].toDouble() - -8) <= 1, qPrintable(QString::number(b[1].toDouble())));
            QVERIFY(std::abs(sizes[i].toDouble() - 21) < 0.01);
        }
    }

};

QTEST_MAIN(TestExportDocuments)
#include "tst_export_documents.moc"
