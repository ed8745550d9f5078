// The page document: made from results, shown as fields and text, edited through both, stored.
#include "document/page_codec.h"
#include "document/page_edit.h"
#include "document/page_fields.h"
#include "document/page_record.h"
#include "document/page_results.h"
#include "document/page_text.h"
#include "document/text_align.h"

#include <QRandomGenerator>
#include <QtTest>

using namespace doc;

namespace {

// A line of -1 puts the word on no engine line. Otherwise line is an index into the lines of the
// block that the word is added to.
TesseractWord tw(const char *text, int left, int top, int right, int bottom, float conf = 95,
                 int line = -1)
{
    TesseractWord w;
    w.text = text;
    w.left = left;
    w.top = top;
    w.right = right;
    w.bottom = bottom;
    w.conf = conf;
    w.line = line;
    return w;
}

// Two lines of an invoice: "ANOUNI 12.50  DUE" and "TOTAL 99", each line one engine line of
// paragraph 0; the gap before "DUE" is wide (a field of its own at spacing 3).
std::unique_ptr<TesseractBlockResult> invoiceBlock()
{
    auto b = std::make_unique<TesseractBlockResult>();
    // The gaps on the first line are 10 pixels before "12.50" and 250 before "DUE". The
    // confidences 61 and 88 are the lowest of their fields, and the field tests rely on them.
    b->words = {tw("ANOUNI", 10, 10, 90, 30, 61, 0), tw("12.50", 100, 10, 150, 30, 97, 0),
                tw("DUE", 400, 10, 450, 30, 93, 0), tw("TOTAL", 10, 50, 80, 70, 96, 1),
                tw("99", 90, 50, 110, 70, 88, 1)};
    TesseractLine l0;
    l0.left = 10, l0.top = 10, l0.right = 450, l0.bottom = 30, l0.baseY0 = l0.baseY1 = 28;
    l0.baseX1 = 450, l0.rowHeight = 20;
    // The second line starts as a copy of the first, so it shares its left edge, row height and
    // paragraph. What the next line does not set stays as in l0.
    TesseractLine l1 = l0;
    l1.top = 50, l1.bottom = 70, l1.baseY0 = l1.baseY1 = 68, l1.right = 110;
    b->lines = {l0, l1};
    b->paras = {TesseractParagraph()};
    return b;
}

// A 2 x 2 table whose first cell spans both rows.
std::unique_ptr<TesseractTableResult> smallTable()
{
    auto t = std::make_unique<TesseractTableResult>();
    t->rowYs = {100, 140, 180};
    t->colXs = {0, 100, 400};
    TesseractTableTd a;
    // This cell also fills column 0 of the second row, which is why that row lists one cell. Its
    // "789117-W" is at row 1, column 1, although it is the first entry in its row.
    a.rowspan = 2;
    a.width = 100;
    a.block.words = {tw("Item", 10, 110, 60, 130)};
    TesseractTableTd b;
    b.width = 300;
    b.block.words = {tw("DEDAF", 110, 110, 190, 130, 70)};
    TesseractTableTd c;
    c.width = 300;
    c.block.words = {tw("789117-W", 110, 150, 230, 170, 80)};
    t->rows = {{a, b}, {c}};
    return t;
}

// At spacing 3 this page gives six fields in this order: "ANOUNI 12.50", "DUE", "TOTAL 99",
// "Item", "DEDAF", "789117-W". Tests below address fields by these positions, so a word added here
// shifts them.
TesseractResultSet invoicePage()
{
    TesseractResultSet set;
    set.add(invoiceBlock());
    set.add(smallTable());
    return set;
}

// A page of random words on random lines, some without the engine's lines: the document must
// give the same fields and mark-up as the results it came from.
TesseractResultSet randomPage(quint32 seed)
{
    // The seed is the row's number, so a failing row can be run again with the same page.
    QRandomGenerator rng(seed);
    TesseractResultSet set;
    const int blocks = rng.bounded(1, 4);
    for (int b = 0; b < blocks; ++b) {
        auto block = std::make_unique<TesseractBlockResult>();
        // About half of the blocks carry engine lines. The others give their words line -1 and no
        // lines, so that the lines have to be found from the boxes.
        const bool known = rng.bounded(2) == 0;
        // Blocks start 400 apart. Five lines of at most 29 pixels with gaps of at most 19 take
        // 240, so blocks never overlap vertically.
        int y = 20 + b * 400;
        const int lines = rng.bounded(1, 6);
        for (int l = 0; l < lines; ++l) {
            int x = rng.bounded(5, 40);
            const int h = rng.bounded(12, 30);
            for (int w = 0, n = rng.bounded(1, 7); w < n; ++w) {
                const int width = rng.bounded(10, 80);
                // Base 36 mixes digits and small letters: 99999 becomes "255r". The text holds no
                // spaces, so one word stays one word when the text is split again.
                const QByteArray text = QByteArray::number(rng.bounded(100000), 36);
                block->words.push_back(tw(text.constData(), x, y, x + width, y + h,
                                          float(rng.bounded(50, 100)), known ? l : -1));
                // Gaps run from 2 to 119 pixels, so that some words join into a field and others
                // start a new one.
                x += width + rng.bounded(2, 120);
            }
            if (known) {
                TesseractLine line;
                // Two lines share a paragraph: five lines get 0, 0, 1, 1, 2. Boxes and baselines
                // stay at their defaults here.
                line.para = l / 2;
                block->lines.push_back(line);
            }
            y += h + rng.bounded(4, 20);
        }
        // Rounds up so that the last paragraph index exists: five lines need (5 + 1) / 2 = 3
        // paragraphs.
        if (known)
            block->paras.resize(size_t((lines + 1) / 2));
        set.add(std::move(block));
    }
    return set;
}

// The reference for fieldTexts: the fields worked out from the results themselves, without the
// page document.
QStringList oldFields(const TesseractResultSet &set, int spacing)
{
    std::vector<TesseractField> out;
    tesseract_resultset_fields(set, out, spacing);
    QStringList texts;
    for (const TesseractField &f : out)
        texts << QString::fromStdString(f.text());
    return texts;
}

// Texts of the document's fields in their order. The same spacing has to go to oldFields for the
// two lists to be comparable.
QStringList fieldTexts(const PageDocument &d, int spacing)
{
    QStringList out;
    for (const Field &f : fields(d, spacing))
        out << f.text;
    return out;
}

// Gives the first word with this exact text in the document's own order, or null. The walk cannot
// be stopped from the callback, hence the test of found. The pointer points into d, so look the
// word up again after an edit.
const Word *wordNamed(const PageDocument &d, const QString &text)
{
    const Word *found = nullptr;
    d.forEachWord([&](const Word &w) {
        if (!found && w.text == text)
            found = &w;
    });
    return found;
}

// Puts all the lines into one edited block, which suits the tests that load the invoice block
// alone as a single region.
EditedText textOf(const QStringList &lines)
{
    EditedText t;
    EditedBlock b;
    b.lines = lines;
    t.blocks.push_back(b);
    return t;
}

} // namespace

