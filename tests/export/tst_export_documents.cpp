// What the document formats make of a page, read back with each format's own reader
// (python-docx, openpyxl, Python's html.parser): paragraphs and headings as the recognition
// found them, languages, document properties, numbers in spreadsheets, hOCR's structure, and
// table columns.

#include "app/prodinfo.h"
#include "document/ExportPage.h"
#include "document/page_edit.h"
#include "document/page_results.h"
#include "export/DocxExportHandler.h"
#include "export/HocrExportHandler.h"
#include "export/TextExportHandlers.h"
#include "export/XlsxExportHandler.h"
#include "export/page_flow.h"
#include "ocr/tesseract_ocr.h"
#include "platform/tdataqrc.h"
#include "tests/common/docgen.h"
#include "tests/common/pagegen.h"

#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QProcess>
#include <QUrl>
#include <QtTest>

#include <memory>

namespace {

// One paragraph as the engine finds it: its lines, and whether it is an item of a list.
struct Para
{
    // Texts of the lines in reading order. Runs of blanks matter, because engineBlock turns each
    // extra one into distance between word boxes.
    QStringList lines;
    // Copied into the engine's paragraph record by engineBlock. The paragraph's lines are
    // otherwise built in the same way, so this flag is all that marks a list item.
    bool listItem = false;
};

// A recognised text band whose lines carry what the engine says of them: their paragraph,
// baseline and size. Letters are `height` pixels high; lines start at `top`, 1.5 heights apart.
std::unique_ptr<TesseractBlockResult> engineBlock(const QList<Para> &paras, int top,
                                                  int height = 30)
{
    // The caller owns the block and either adds it to a result set or moves its contents into a
    // table cell. With the default height of 30 and `top` 100, lines begin at y = 100, 145, 190
    // and so on. A new paragraph adds no extra gap, so only the paragraph index separates two
    // paragraphs.
    auto b = std::make_unique<TesseractBlockResult>();
    int y = top;
    for (const Para &p : paras) {
        b->paras.push_back(TesseractParagraph{p.listItem});
        for (const QString &text : p.lines) {
            TesseractLine line;
            // The paragraph has just been appended, so its index is the size less one. Lines refer
            // to paragraphs by index, and words refer to lines the same way.
            line.para = int(b->paras.size()) - 1;
            line.left = 100;
            line.top = y;
            // Blanks beyond the one between two words move what follows right by a blank's
            // width each: an indented or centred line, a label and its amount far apart.
            int x = 100;
            // split() yields an empty piece for each surplus blank. Six leading blanks give six
            // empty pieces, which at height 30 move the first word from x = 100 to 100 + 6 * 15 =
            // 190.
            for (const QString &w : text.split(' ')) {
                if (w.isEmpty()) {
                    x += height / 2;
                    continue;
                }
                TesseractWord word;
                // The text is stored as UTF-8, while the box width below counts QString
                // characters. A bullet is therefore one letter wide, although it takes three
                // bytes.
                word.text = w.toStdString();
                word.left = x;
                word.top = y;
                // A letter is half a height wide and a gap a third of it. At height 30, "Jane Doe"
                // gives boxes from 100 to 160 and from 170 to 215.
                word.right = x + height / 2 * int(w.size());
                word.bottom = y + height;
                word.conf = 95;
                // The line is appended only after its words are done, so the current size of
                // `lines` is the index it will get. Appending it earlier would make this off by
                // one.
                word.line = int(b->lines.size());
                b->words.push_back(word);
                x = word.right + height / 3;
            }
            // `x` already includes the gap after the last word, so the line reaches height / 3
            // past that word's box. For "Jane Doe" at height 30 the right edge is 225, not 215.
            line.right = x;
            line.bottom = y + height;
            // A baseline three quarters down the line, rising 4 pixels over its length.
            line.baseX0 = 100;
            // The division is whole: at height 30 the baseline starts 22 pixels below the top,
            // which is 8 above the bottom of the line. hocrStructure checks for that -8.
            line.baseY0 = y + height * 3 / 4;
            line.baseX1 = x;
            line.baseY1 = line.baseY0 - 4;
            // For height 30 the row height is 21, the letter size that hocrStructure expects in
            // hOCR. The heading rows of paragraphs_data change `height`, and with it this value
            // and the word boxes.
            line.rowHeight = height * 0.7f;
            line.ascenders = height * 0.2f;
            line.descenders = -height * 0.25f;
            b->lines.push_back(line);
            y += height * 3 / 2;
        }
    }
    return b;
}

// A page read into `set`, its text then edited in files mode into `html` (when given).
ExportPage pageOf(TesseractResultSet set, const QString &html = QString(),
                  const QString &mainlang = "eng", const QStringList &otherlangs = {})
{
    // The set is taken by value and ends with this call, so what a test exports afterwards comes
    // from the page document. The source paths in the record stay unset, and tests whose format
    // needs a picture fill them in themselves.
    ExportPage p;
    p.record.state = doc::PageState::Done;
    p.record.options.mainlang = mainlang;
    p.record.options.otherlangs = otherlangs;
    // The document is built from the results first and then edited, because the edited mark-up is
    // applied on top of a document that already holds the engine's lines and paragraphs. With an
    // empty set and some mark-up, as in xlsxInvoiceTable, the mark-up alone supplies the content.
    doc::PageDocument d = doc::fromResults(set);
    if (!html.isEmpty())
        doc::applyText(d, doc::readMarkup(html));
    // The page shares its document as const. A test that needs to change it copies it, edits the
    // copy and puts a new pointer in place, as hocrStructure does.
    p.document = std::make_shared<const doc::PageDocument>(std::move(d));
    return p;
}

// Runs a reader script from the source tree, found through an environment variable, and parses
// what it prints as JSON. A script that fails is only reported as a warning. Output that is not
// JSON gives a null document, whose lookups yield empty objects and strings, so the failure shows
// up in the caller's comparisons.
QJsonDocument readWith(const QString &script, const QStringList &args)
{
    QProcess p;
    p.start("/usr/bin/python3",
            QStringList{QString(qgetenv("LEXIRO_SOURCE_DIR")) + "/tests/export/" + script} + args);
    // Up to a minute is allowed for the interpreter to start, load its libraries and read the
    // file.
    p.waitForFinished(60000);
    if (p.exitCode() != 0)
        qWarning("%s: %s", qPrintable(script), p.readAllStandardError().constData());
    return QJsonDocument::fromJson(p.readAllStandardOutput());
}

// Writes `pages` with `h` into `path`; the handler's error text, empty on success.
QString write(AbsExportHandler &h, const QString &path, const QVector<ExportPage> &pages,
              const QString &title = "Quarterly report")
{
    // The title has to be set before init(), so that it is known however early the handler writes
    // its document properties.
    h.title = title;
    platform::Result<void> r = h.init(path);
    // The loop ends at the first page that fails, and close() then is not called. The text
    // returned is thus the error of the first step that went wrong, not one that followed from it.
    for (int i = 0; i < pages.size() && r; ++i)
        r = h.handle(pages[i], i);
    if (r)
        r = h.close();
    return r ? QString() : QString::fromStdString(r.error().text);
}

// A JSON null becomes "<null>", so a list can tell a value that is absent from one that is an
// empty string. A value that is not an array gives an empty list.
QStringList strings(const QJsonValue &v)
{
    QStringList out;
    for (const QJsonValue &s : v.toArray())
        out << (s.isNull() ? QString("<null>") : s.toString());
    return out;
}

} // namespace