// The tests run the document through its whole life: made from results, shown as fields, mark-up
// and plain text, changed through list mode or files mode, then stored and read back. Edits report
// whether they changed anything, and the edits counter rises by one for each that did. Many checks
// rest on that pair.
class TestPageDocument : public QObject
{
    Q_OBJECT

private slots:
    // Made from results, the document shows the fields and the page mark-up the results give:
    // list mode and files mode see what they saw before the document existed.
    void viewsMatchTheResults_data()
    {
        // Seed 0 stands for the fixed invoice page, other seeds for a random one.
        QTest::addColumn<quint32>("seed");
        QTest::addColumn<int>("spacing");
        QTest::addRow("invoice_spacing_3") << 0u << 3;
        QTest::addRow("invoice_spacing_0") << 0u << 0;
        // The spacing follows the seed through 0 to 5, so the forty pages also cover narrow and
        // wide field gaps.
        for (quint32 seed = 1; seed <= 40; ++seed)
            QTest::addRow("random_%u", seed) << seed << int(seed % 6);
    }
    void viewsMatchTheResults()
    {
        QFETCH(quint32, seed);
        QFETCH(int, spacing);
        const TesseractResultSet set = seed == 0 ? invoicePage() : randomPage(seed);
        const PageDocument d = fromResults(set);
        // Both sides start from the same set: one goes through the document, the other straight
        // through the results' own functions.
        QCOMPARE(fieldTexts(d, spacing), oldFields(set, spacing));
        QCOMPARE(pageHtml(d), QString::fromStdString(tesseract_resultset_html(set, 5, nullptr)));
        // And back: the results of the document read as the document again.
        const PageDocument again = fromResults(toResults(d));
        // toResults may lay the results out differently from the set at the start. What has to
        // hold is that the fields and the mark-up come out the same again.
        QCOMPARE(fieldTexts(again, spacing), fieldTexts(d, spacing));
        QCOMPARE(pageHtml(again), pageHtml(d));
    }

    void fieldConfidenceIsTheLowest()
    {
        const PageDocument d = fromResults(invoicePage());
        const std::vector<Field> f = fields(d, 3);
        QCOMPARE(f.size(), size_t(6));
        QCOMPARE(f[0].text, QStringLiteral("ANOUNI 12.50"));
        // The lower of 61 and 97. The field "TOTAL 99" likewise takes 88, not 96.
        QCOMPARE(f[0].conf, 61);
        QCOMPARE(f[1].text, QStringLiteral("DUE"));
        QCOMPARE(f[2].conf, 88);
        QCOMPARE(f[4].text, QStringLiteral("DEDAF"));
        QCOMPARE(f[5].text, QStringLiteral("789117-W"));
    }

    // A files-mode edit: each row a correction and where its words end up.
    void textEdits_data()
    {
        QTest::addColumn<QStringList>("lines");
        // Example: "NI:67,90,1,0," asks for a word "NI" from x 67 to 90, corrected and not typed.
        // The last entry names the word in the page before the edit whose id it must keep. Left
        // empty, it asks for a new id.
        QTest::addColumn<QStringList>("words"); // word: left,right,corrected,typed,sameId
        QTest::addRow("word_corrected_keeps_box_and_identity")
            << QStringList{"AMOUNT 12.50 DUE", "TOTAL 99"}
            << QStringList{"AMOUNT:10,90,1,0,ANOUNI", "12.50:100,150,0,0,12.50"};
        // The box from 10 to 90 is shared out over the seven characters of "ANOU NI", the space
        // included. "ANOU" ends at 10 + 80 * 4 / 7 = 55 and "NI" starts at 10 + 80 * 5 / 7 = 67.
        // The first part keeps the old id and the second gets a new one.
        QTest::addRow("word_split_shares_the_box")
            << QStringList{"ANOU NI 12.50 DUE", "TOTAL 99"}
            << QStringList{"ANOU:10,55,1,0,ANOUNI", "NI:67,90,1,0,"};
        // The joined word covers both boxes, 10 to 150, and goes on under the id of the first
        // word.
        QTest::addRow("words_joined_merge_boxes") << QStringList{"ANOUNI12.50 DUE", "TOTAL 99"}
                                                  << QStringList{"ANOUNI12.50:10,150,1,0,ANOUNI"};
        // Nothing on the page matches the new word, so its box is empty and it counts as both
        // corrected and typed. "DUE" after it keeps its own place and id.
        QTest::addRow("word_inserted_has_no_place")
            << QStringList{"ANOUNI 12.50 EUR DUE", "TOTAL 99"}
            << QStringList{"EUR:0,0,1,1,", "DUE:400,450,0,0,DUE"};
        QTest::addRow("word_removed")
            << QStringList{"ANOUNI DUE", "TOTAL 99"} << QStringList{"DUE:400,450,0,0,DUE"};
    }
    void textEdits()
    {
        QFETCH(QStringList, lines);
        QFETCH(QStringList, words);
        TesseractResultSet set;
        set.add(invoiceBlock());
        const PageDocument before = fromResults(set);
        PageDocument d = before;
        // The whole text is handed over, not a single change. applyText has to find by itself
        // which words stayed, so that their boxes and ids survive.
        QVERIFY(applyText(d, textOf(lines)));
        QCOMPARE(d.edits, 1);
        QCOMPARE(editedText(d).blocks.at(0).lines, lines);
        for (const QString &spec : words) {
            const QString text = spec.section(':', 0, 0);
            const QStringList v = spec.section(':', 1).split(',');
            const Word *w = wordNamed(d, text);
            QVERIFY2(w, qPrintable(text));
            QCOMPARE(w->box.left, v[0].toInt());
            QCOMPARE(w->box.right, v[1].toInt());
            QCOMPARE(w->corrected(), v[2] == "1");
            QCOMPARE(w->typed(), v[3] == "1");
            // New ids start at the old nextId, so they cannot clash with the id of a word that was
            // there before.
            if (!v[4].isEmpty())
                QCOMPARE(w->id, wordNamed(before, v[4])->id);
            else
                QVERIFY(w->id >= before.nextId);
        }
        // Nothing changed the second time.
        QVERIFY(!applyText(d, textOf(lines)));
        QCOMPARE(d.edits, 1);
    }