// Test columns travel through QVariant, which needs these types declared as metatypes. The
// declarations have to stand at file scope, outside the unnamed namespace and before the first
// addColumn() or QFETCH that uses them.
Q_DECLARE_METATYPE(QList<Para>)
Q_DECLARE_METATYPE(QList<QList<Para>>)

class TestExportDocuments : public QObject
{
    Q_OBJECT

    QTemporaryDir m_tmp;
    // Shared by all tests of the class and counted up by path(), so that two outputs of one run do
    // not get the same name.
    int m_file = 0;

    // Gives a new name on each call, such as out1.docx and then out2.html. Callers must keep the
    // result in a variable, since calling again for the same file would name another one.
    QString path(const QString &suffix)
    {
        return m_tmp.filePath(QString("out%1.%2").arg(++m_file).arg(suffix));
    }

    // A white 300-dpi picture of `size` at `file`, as hOCR pages need one.
    static bool picture(const QString &file, QSize size = QSize(1200, 900))
    {
        QImage img(size, QImage::Format_Grayscale8);
        img.fill(255);
        // PNG stores dots per metre: 11811 * 0.0254 = 299.9994, which hocrStructure expects to be
        // read back as 300.
        img.setDotsPerMeterX(11811);
        img.setDotsPerMeterY(11811);
        return img.save(file);
    }

private slots:
    // Qt Test runs this first and skips the tests when it fails, so they can rely on the temporary
    // directory.
    void initTestCase() { QVERIFY(m_tmp.isValid()); }

    // ---- paragraphs and headings ----

    void paragraphs_data()
    {
        // `html`: empty for the mark-up of the results; "+line" adds a typed line to it,
        // "word" changes a word, anything else is the page text as is. Expected DOCX
        // paragraphs and their styles, and HTML blocks ("tag:text"); "\n" is a line break
        // inside a paragraph.
        QTest::addColumn<QList<QList<Para>>>("blocks");
        // One letter height per block, in the same order as `blocks`. The two lists must be
        // equally long, as paragraphs() indexes both with one counter.
        QTest::addColumn<QList<int>>("heights");
        QTest::addColumn<QString>("html");
        QTest::addColumn<QStringList>("docx");
        QTest::addColumn<QStringList>("styles");
        QTest::addColumn<QStringList>("htmlBlocks");

        // Five lines in one block, shared by several rows. Their expected texts repeat it word for
        // word, so a change here has to be made in those rows as well.
        const QList<Para> prose{
            {{"Lexiro reads scanned pages and", "gives their text back as", "paragraphs."}},
            {{"A second paragraph follows", "on two lines."}}};
        // Lines of one paragraph are joined with a single blank, and the paragraph boundary alone
        // starts a new one.
        QTest::addRow("prose_paragraphs_reflow")
            << QList<QList<Para>>{prose} << QList<int>{30} << ""
            << QStringList{"Lexiro reads scanned pages and gives their text back as paragraphs.",
                           "A second paragraph follows on two lines."}
            << QStringList{"Normal", "Normal"}
            << QStringList{"p:Lexiro reads scanned pages and gives their text back as paragraphs.",
                           "p:A second paragraph follows on two lines."};
        // A hyphen after a letter joins the next line without a blank and is itself kept, giving
        // "clergy-men". After a digit the blank stays, giving "10- 12".
        QTest::addRow("hyphen_after_letter_joins")
            << QList<QList<Para>>{{{{"Most of the clergy-", "men met on pages 10-",
                                     "12 of the record."}}}}
            << QList<int>{30} << ""
            << QStringList{"Most of the clergy-men met on pages 10- 12 of the record."}
            << QStringList{"Normal"}
            << QStringList{"p:Most of the clergy-men met on pages 10- 12 of the record."};
        // A line in a list item breaks only where the next line starts with a bullet. "signed by
        // both parties" has none and flows on, while "the fee of 20 euros" has one and keeps its
        // break, though both lie inside a single engine paragraph.
        QTest::addRow("list_items_keep_their_lines")
            << QList<QList<Para>>{{{{"Bring the following:"}},
                                   {{"\u2022 two copies of the form", "signed by both parties"},
                                    true},
                                   {{"\u2022 a photo", "\u2022 the fee of 20 euros"}, true}}}
            << QList<int>{30} << ""
            << QStringList{"Bring the following:",
                           "\u2022 two copies of the form signed by both parties",
                           "\u2022 a photo\n\u2022 the fee of 20 euros"}
            << QStringList{"Normal", "Normal", "Normal"}
            << QStringList{"p:Bring the following:",
                           "p:\u2022 two copies of the form signed by both parties",
                           "p:\u2022 a photo\n\u2022 the fee of 20 euros"};
        // The same three lines as in the next row, but each in a paragraph of its own. Here they
        // become three paragraphs, there one paragraph with line breaks.
        QTest::addRow("address_lines_in_their_own_paragraphs")
            << QList<QList<Para>>{{{{"Jane Doe"}}, {{"12 Rue des Lilas"}}, {{"75001 Paris"}}}}
            << QList<int>{30} << "" << QStringList{"Jane Doe", "12 Rue des Lilas", "75001 Paris"}
            << QStringList{"Normal", "Normal", "Normal"}
            << QStringList{"p:Jane Doe", "p:12 Rue des Lilas", "p:75001 Paris"};
        // The engine puts lines in one paragraph that the page breaks on purpose.
        QTest::addRow("short_lines_keep_their_breaks")
            << QList<QList<Para>>{{{{"Jane Doe", "12 Rue des Lilas", "75001 Paris"}}}}
            << QList<int>{30} << "" << QStringList{"Jane Doe\n12 Rue des Lilas\n75001 Paris"}
            << QStringList{"Normal"} << QStringList{"p:Jane Doe\n12 Rue des Lilas\n75001 Paris"};
        // Thirty blanks between two words leave 29 empty pieces, so "RM" moves right by 29 * 15 =
        // 435 pixels. It is that distance between boxes, not blanks in the text, that marks the
        // columns, and the output has a single blank there.
        QTest::addRow("lines_with_columns_keep_their_breaks")
            << QList<QList<Para>>{{{{"Sub Total of the goods sold today" + QString(30, ' ') +
                                         "RM 68.87",
                                     "Service charge added to the bill" + QString(30, ' ') +
                                         "RM 0.00"}}}}
            << QList<int>{30} << ""
            << QStringList{"Sub Total of the goods sold today RM 68.87\nService charge added to "
                           "the bill RM 0.00"}
            << QStringList{"Normal"}
            << QStringList{"p:Sub Total of the goods sold today RM 68.87\nService charge added to "
                           "the bill RM 0.00"};
        // The second line starts at x = 190 instead of 100. The indent keeps the break, but the
        // blanks themselves do not reach the output.
        QTest::addRow("indented_line_keeps_its_break")
            << QList<QList<Para>>{{{{"The annual meeting of the society",
                                     "      was held in the town hall"}}}}
            << QList<int>{30} << ""
            << QStringList{"The annual meeting of the society\nwas held in the town hall"}
            << QStringList{"Normal"}
            << QStringList{"p:The annual meeting of the society\nwas held in the town hall"};
        // Changing a word in the mark-up must not lose the paragraphs known from the engine: both
        // still reflow, with only that word different.
        QTest::addRow("corrected_word_keeps_paragraphs")
            << QList<QList<Para>>{prose} << QList<int>{30} << "word"
            << QStringList{"Lexiro reads printed pages and gives their text back as paragraphs.",
                           "A second paragraph follows on two lines."}
            << QStringList{"Normal", "Normal"}
            << QStringList{"p:Lexiro reads printed pages and gives their text back as paragraphs.",
                           "p:A second paragraph follows on two lines."};
        // A line the person added keeps its own break; the engine's paragraphs still reflow.
        QTest::addRow("typed_line_keeps_its_break")
            << QList<QList<Para>>{prose} << QList<int>{30} << "+line"
            << QStringList{"Lexiro reads scanned pages and gives their text back as paragraphs.",
                           "A second paragraph follows on two lines.\nA line somebody typed"}
            << QStringList{"Normal", "Normal"}
            << QStringList{"p:Lexiro reads scanned pages and gives their text back as paragraphs.",
                           "p:A second paragraph follows on two lines.\nA line somebody typed"};
        // Letters 64 pixels high against 30, a row height of 44.8 against 21, are enough for a
        // heading. Word gets "Heading 1" where HTML gets h2. The last block has the body's size
        // and stays a normal paragraph.
        QTest::addRow("larger_letters_make_a_heading")
            << QList<QList<Para>>{{{{"Annual report"}}},
                                  prose,
                                  {{{"Summary of the year", "in numbers."}}}}
            << QList<int>{64, 30, 30} << ""
            << QStringList{"Annual report",
                           "Lexiro reads scanned pages and gives their text back as paragraphs.",
                           "A second paragraph follows on two lines.",
                           "Summary of the year in numbers."}
            << QStringList{"Heading 1", "Normal", "Normal", "Normal"}
            << QStringList{"h2:Annual report",
                           "p:Lexiro reads scanned pages and gives their text back as paragraphs.",
                           "p:A second paragraph follows on two lines.",
                           "p:Summary of the year in numbers."};
        // The counterpart of the row above: 40 pixels against 30 is a third larger and still body
        // text. Together the two rows hold the limit between these ratios.
        QTest::addRow("slightly_larger_letters_are_body_text")
            << QList<QList<Para>>{{{{"Annual report"}}}, prose} << QList<int>{40, 30} << ""
            << QStringList{"Annual report",
                           "Lexiro reads scanned pages and gives their text back as paragraphs.",
                           "A second paragraph follows on two lines."}
            << QStringList{"Normal", "Normal", "Normal"}
            << QStringList{"p:Annual report",
                           "p:Lexiro reads scanned pages and gives their text back as paragraphs.",
                           "p:A second paragraph follows on two lines."};
    }