    // Lines broken and joined by the person: the words stay in their region and paragraph; a
    // line broken off another is marked as the person's.
    void linesBrokenAndJoined()
    {
        TesseractResultSet set;
        set.add(invoiceBlock());
        PageDocument d = fromResults(set);
        QVERIFY(applyText(d, textOf({"ANOUNI 12.50", "DUE", "TOTAL 99"})));
        // These pointers point into d. They are used up before the next applyText, which may
        // rebuild the lines, and the lines are then asked for again.
        const std::vector<const Line *> lines = d.regions.at(0).text.lines();
        QCOMPARE(lines.size(), size_t(3));
        QVERIFY(!lines[0]->byHand);
        // The line with "DUE" is new and so the person's. The lines before and after it still
        // begin where an engine line began, and stay the engine's.
        QVERIFY(lines[1]->byHand);
        QCOMPARE(lines[1]->words.at(0).box.left, 400); // DUE kept its place
        QVERIFY(!lines[2]->byHand);
        QCOMPARE(d.regions.at(0).text.paras.size(), size_t(1));

        // The join runs across both engine lines. All five words must survive it in one line.
        QVERIFY(applyText(d, textOf({"ANOUNI 12.50 DUE TOTAL 99"})));
        QCOMPARE(d.regions.at(0).text.lines().size(), size_t(1));
        QCOMPARE(d.wordCount(), 5);
    }

    // Text typed where nothing was read: one region, its lines one paragraph of the person's,
    // and a table made in the editor a table of the document.
    void typedIntoAnEmptyPage()
    {
        PageDocument d;
        // The document has no regions at all, so there is nothing to align with: the div, the
        // table and the paragraph each become a region, in that order.
        QVERIFY(applyText(d, readMarkup("<div>first line<br/>second line</div>"
                                        "<table><tr><td>a</td><td>b</td></tr></table>"
                                        "<p>after the table</p>")));
        QCOMPARE(d.regions.size(), size_t(3));
        QCOMPARE(d.regions[0].text.paras.size(), size_t(1));
        QCOMPARE(d.regions[0].text.lines().size(), size_t(2));
        // The paragraph is marked as not coming from the engine, which tells typed text from
        // recognised text.
        QVERIFY(!d.regions[0].text.paras[0].engine);
        QVERIFY(d.regions[1].isTable());
        QCOMPARE(d.regions[1].table.startingAt(0, 1)->content.lines().at(0)->text(),
                 QStringLiteral("b"));
        QCOMPARE(blockLines(d.regions[2].text), QStringList{"after the table"});
        // Typed words have no place on the page but still need an id. A QVERIFY inside the lambda
        // leaves the lambda alone, so the walk goes on after a failure, which is still recorded.
        d.forEachWord([](const Word &w) { QVERIFY(w.typed() && w.box.empty() && w.id > 0); });
        // Plain text puts a tab between the cells of a row and a line break between lines, rows
        // and regions.
        QCOMPARE(plainText(d), QStringLiteral("first line\nsecond line\na\tb\nafter the table"));
    }

    // The page's own mark-up read back gives its text; an edit in a table cell stays in it.
    void tableCellEditedThroughMarkup()
    {
        PageDocument d = fromResults(invoicePage());
        QString html = pageHtml(d);
        // Mark-up that was written and read back without a change must not count as an edit.
        QVERIFY(!applyText(d, readMarkup(html)));
        html.replace("DEDAF", "DEDAP");
        QVERIFY(applyText(d, readMarkup(html)));
        const Table &t = d.regions.at(1).table;
        QCOMPARE(t.startingAt(0, 1)->content.lines().at(0)->text(), QStringLiteral("DEDAP"));
        QVERIFY(t.startingAt(0, 1)->content.lines().at(0)->words.at(0).corrected());
        QCOMPARE(t.startingAt(0, 1)->content.lines().at(0)->words.at(0).box.left, 110);
        // The column is 1 although this is the only cell listed in its row: "Item" spans down into
        // column 0.
        QCOMPARE(t.startingAt(1, 1)->content.lines().at(0)->text(), QStringLiteral("789117-W"));
        // Fields see it at once.
        QCOMPARE(fieldTexts(d, 3).at(4), QStringLiteral("DEDAP"));
        QVERIFY(!pageHtml(d).contains("DEDAF"));
    }

    // Mark-up of every kind the view has given: the recognition's, earlier versions' with
    // "&nbsp;", and the editor's rich text.
    void markupRead_data()
    {
        QTest::addColumn<QString>("markup");
        QTest::addColumn<QStringList>("lines");
        // Lines from all blocks are put into one list, so these rows check the text and the line
        // breaks but not where one block ends.
        QTest::addRow("own") << "<div>a b<br/>c &amp; d</div><div>e</div>"
                             << QStringList{"a b", "c & d", "e"};
        // A non-breaking space reads as a plain space, and one at the start of a line is dropped.
        // Otherwise "a b" would not match the stored words "a" and "b".
        QTest::addRow("earlier_nbsp")
            << "<div>a&nbsp;b<br/>&nbsp;c</div>" << QStringList{"a b", "c"};
        // A span inside a line must neither split the word nor leave its style in the text.
        QTest::addRow("highlight_span")
            << "<div><span style=\"background-color:#FFFFAB\">x</span> y</div>"
            << QStringList{"x y"};
        // The editor wraps the text in a full HTML page. The style rules in the head must not
        // appear as text, and the empty paragraph gives no line.
        QTest::addRow("editor_rich_text")
            << "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0//EN\" "
               "\"http://www.w3.org/TR/REC-html40/strict.dtd\">\n<html><head><meta "
               "name=\"qrichtext\" content=\"1\" /><style type=\"text/css\">\np, li { "
               "white-space: pre-wrap; }\n</style></head><body style=\" font-family:'Sans';\">\n"
               "<p style=\" margin-top:0px;\">AMOUNT&nbsp;12.50<br />TOTAL 99</p>\n<p "
               "style=\"-qt-paragraph-type:empty;\"><br /></p>\n<p>next</p></body></html>"
            << QStringList{"AMOUNT 12.50", "TOTAL 99", "next"};
        // Unclosed tags still end at the next block. An unknown entity stays as it was typed,
        // while the numeric &#x41; becomes "A".
        QTest::addRow("not_well_formed")
            << "<div>a <b>b</div><p>c<p>d &bogus; &#x41;" << QStringList{"a b", "c", "d &bogus; A"};
    }
    void markupRead()
    {
        QFETCH(QString, markup);
        QFETCH(QStringList, lines);
        QStringList got;
        // The loop runs over a member of the returned temporary. Binding to that data member keeps
        // the whole object alive until the loop ends.
        for (const EditedBlock &b : readMarkup(markup).blocks)
            got << b.lines;
        QCOMPARE(got, lines);
    }