    // Each row runs the whole path: engine blocks, mark-up, the edit, the page document, then both
    // a DOCX and an HTML file, which must agree on the paragraphs.
    void paragraphs()
    {
        QFETCH(QList<QList<Para>>, blocks);
        QFETCH(QList<int>, heights);
        QFETCH(QString, html);
        QFETCH(QStringList, docx);
        QFETCH(QStringList, styles);
        QFETCH(QStringList, htmlBlocks);
        TesseractResultSet set;
        int top = 100;
        for (int i = 0; i < blocks.size(); ++i) {
            set.add(engineBlock(blocks[i], top, heights[i]));
            // Blocks start 400 pixels apart. The tallest here has five lines of 45 pixels, 225 in
            // all, so blocks do not overlap.
            top += 400;
        }
        // The mark-up has to be made before `set` is moved into pageOf. It is passed on for rows
        // without an edit too, so these also check that applying a page's own mark-up leaves its
        // paragraphs as they were.
        QString text = QString::fromStdString(tesseract_resultset_html(set, 5, nullptr));
        if (html == "word")
            text.replace("scanned", "printed");
        else if (html == "+line")
            text.replace("lines.</div>", "lines.<br/>A line somebody typed</div>");
        // replace() does nothing when it finds no match. Without this check a change in the
        // mark-up's form, such as a different line ending, would leave the two edit rows testing
        // an unedited page.
        QVERIFY(text.contains(html == "word" ? "printed" : html == "+line" ? "typed" : ""));
        const ExportPage page = pageOf(std::move(set), text);

        DocxExportHandler d;
        const QString docxFile = path("docx");
        QCOMPARE(write(d, docxFile, {page}), QString());
        const QJsonObject doc = readWith("read_docx.py", {docxFile}).object();
        // Separates a file the reader could not open from one with the wrong paragraphs, which
        // would otherwise both show as a failed comparison of lists.
        QVERIFY2(!doc.isEmpty(), "python-docx could not read the file");
        QCOMPARE(strings(doc["paragraphs"]), docx);
        QCOMPARE(strings(doc["styles"]), styles);

        HtmlExportHandler h;
        const QString htmlFile = path("html");
        QCOMPARE(write(h, htmlFile, {page}), QString());
        const QJsonObject htmlDoc = readWith("read_html.py", {htmlFile}).object();
        QVERIFY2(!htmlDoc.isEmpty(), "html.parser could not read the file");
        QStringList got;
        // The reader gives each block as a pair of tag and text, joined here into the "tag:text"
        // form of the expected column.
        for (const QJsonValue &b : htmlDoc["blocks"].toArray())
            got << b.toArray()[0].toString() + ":" + b.toArray()[1].toString();
        QCOMPARE(got, htmlBlocks);
        // html.parser accepts tags that are never closed, so the blocks can match even when the
        // mark-up is unbalanced. The script's list of such tags catches that.
        QCOMPARE(htmlDoc["unclosed"].toArray().size(), 0);
    }

    // A page recognised by the engine, start to end: a title in large letters and two
    // paragraphs of prose, each with an indented first line, become a heading and two
    // paragraphs in Word.
    void recognisedPageReadsAsParagraphs()
    {
        const QString eng = platform::tdataSourcePath(":/eng.traineddata");
        QVERIFY2(!eng.isEmpty(), "English language data is needed");
        // The texts come as lines, so that they can be drawn one by one here and joined with
        // blanks for the comparison below.
        const QStringList first = pagegen::prose(70, 60, 3), second = pagegen::prose(50, 60, 4);
        QImage img(2480, 1600, QImage::Format_RGB32);
        img.fill(Qt::white);
        // The resolution agrees with the font sizes below, which are converted from points at 300
        // dots per inch.
        img.setDotsPerMeterX(11811);
        img.setDotsPerMeterY(11811);
        {
            // The painter lives in this inner block so that it has finished with the picture
            // before the picture is saved.
            QPainter p(&img);
            p.setRenderHint(QPainter::TextAntialiasing, true);
            p.setPen(Qt::black);
            QFont font("Liberation Serif");
            font.setHintingPreference(QFont::PreferNoHinting);
            // The size is set in pixels, which makes it independent of the screen's resolution: 28
            // points are 28 * 300 / 72 = 116 pixels, and the body's 11 points are 45. The title is
            // thus about two and a half times as large, well beyond the larger of the heading rows
            // above.
            font.setPixelSize(28 * 300 / 72);
            font.setBold(true);
            p.setFont(font);
            int y = 300 + QFontMetrics(font).ascent();
            p.drawText(300, y, "Annual Report");
            font.setPixelSize(11 * 300 / 72);
            font.setBold(false);
            // The painter keeps its own copy of the font, so changes to `font` take effect only
            // when it is set again.
            p.setFont(font);
            // Lines are a fifth further apart than the font's height. Paragraphs get half a step
            // more, a gap that the engine can see in addition to the indent.
            const int step = QFontMetrics(font).height() * 6 / 5;
            y += step * 2;
            for (const QStringList *para : {&first, &second}) {
                for (int i = 0; i < para->size(); ++i) {
                    p.drawText(i == 0 ? 420 : 300, y, para->at(i)); // the first line indented
                    y += step;
                }
                y += step / 2;
            }
        }
        const QString file = m_tmp.filePath("prose.png");
        QVERIFY(img.save(file));
        std::string err;
        // The engine is given the directory of the language data, not the file, hence
        // absolutePath() of the path found above. A set that comes back empty means failure, and
        // `err` then goes into the test's message.
        TesseractResultSet set =
            tesseract_img2html(QFile::encodeName(QFileInfo(eng).absolutePath()).constData(), "eng",
                               QFile::encodeName(file).constData(), &err);
        QVERIFY2(!set.empty(), err.c_str());
        ExportPage page = pageOf(std::move(set));
        page.record.src = page.record.orgSrc = QUrl::fromLocalFile(file).toString();

        DocxExportHandler d;
        const QString docx = path("docx");
        QCOMPARE(write(d, docx, {page}), QString());
        const QJsonObject doc = readWith("read_docx.py", {docx}).object();
        const QStringList paras = strings(doc["paragraphs"]);
        // This comparison leaves the test when it fails, which protects the three indexed reads of
        // `paras` below.
        QCOMPARE(paras.size(), 3);
        QCOMPARE(strings(doc["styles"]), QStringList({"Heading 1", "Normal", "Normal"}));
        // The title may have a higher error rate than the paragraphs, because in so short a text a
        // single misread letter already weighs heavily.
        QVERIFY2(pagegen::charErrorRate("Annual Report", paras[0]) <= 10, qPrintable(paras[0]));
        QVERIFY2(pagegen::charErrorRate(first.join(' '), paras[1]) <= 2, qPrintable(paras[1]));
        QVERIFY2(pagegen::charErrorRate(second.join(' '), paras[2]) <= 2, qPrintable(paras[2]));
    }

    // Table cells hold the engine's paragraphs of their text too.
    void tableCellParagraphs()
    {
        auto table = std::make_unique<TesseractTableResult>();
        // Boundaries, not widths: three x values enclose two columns and two y values enclose one
        // row. The number of cells added below has to match.
        table->colXs = {0, 600, 1200};
        table->rowYs = {0, 200};
        table->rows.emplace_back();
        TesseractTableTd described, listed;
        // The contents are moved out of a temporary block, which is freed at the end of the
        // statement. Both cells are filled before they are moved into the row, after which the
        // local names must not be used.
        described.block =
            std::move(*engineBlock({{{"Office supplies for", "the second quarter"}}}, 10));
        listed.block = std::move(*engineBlock({{{"Paper"}}, {{"Toner"}}}, 10));
        table->rows.back().push_back(std::move(described));
        table->rows.back().push_back(std::move(listed));
        TesseractResultSet set;
        set.add(std::move(table));
        const ExportPage page = pageOf(std::move(set));

        DocxExportHandler d;
        const QString docx = path("docx");
        QCOMPARE(write(d, docx, {page}), QString());
        const QJsonArray row = readWith("read_docx.py", {docx})["tables"]
                                   .toArray()[0]
                                   .toObject()["rows"]
                                   .toArray()[0]
                                   .toArray();
        // Two lines in one paragraph flow together, while "Paper" and "Toner" are paragraphs of
        // their own. Since the reader gives a line feed between them in either case, the number of
        // paragraphs is compared as well.
        QCOMPARE(row[0].toObject()["text"].toString(),
                 QString("Office supplies for the second quarter"));
        QCOMPARE(row[0].toObject()["paras"].toInt(), 1);
        QCOMPARE(row[1].toObject()["text"].toString(), QString("Paper\nToner"));
        QCOMPARE(row[1].toObject()["paras"].toInt(), 2);

        HtmlExportHandler h;
        const QString html = path("html");
        QCOMPARE(write(h, html, {page}), QString());
        const QJsonArray cells = readWith("read_html.py", {html})["cells"].toArray();
        QCOMPARE(cells[0].toObject()["text"].toString(),
                 QString("Office supplies for the second quarter"));
        QCOMPARE(cells[1].toObject()["text"].toString(), QString("Paper\nToner"));
    }