    // List-mode edits: a field corrected keeps its words' places and counts as certain; the
    // text view shows it at once.
    void fieldEdits()
    {
        PageDocument d = fromResults(invoicePage());
        // The arguments after the document are the spacing and the field's index at that spacing.
        // The index means nothing without the spacing that it was counted with.
        QVERIFY(setFieldText(d, 3, 5, "789417-W"));
        QVERIFY(setFieldText(d, 3, 0, "AMOUNT 12.50"));
        const std::vector<Field> f = fields(d, 3);
        QCOMPARE(f[0].text, QStringLiteral("AMOUNT 12.50"));
        // The field had 61 before. Editing it accepts all of its words, also "12.50", whose text
        // did not change: it becomes accepted but not corrected.
        QCOMPARE(f[0].conf, 100);
        QCOMPARE(f[5].text, QStringLiteral("789417-W"));
        QCOMPARE(wordNamed(d, "AMOUNT")->box.left, 10);
        QVERIFY(wordNamed(d, "12.50")->accepted());
        QVERIFY(!wordNamed(d, "12.50")->corrected());
        QVERIFY(pageHtml(d).contains("AMOUNT 12.50"));
        QVERIFY(plainText(d).contains("789417-W"));
        // The same text again and an index past the last field both return false and leave the
        // document alone.
        QVERIFY(!setFieldText(d, 3, 5, "789417-W"));
        QVERIFY(!setFieldText(d, 3, 99, "x"));

        // Later fields move up by one after this, so an index taken before the removal no longer
        // names the same field.
        QVERIFY(removeField(d, 3, 1)); // DUE
        QVERIFY(!plainText(d).contains("DUE"));
        // A typed field has no place on the page and goes last, both in the field list and in the
        // plain text. One of blanks alone is refused.
        QVERIFY(addField(d, "added here"));
        QCOMPARE(fields(d, 3).back().text, QStringLiteral("added here"));
        QVERIFY(plainText(d).endsWith("added here"));
        QVERIFY(!addField(d, "  "));
        // Two corrections, one removal and one addition. The three refused calls did not count.
        QCOMPARE(d.edits, 4);
    }

    void codecRoundTrip()
    {
        PageDocument d = fromResults(invoicePage(), {800, 600});
        d.transform.sourceSize = {1600, 1200};
        // The scaling step halves the page from 1600 x 1200 to 800 x 600, the size given above, so
        // the stored transform has a step in it and not just its sizes.
        d.transform.append(ocr::TransformStep::scale({1600, 1200}, {800, 600}));
        QVERIFY(setFieldText(d, 3, 0, "AMOUNT 12.50"));
        // The correction and the typed word give the document corrected, accepted and typed words,
        // so that these states are compared after the round trip too.
        QVERIFY(addField(d, "typed"));
        const QByteArray bytes = serialize(d);
        const platform::Result<PageDocument> back = deserialize(bytes);
        QVERIFY(back.ok());
        QCOMPARE(back.value(), d);
    }

    // Damaged bytes never read past their end nor give a document; cut anywhere, they fail.
    void damagedBytesRefused()
    {
        const QByteArray bytes = serialize(fromResults(invoicePage(), {800, 600}));
        // Steps of 7 cut at positions inside fields as well as between them, beginning with no
        // bytes at all. A failing row prints the length it was cut to.
        for (int n = 0; n < bytes.size(); n += 7) {
            const platform::Result<PageDocument> r = deserialize(bytes.left(n));
            QVERIFY2(!r.ok(), qPrintable(QString::number(n)));
            QCOMPARE(r.error().code, platform::ErrorCode::ProjectDamaged);
        }
        QByteArray later = bytes;
        later[7] = char(9); // form 9
        // A higher form gets its own error, so that a project from a newer program is not reported
        // as damaged.
        QCOMPARE(deserialize(later).error().code, platform::ErrorCode::ProjectTooNew);
        QByteArray huge = bytes;
        // The count becomes 2147483647, far more regions than the bytes could hold. The reader has
        // to refuse it instead of making room for them. The offset 28 depends on the fields stored
        // before the count, so it must move with them.
        huge.replace(28, 4, QByteArray::fromHex("7fffffff")); // the region count
        QVERIFY(!deserialize(huge).ok());
    }