    // Pages recognised by earlier versions have no paragraphs: their lines stay lines.
    void resultsWithoutParagraphs()
    {
        // Only words are filled in, with neither lines nor paragraphs. Their boxes, at y = 100 to
        // 130, 150 to 180 and 200 to 230, are all that tells three lines apart.
        auto block = std::make_unique<TesseractBlockResult>();
        for (int l = 0; l < 3; ++l) {
            TesseractWord w;
            w.text = QString("line%1").arg(l).toStdString();
            w.left = 100;
            w.top = 100 + 50 * l;
            w.right = 200;
            w.bottom = w.top + 30;
            block->words.push_back(w);
        }
        TesseractResultSet set;
        set.add(std::move(block));
        const ExportPage page = pageOf(std::move(set));
        const auto flow = exportutil::pageFlow(page);
        // The sizes are compared first because a failed QCOMPARE returns at once, so that the
        // elements are read only when they exist.
        QCOMPARE(int(flow.size()), 1);
        QCOMPARE(int(flow[0].paras.size()), 3);
        // The three paragraphs here are made from lines. The flag records that the engine did not
        // find them, which distinguishes them from recognised ones.
        QVERIFY(!flow[0].paras[0].recognised);
        DocxExportHandler d;
        const QString file = path("docx");
        QCOMPARE(write(d, file, {page}), QString());
        QCOMPARE(strings(readWith("read_docx.py", {file})["paragraphs"]),
                 QStringList({"line0", "line1", "line2"}));
    }

    // ---- languages ----

    void languages_data()
    {
        QTest::addColumn<QString>("mainlang");
        QTest::addColumn<QStringList>("otherlangs");
        // The one tag expected as the language in Word's core properties, in the HTML root and in
        // hOCR.
        QTest::addColumn<QString>("tag");
        QTest::addColumn<QString>("docxLang"); // w:lang as val/eastAsia/bidi
        QTest::addRow("english") << "eng" << QStringList() << "en"
                                 << "en//";
        QTest::addRow("french") << "fra" << QStringList() << "fr"
                                << "fr//";
        // With several languages the main one gives the tag, and the others do not appear in it.
        QTest::addRow("german_with_english") << "deu" << QStringList{"eng"} << "de"
                                             << "de//";
        // Chinese fills the East Asian slot besides the first one, and Arabic the slot for
        // right-to-left text. The other languages leave both of these empty.
        QTest::addRow("chinese_simplified") << "chi_sim" << QStringList() << "zh-Hans"
                                            << "zh-Hans/zh-Hans/";
        QTest::addRow("arabic") << "ara" << QStringList() << "ar"
                                << "ar//ar";
        // "osd" names data for orientation and script, not a language, so the tag comes from the
        // next language in the list.
        QTest::addRow("orientation_only_then_french") << "osd" << QStringList{"fra"} << "fr"
                                                      << "fr//";
        QTest::addRow("no_language") << "" << QStringList() << ""
                                     << "";
    }

    // One page is written in three formats, since each has its own place for the language and all
    // have to agree.
    void languages()
    {
        QFETCH(QString, mainlang);
        QFETCH(QStringList, otherlangs);
        QFETCH(QString, tag);
        QFETCH(QString, docxLang);
        TesseractResultSet set;
        set.add(engineBlock({{{"Le texte de la page", "sur deux lignes."}}}, 100));
        ExportPage page = pageOf(std::move(set), QString(), mainlang, otherlangs);
        // The local name hides the member function of the same name, which is why the call below
        // goes through `this`. The row's tag in the file name gives each row a picture of its own.
        const QString picture = m_tmp.filePath(QString("lang_%1.png").arg(QTest::currentDataTag()));
        QVERIFY(this->picture(picture));
        page.record.src = page.record.orgSrc = QUrl::fromLocalFile(picture).toString();

        DocxExportHandler d;
        const QString docxFile = path("docx");
        QCOMPARE(write(d, docxFile, {page}), QString());
        const QJsonObject doc = readWith("read_docx.py", {docxFile}).object();
        // A single entry is expected, so all runs of the page must carry the same language.
        QCOMPARE(strings(doc["run_langs"]), QStringList{docxLang});
        QCOMPARE(doc["core"].toObject()["language"].toString(), tag);

        HtmlExportHandler h;
        const QString htmlFile = path("html");
        QCOMPARE(write(h, htmlFile, {page}), QString());
        const QJsonObject html = readWith("read_html.py", {htmlFile}).object();
        // Where the attribute is missing the reader gives null. It is turned into an empty string
        // to compare with `tag`, whereas the list of paragraph languages below shows null as
        // "<null>".
        QCOMPARE(html["lang"].isNull() ? QString() : html["lang"].toString(), tag);
        QCOMPARE(html["page_langs"].toArray(),
                 QJsonArray({QJsonValue()})); // the page is in the document's language

        HocrExportHandler o;
        const QString hocrFile = path("hocr");
        QCOMPARE(write(o, hocrFile, {page}), QString());
        const QJsonObject hocr =
            readWith("read_hocr.py", {hocrFile}).object()["pages"].toArray()[0].toObject();
        QCOMPARE(hocr["lang"].isNull() ? QString() : hocr["lang"].toString(), tag);
        QCOMPARE(strings(hocr["par_langs"]), QStringList{tag.isEmpty() ? QString("<null>") : tag});
    }

    // A merged file of pages in two languages: the document takes the first page's, the
    // other page says which it is in.
    void mixedLanguages()
    {
        TesseractResultSet a, b;
        a.add(engineBlock({{{"The first page"}}}, 100));
        b.add(engineBlock({{{"Die zweite Seite"}}}, 100));
        const QVector<ExportPage> pages{pageOf(std::move(a), QString(), "eng"),
                                        pageOf(std::move(b), QString(), "deu")};
        HtmlExportHandler h;
        const QString htmlFile = path("html");
        QCOMPARE(write(h, htmlFile, pages), QString());
        const QJsonObject html = readWith("read_html.py", {htmlFile}).object();
        QCOMPARE(html["lang"].toString(), QString("en"));
        // The first page has no language of its own, shown as null, because it shares the
        // document's. Only the page that differs is marked.
        QCOMPARE(html["page_langs"].toArray(), QJsonArray({QJsonValue(), "de"}));
        DocxExportHandler d;
        const QString docxFile = path("docx");
        QCOMPARE(write(d, docxFile, pages), QString());
        // The German entry is expected first although the English page comes first, so this list
        // does not follow the order of the pages.
        QCOMPARE(strings(readWith("read_docx.py", {docxFile})["run_langs"]),
                 QStringList({"de//", "en//"}));
    }

    // ---- document properties ----

    void properties_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addRow("docx") << "docx";
        QTest::addRow("xlsx") << "xlsx";
        QTest::addRow("html") << "html";
        QTest::addRow("hocr") << "hocr";
    }

    // Each format stores title, program and creation time under names of its own. The branches
    // below bring them into three common strings, which are then checked alike.
    void properties()
    {
        QFETCH(QString, format);
        TesseractResultSet set;
        set.add(engineBlock({{{"Some text"}}}, 100));
        ExportPage page = pageOf(std::move(set));
        const QString picture = m_tmp.filePath("props.png");
        QVERIFY(this->picture(picture));
        page.record.src = page.record.orgSrc = QUrl::fromLocalFile(picture).toString();
        // The factories return plain pointers, and the smart pointer takes ownership of the one
        // chosen. A format added to the data needs a branch here, or it would be written as hOCR.
        std::unique_ptr<AbsExportHandler> h(format == "docx"   ? CreateDocxHandler()
                                            : format == "xlsx" ? CreateXlsxHandler()
                                            : format == "html" ? CreateHtmlHandler()
                                                               : CreateHocrHandler());
        const QString file = path(format);
        // Two seconds of slack on either side: the times in the files may be cut to whole seconds
        // and so lie slightly before the moment of writing.
        const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-2);
        // The title contains an ampersand, which has to be escaped in the XML and HTML written and
        // must come back as a single character.
        QCOMPARE(write(*h, file, {page}, "Letters from 1912 & more"), QString());
        // The handler is destroyed before the file is read and before `after` is taken, so
        // whatever it still does at its end lies within the time window.
        h.reset();
        const QDateTime after = QDateTime::currentDateTimeUtc().addSecs(2);

        QString title, creator, created;
        if (format == "docx") {
            const QJsonObject core = readWith("read_docx.py", {file})["core"].toObject();
            title = core["title"].toString();
            creator = core["author"].toString();
            created = core["created"].toString();
            QCOMPARE(readWith("read_docx.py", {file})["app"].toObject()["Application"].toString(),
                     QString(prodinfo::PROD_WRITER));
        } else if (format == "xlsx") {
            const QJsonObject props = readWith("read_xlsx.py", {file, "--properties"}).object();
            title = props["title"].toString();
            creator = props["creator"].toString();
            created = props["created"].toString();
        } else {
            // hOCR is HTML too, so one reader serves both formats. Only the name of the meta entry
            // for the program differs.
            const QJsonObject meta = readWith("read_html.py", {file}).object();
            title = meta["title"].toString();
            const QJsonObject m = meta["meta"].toObject();
            creator = m[format == "html" ? "generator" : "ocr-system"].toString();
            created = m["dcterms.created"].toString();
        }
        QCOMPARE(title, QString("Letters from 1912 & more"));
        // Only the beginning is compared, so that more text may follow the program's name, but the
        // name of the platform must not be part of it.
        QVERIFY2(creator.startsWith(prodinfo::PROD_WRITER) && !creator.contains("for Mac"),
                 qPrintable(creator));
        QDateTime when = QDateTime::fromString(created, Qt::ISODate);
        // Without a zone, Qt reads the time as local. Changing the time specification keeps the
        // clock reading and only says that it is UTC, so 12:00 stays 12:00. A conversion would
        // shift it by the machine's offset and fall outside the window.
        if (when.timeSpec() == Qt::LocalTime && !created.endsWith('Z') && !created.contains('+'))
            when.setTimeSpec(Qt::UTC); // the readers give UTC times without a zone
        QVERIFY2(when.isValid() && when >= before && when <= after, qPrintable(created));
    }

    // ---- numbers in spreadsheets ----

    void xlsxNumbers_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QVariant>("value"); // a double for a number, else the text kept
        // The format keeps the look of the source: separators, the number of decimals and the
        // percent sign. It is empty where the cell needs none, as for plain integers and for text.
        QTest::addColumn<QString>("numFormat");
        QTest::addRow("thousands_and_decimals") << "1,234.56" << QVariant(1234.56) << "#,##0.00";
        QTest::addRow("thousands") << "1,234,567" << QVariant(1234567.0) << "#,##0";
        QTest::addRow("percent") << "45%" << QVariant(0.45) << "0%";
        // The value is divided by 100 and its one decimal is kept in the format, so 0.125 is shown
        // as 12.5% again.
        QTest::addRow("percent_with_decimals") << "12.5%" << QVariant(0.125) << "0.0%";
        QTest::addRow("trailing_zero_kept") << "4.50" << QVariant(4.5) << "0.00";
        // Parentheses mean a negative amount. The second section of the format applies to negative
        // values and shows them in parentheses again, without a minus sign.
        QTest::addRow("accounting_negative") << "(12.00)" << QVariant(-12.0) << "0.00;(0.00)";
        QTest::addRow("minus") << "-12" << QVariant(-12.0) << "";
        QTest::addRow("integer") << "1234" << QVariant(1234.0) << "";
        QTest::addRow("zero_point") << "0.5" << QVariant(0.5) << "0.0";
        // As a number this would be 7, and the zeros of a code or an order number would be lost.
        QTest::addRow("leading_zeros_stay_text") << "007" << QVariant("007") << "";
        QTest::addRow("date_stays_text") << "2024-01-02" << QVariant("2024-01-02") << "";
        // A comma separates thousands only with three digits after it. Here there are two, so
        // reading the text as 123 would change its meaning.
        QTest::addRow("decimal_comma_stays_text") << "1,23" << QVariant("1,23") << "";
        QTest::addRow("two_points_stay_text") << "12.3.4" << QVariant("12.3.4") << "";
        QTest::addRow("unclosed_parenthesis") << "(12" << QVariant("(12") << "";
        QTest::addRow("minus_and_parentheses") << "-(12)" << QVariant("-(12)") << "";
        // Spreadsheets keep about 15 significant digits, so a longer number would be rounded. As
        // text it keeps all its digits.
        QTest::addRow("sixteen_digits_stay_text")
            << "1234567890123456" << QVariant("1234567890123456") << "";
        QTest::addRow("code_with_letters") << "A-1234" << QVariant("A-1234") << "";
    }

    void xlsxNumbers()
    {
        QFETCH(QString, text);
        QFETCH(QVariant, value);
        QFETCH(QString, numFormat);
        ExportPage page = pageOf(TesseractResultSet());
        // Replaces the empty document made by pageOf with one that holds a single field. The
        // field's text is therefore expected in the first cell of the first sheet.
        page.document = docgen::fieldsDocument({{text, 100}});
        XlsxExportHandler h;
        const QString file = path("xlsx");
        QCOMPARE(write(h, file, {page}), QString());
        const QJsonObject sheet = readWith("read_xlsx.py", {file}).array()[0].toObject();
        const QJsonValue cell = sheet["rows"].toArray()[0].toArray()[0];
        // The type of the expected value decides what is tested: a QVariant made from a string
        // literal holds a QString, while the numbers are doubles. A numeric text left as text
        // fails the isDouble() check below.
        if (value.type() == QVariant::String) {
            QCOMPARE(cell.toString(), value.toString());
        } else {
            QVERIFY2(cell.isDouble(), qPrintable(cell.toString()));
            // The comparison is relative and does not work against zero. A row that expects 0
            // would need another check.
            QVERIFY2(qFuzzyCompare(cell.toDouble(), value.toDouble()),
                     qPrintable(QString::number(cell.toDouble())));
        }
        // The reader's map is looked up by cell name, and a cell missing from it gives an empty
        // string, which is what rows without a format expect.
        QCOMPARE(sheet["number_formats"].toObject()["A1"].toString(), numFormat);
    }

    // An invoice table: its amounts sum in the spreadsheet, merged text sits at the top.
    void xlsxInvoiceTable()
    {
        // The page has no recognition results, so the table comes from the mark-up alone. The
        // amounts add up: 1234.50 + 843.60 - 78.10 = 2000.00.
        const QString html = "<div><table>"
                             "<tr><td rowspan=\"3\">Office supplies<br/>order "
                             "007</td><td>Paper</td><td>1,234.50</td></tr>"
                             "<tr><td>Toner</td><td>843.60</td></tr>"
                             "<tr><td>Discount</td><td>(78.10)</td></tr>"
                             "<tr><td colspan=\"2\">Total</td><td>2,000.00</td></tr>"
                             "</table></div>";
        XlsxExportHandler h;
        const QString file = path("xlsx");
        QCOMPARE(write(h, file, {pageOf(TesseractResultSet(), html)}), QString());
        const QJsonArray sheets = readWith("read_xlsx.py", {file}).array();
        // The table has a sheet of its own, the second one, which is why the checks below read
        // index 1.
        QCOMPARE(sheets.size(), 2);
        const QJsonObject grid = sheets[1].toObject();
        const QJsonArray rows = grid["rows"].toArray();
        double sum = 0;
        // Adds column C of the first three rows. An amount stored as text would count as 0 here,
        // so the sum proves that all three are numbers and that the discount is negative.
        for (int r = 0; r < 3; ++r)
            sum += rows[r].toArray()[2].toDouble();
        QVERIFY(qFuzzyCompare(sum, 2000.0));
        QVERIFY(qFuzzyCompare(rows[3].toArray()[2].toDouble(), 2000.0));
        QCOMPARE(rows[0].toArray()[0].toString(), QString("Office supplies\norder 007"));
        QCOMPARE(grid["number_formats"].toObject()["C3"].toString(), QString("0.00;(0.00)"));
        // Row span 3 in the first row gives A1:A3, and column span 2 in the fourth gives A4:B4.
        QCOMPARE(grid["merged"].toArray(), QJsonArray({"A1:A3", "A4:B4"}));
        const QJsonObject vertical = grid["vertical"].toObject();
        QCOMPARE(vertical["A1"].toString(), QString("top"));
        QCOMPARE(vertical["A4"].toString(), QString("top"));
    }

    // ---- hOCR ----

    void hocrStructure_data()
    {
        QTest::addColumn<QString>("shown"); // the picture the words lie on
        QTest::addColumn<QString>("added"); // the file the person added
        QTest::addColumn<QString>("image"); // what the page names
        // Counts from 0, so the third page of the PDF is 2. A photo is the only page of its file
        // and gets 0.
        QTest::addColumn<int>("ppageno");
        QTest::addRow("third_page_of_a_pdf") << "scan.pdf-page3.png"
                                             << "scan.pdf"
                                             << "scan.pdf" << 2;
        QTest::addRow("straightened_copy_of_a_photo") << "project/turned.png"
                                                      << "photo.png"
                                                      << "photo.png" << 0;
    }

    void hocrStructure()
    {
        QFETCH(QString, shown);
        QFETCH(QString, added);
        QFETCH(QString, image);
        QFETCH(int, ppageno);
        const QString dir = m_tmp.filePath(QString("hocr_%1").arg(QTest::currentDataTag()));
        // Creates the row's own directory and the "project" directory inside it in one call. The
        // picture of the second row lies in the latter.
        QVERIFY(QDir().mkpath(dir + "/project"));
        // Only the picture that is shown is created. The file the person added exists just as a
        // name in the record, yet it is the one the page has to name.
        QVERIFY(picture(dir + "/" + shown));
        TesseractResultSet set;
        // The numbers checked below follow from these blocks: two areas, four paragraphs with 2,
        // 1, 3 and 1 lines, seven lines in all. The first block ends at y = 355, clear of the
        // second at 600.
        set.add(engineBlock({{{"A paragraph on", "two lines"}},
                             {{"One line"}},
                             {{"\u2022 an item", "\u2022 another", "\u2022 a third"}, true}},
                            100, 30));
        set.add(engineBlock({{{"Another block"}}}, 600, 30));
        ExportPage page = pageOf(std::move(set), QString(), "fra");
        page.record.viewSrc = QUrl::fromLocalFile(dir + "/" + shown).toString();
        // For a PDF the source is the picture of the page itself, as a PDF is no picture. For a
        // photo it is the photo, while the view shows the straightened copy.
        page.record.src = added.endsWith(".pdf")
                              ? page.record.viewSrc
                              : QUrl::fromLocalFile(dir + "/" + added).toString();
        page.record.orgSrc = QUrl::fromLocalFile(dir + "/" + added).toString();
        // The document is shared as const, so it is copied, given its size and put back as a new
        // one.
        doc::PageDocument sized = *page.document;
        sized.imageSize = {1200, 900}; // the words' pixels are the picture's
        page.document = std::make_shared<const doc::PageDocument>(sized);

        HocrExportHandler h;
        const QString file = path("hocr");
        QCOMPARE(write(h, file, {page}), QString());
        const QJsonObject p =
            readWith("read_hocr.py", {file}).object()["pages"].toArray()[0].toObject();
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
            // In engineBlock's numbers the steepest line is "One line": it runs from 100 to 225
            // and rises 4 pixels, a slope of -4 / 125 = -0.032.
            QVERIFY2(b[0].toDouble() < 0 && b[0].toDouble() > -0.05,
                     qPrintable(QString::number(b[0].toDouble())));
            // The baseline starts at y + 22 and the box ends at y + 30, so the offset from the
            // bottom is -8. One pixel of rounding is allowed.
            QVERIFY2(std::abs(b[1].toDouble() - -8) <= 1,
                     qPrintable(QString::number(b[1].toDouble())));
            // The letter size is the engine's row height, 30 * 0.7 = 21, and not the 30 pixels of
            // the box. It is compared with a tolerance because it was computed in floating point.
            QVERIFY(std::abs(sizes[i].toDouble() - 21) < 0.01);
        }
    }

    // ---- table columns ----

    void tableLayout_data()
    {
        QTest::addColumn<QList<int>>("pcts");
        QTest::addColumn<QStringList>("row"); // one row of cells
        QTest::addColumn<QList<int>>("widths");
        // The letter size the table needs, in half points, so 14 means 7 pt. It is 0 where the
        // table fits without smaller letters.
        QTest::addColumn<int>("halfPoints");
        // Shares of the text width of 9026 with fractions cut off: 20 % is 1805.2 and 30 % is
        // 2707.8, giving 1805 and 2707.
        QTest::addRow("proportions_kept") << QList<int>{20, 30, 50} << QStringList{"a", "b", "c"}
                                          << QList<int>{1805, 2707, 4513} << 0;
        // "843.60" needs 6 * 120 + 216; the room comes from the others in proportion to theirs.
        QTest::addRow("narrow_number_column_widened")
            << QList<int>{5, 5, 90} << QStringList{"1", "843.60", "Description"}
            << QList<int>{443, 936, 7647} << 0;
        QTest::addRow("no_grid_equal_shares")
            << QList<int>{} << QStringList{"x", "y"} << QList<int>{4513, 4513} << 0;
        // Ten amounts of 9 characters need 10 * (216 + 9 * 120) at 11 pt, 10 * (120 + 786) at
        // 8 pt, over the 9026 of the text width: they fit at 7 pt with margins of 50.
        QTest::addRow("many_amounts_smaller_letters")
            << QList<int>{10, 10, 10, 10, 10, 10, 10, 10, 10, 10}
            << QStringList(QVector<QString>(10, "12,345.67").toList())
            << QList<int>{902, 902, 902, 902, 902, 902, 902, 902, 902, 902} << 14;
    }

    void tableLayout()
    {
        QFETCH(QList<int>, pcts);
        QFETCH(QStringList, row);
        QFETCH(QList<int>, widths);
        QFETCH(int, halfPoints);
        // One row of cells, its column boundaries in the shares `pcts`.
        doc::PageDocument d = *docgen::document({}, {row});
        // A reference into the local copy `d`, so the boundaries set below belong to this row of
        // the test alone.
        doc::Table &t = d.regions.back().table;
        t.colXs.clear();
        if (!pcts.isEmpty()) {
            // Running sums give the boundaries: shares of 20, 30 and 50 become 0, 200, 500 and
            // 1000. Without shares the list stays empty, which stands for a table without a grid.
            int x = 0;
            t.colXs.push_back(x);
            for (int p : pcts)
                t.colXs.push_back(x += p * 10);
        }
        QCOMPARE(int(t.columnPercents().size()), pcts.size());
        // In the widened row the shares are 451, 451 and 8123, and the middle column lacks 936 -
        // 451 = 485. The others give according to what they have beyond their own need: 451 - 336
        // = 115 and 8123 - 1536 = 6587. They lose 8 and 476, leaving 443 and 7647, and the total
        // stays 9026.
        const DocxExportHandler::TableLayout layout = DocxExportHandler::tableLayout(t);
        QCOMPARE(QList<int>(layout.widths.begin(), layout.widths.end()), widths);
        QCOMPARE(layout.halfPoints, halfPoints);
    }

    // A ruled table of many narrow columns: no number is broken in Word.
    void docxNumbersNotBroken()
    {
        auto table = std::make_unique<TesseractTableResult>();
        table->rowYs = {0, 50, 100};
        // Fifteen boundaries for 14 columns. The last is moved out to 2600, so the column of
        // remarks is 1300 wide, half the table, and the others are 100 each. In proportion, an
        // amount's column would get only about 347 of the text width's 9026.
        for (int c = 0; c <= 14; ++c)
            table->colXs.push_back(c * 100 + (c == 14 ? 1200 : 0));
        for (int r = 0; r < 2; ++r) {
            table->rows.emplace_back();
            for (int c = 0; c < 14; ++c) {
                TesseractTableTd td;
                TesseractWord w;
                // The longest words are "1,843.60" with 8 characters and "Remarks" with 7. The
                // check of the widths below uses these lengths, so they must be changed together.
                w.text = c == 13 ? "Remarks" : (r == 0 ? "Qty" : "1,843.60");
                w.left = c * 100 + 5;
                w.top = r * 50 + 5;
                w.right = w.left + 80;
                w.bottom = w.top + 30;
                td.block.words.push_back(w);
                table->rows.back().push_back(std::move(td));
            }
        }
        TesseractResultSet set;
        set.add(std::move(table));
        DocxExportHandler d;
        const QString file = path("docx");
        QCOMPARE(write(d, file, {pageOf(std::move(set))}), QString());
        const QJsonObject written =
            readWith("read_docx.py", {file})["tables"].toArray()[0].toObject();
        const QJsonArray grid = written["grid"].toArray();
        QCOMPARE(grid.size(), 14);
        // Smaller letters and margins, so that the table fits the text width ...
        const QJsonArray sizes = written["sizes"].toArray();
        // One size for the whole table: cells do not shrink one by one.
        QCOMPARE(sizes.size(), 1);
        const int halfPoints = sizes[0].toInt();
        const int margin = written["cell_margin"].toInt();
        // At 22 half points, 11 pt, the columns would need 13 * (8 * 120 + 216) + 7 * 120 + 216 =
        // 16344, far more than the text width. The letters must therefore be smaller, but not
        // below 6 pt.
        QVERIFY2(halfPoints >= 12 && halfPoints < 22, qPrintable(QString::number(halfPoints)));
        int total = 0;
        for (int c = 0; c < 14; ++c) {
            // ... and every column holds its longest word at that size.
            const int chars = c == 13 ? 7 : 8;
            // A character takes 120 units at 22 half points and less in proportion below that. At
            // 14, an amount needs 8 * 120 * 14 / 22 = 611, rounded up, plus the margin on both
            // sides.
            const int needed = 2 * margin + int(std::ceil(chars * 120 * halfPoints / 22.0));
            QVERIFY2(
                grid[c].toInt() >= needed,
                qPrintable(QString("column %1: %2 < %3").arg(c).arg(grid[c].toInt()).arg(needed)));
            total += grid[c].toInt();
        }
        // Checked together with the minimum of each column: widening the columns alone would meet
        // that one but push the table past the text width.
        QVERIFY2(total <= DocxExportHandler::kTextWidth, qPrintable(QString::number(total)));
    }
};

// Creates the application object before the tests run, which drawing text with QFont and QPainter
// needs. The generated moc file is included after it because the class with Q_OBJECT is defined in
// a source file, not a header.
QTEST_MAIN(TestExportDocuments)
#include "tst_export_documents.moc"