    void alignment_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        // In "r1/1" the first number counts old words and the second new ones: "r0/1" is an
        // insertion and "r1/0" a removal.
        QTest::addColumn<QString>("runs"); // k = kept, r = replaced: "k2 r1/1 k1"
        QTest::addRow("same") << "a b c"
                              << "a b c"
                              << "k3";
        QTest::addRow("middle_changed") << "a b c"
                                        << "a x c"
                                        << "k1 r1/1 k1";
        QTest::addRow("inserted") << "a c"
                                  << "a b c"
                                  << "k1 r0/1 k1";
        QTest::addRow("removed") << "a b c"
                                 << "a c"
                                 << "k1 r1/0 k1";
        // Kept words stay in order, so the "a" that moved behind "d" is not matched: it is removed
        // at the front and inserted at the end. Between them "c" is replaced by "x".
        QTest::addRow("moved_apart") << "a b c d"
                                     << "b x d a"
                                     << "r1/0 k1 r1/1 k1 r0/1";
        // With no word in common, everything falls into one run, not into a pair for each word.
        QTest::addRow("all_new") << "a b"
                                 << "c d e"
                                 << "r2/3";
    }
    void alignment()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(QString, runs);
        QStringList got;
        for (const AlignRun &r : alignWords(from.split(' '), to.split(' ')))
            got << (r.kept ? QString("k%1").arg(r.oldCount)
                           : QString("r%1/%2").arg(r.oldCount).arg(r.newCount));
        QCOMPARE(got.join(' '), runs);
    }

    void optionsByKey()
    {
        PageOptions o;
        QVERIFY(o.setValue("tables", true));
        QVERIFY(o.setValue("otherlangs", QStringList{"deu", "", "fra"}));
        QVERIFY(!o.setValue("no_such_option", true));
        QCOMPARE(o.value("tables").toBool(), true);
        // "eng" comes first although it was not set here, and the empty entry is left out, so no
        // "++" appears in the joined string.
        QCOMPARE(o.languages(), QStringLiteral("eng+deu+fra"));
        QCOMPARE(PageOptions::fromJson(o.toJson()), o);
        QCOMPARE(PageOptions::switchKeys(), (QStringList{"flatten", "tables", "rotate"}));
        // Keys of a later version are ignored, missing ones keep their defaults.
        const PageOptions later =
            PageOptions::fromJson(QJsonObject{{"tables", true}, {"sharpen", true}});
        // tables comes from the JSON. rotate and flatten are missing there and keep their
        // defaults, on and off.
        QVERIFY(later.tables && later.rotate && !later.flatten);
        QCOMPARE(pageStateFromName("done"), PageState::Done);
        // An unknown state name falls back to Waiting instead of failing.
        QCOMPARE(pageStateFromName("a later state"), PageState::Waiting);
        ocr::PageNotes notes{{ocr::NoteCode::NotFlattened, "Not flattened: x."},
                             {ocr::NoteCode::Turned, "Turned."}};
        QCOMPARE(notesFromJson(notesToJson(notes)), notes);
        PageRecord r;
        r.notes = notes;
        // The warning text takes the note about flattening and leaves out the one about turning,
        // which can still be found by its code.
        QCOMPARE(r.warningText(), QStringLiteral("Not flattened: x."));
        QVERIFY(r.note(ocr::NoteCode::Turned));
    }
};

QTEST_GUILESS_MAIN(TestPageDocument)
#include "tst_page_document.moc"
