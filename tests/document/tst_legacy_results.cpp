// The byte form earlier versions store a page's results in: known bytes, round trips, and
// damaged blobs read within their bounds.
#include "document/legacy_results.h"
#include "document/page_fields.h"
#include "document/page_results.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtTest>

#include <random>

namespace {

// Word positions come in as left, top, right, bottom. The word's line field keeps the struct's own
// default, so a test that needs a word on an engine line sets it afterwards, as
// engineLinesRoundTrip does.
TesseractWord word(const char *text, int l, int t, int r, int b, float conf)
{
    TesseractWord w;
    w.text = text;
    w.left = l;
    w.top = t;
    w.right = r;
    w.bottom = b;
    w.conf = conf;
    return w;
}

// A page with a block and a table with spans and an empty row.
TesseractResultSet samplePage()
{
    TesseractResultSet set;
    auto block = std::make_unique<TesseractBlockResult>();
    // The second word carries a non-ASCII letter as UTF-8, so a round trip also proves the
    // conversion to the blob's UTF-16 strings and back.
    block->words = {word("Invoice", 10, 10, 200, 40, 96.5f),
                    word(u8"München", 220, 10, 400, 40, 71.25f)};
    set.add(std::move(block));
    auto table = std::make_unique<TesseractTableResult>();
    table->rowYs = {100, 200, 300};
    table->colXs = {0, 300, 600};
    TesseractTableTd a;
    a.colspan = 2;
    a.rowspan = 1;
    a.width = 600;
    a.block.words = {word("Total", 10, 110, 100, 140, 99)};
    TesseractTableTd b;
    b.width = 300;
    // Row 0 is one cell spanning both columns, row 1 has a filled cell and a default one, and row
    // 2 has no cells. Between them they cover spans, an empty cell and an empty row, which a
    // writer that took the cell count from colXs would get wrong.
    table->rows = {{a}, {b, TesseractTableTd()}, {}};
    set.add(std::move(table));
    return set;
}

} // namespace

// Each slot builds a result set or writes blob bytes by hand, passes them through resultsBlob and
// resultsFromBlob, and checks the outcome as bytes, as HTML or as fields. The hand-written bytes
// fix the stored layout independently of the writer, so a writer and reader that changed together
// would still fail here.
class TestLegacyResults : public QObject
{
    Q_OBJECT

private slots:
    void blobExampleBytes()
    {
        TesseractResultSet set;
        auto block = std::make_unique<TesseractBlockResult>();
        block->words = {word("A", 10, 20, 30, 40, 91.5f)};
        set.add(std::move(block));
        const QByteArray blob = doc::resultsBlob(set);
        // Fields are big-endian, QDataStream's default. In order: 1 result, kind 1 for a block, 1
        // word, then its box 10, 20, 30, 40 as 0a, 14, 1e, 28. The confidence 91.5 is a double,
        // 4056e00000000000. The text is a QString: a length of 2 bytes, then 0041 for "A". Stored
        // projects hold this layout, so a mismatch means they would no longer read the same.
        QCOMPARE(blob.toHex(), QByteArray("00000001"
                                          "00000001"
                                          "00000001"
                                          "0000000a"
                                          "00000014"
                                          "0000001e"
                                          "00000028"
                                          "4056e00000000000"
                                          "00000002"
                                          "0041"));
        const TesseractResultSet back = doc::resultsFromBlob(blob);
        // Writing the read set again and comparing bytes covers all the stored fields at once,
        // without a comparison operator on the result types.
        QCOMPARE(doc::resultsBlob(back), blob);
        tesseract_resultset_del(set);
    }

    void emptyPageIsFourZeroBytes()
    {
        // The four bytes are a result count of 0. A blob with no bytes at all, where even the
        // count is missing, must also read as an empty page.
        QCOMPARE(doc::resultsBlob(TesseractResultSet()), QByteArray(4, '\0'));
        QVERIFY(doc::resultsFromBlob(QByteArray()).empty());
    }

    void roundTripTable()
    {
        TesseractResultSet set = samplePage();
        const QByteArray blob = doc::resultsBlob(set);
        const TesseractResultSet back = doc::resultsFromBlob(blob);
        QCOMPARE(back.size(), size_t(2));
        QCOMPARE(doc::resultsBlob(back), blob);
        QCOMPARE(QString::fromStdString(tesseract_resultset_html(back, 5, nullptr)),
                 QString::fromStdString(tesseract_resultset_html(set, 5, nullptr)));
        // at() gives a base pointer, so the cast doubles as the check of the kind: it is null for
        // anything but a block, and QVERIFY then leaves the test before the pointer is used.
        const auto *block = dynamic_cast<const TesseractBlockResult *>(back.at(0));
        QVERIFY(block);
        QCOMPARE(QString::fromStdString(block->words[1].text), QString::fromUtf8("München"));
        QCOMPARE(block->words[1].conf, 71.25f);
        // The column edges 0, 300, 600 make two columns of 300 out of 600, so 50 percent each.
        // This shows that colXs survives the blob and still reaches the page document's table.
        QCOMPARE(doc::fromResults(back).regions.at(1).table.columnPercents(),
                 std::vector<int>({50, 50}));
        tesseract_resultset_del(set);
    }

    void engineLinesRoundTrip()
    {
        // A block and a table cell as the engine reads them: lines with their paragraphs,
        // baselines and heights, and each word on its line.
        TesseractResultSet set;
        auto block = std::make_unique<TesseractBlockResult>();
        // The second paragraph is a list item and the first is not, so a reader that dropped or
        // swapped the flag would be caught.
        block->paras = {TesseractParagraph{}, TesseractParagraph{true}};
        // The fifth value is the line's paragraph, an index into paras. Here l0 is in paragraph 0
        // and l1 in paragraph 1. The baseline of l0 slopes from y 35 to 37, so its two ends cannot
        // be mixed up unnoticed.
        TesseractLine l0{10, 10, 400, 40, 0, 10, 35, 400, 37, 28.5f, 7.25f, -5.5f};
        TesseractLine l1{10, 60, 300, 90, 1, 10, 85, 300, 85, 27.0f, 7.0f, -5.0f};
        block->lines = {l0, l1};
        block->words = {word("Invoice", 10, 10, 200, 40, 96.5f),
                        word("no.", 220, 12, 400, 40, 71.25f), word("Total", 10, 60, 300, 90, 88)};
        block->words[0].line = block->words[1].line = 0;
        block->words[2].line = 1;
        set.add(std::move(block));
        auto table = std::make_unique<TesseractTableResult>();
        table->colXs = {0, 300};
        table->rowYs = {100, 200};
        TesseractTableTd td;
        // A cell holds a block of its own, and its line and paragraph indexes count within that
        // cell, not across the page.
        td.block.paras = {TesseractParagraph{}};
        td.block.lines = {TesseractLine{5, 110, 90, 140, 0, 5, 135, 90, 135, 25, 6, -4}};
        td.block.words = {word("12.50", 5, 110, 90, 140, 99)};
        td.block.words[0].line = 0;
        table->rows.emplace_back();
        table->rows.back().push_back(std::move(td));
        set.add(std::move(table));

        const QByteArray blob = doc::resultsBlob(set);
        // Marked as the second form, which readers of the first take for a page without results.
        QCOMPARE(blob.left(4).toHex(), QByteArray("fffffffe"));
        const TesseractResultSet back = doc::resultsFromBlob(blob);
        QCOMPARE(doc::resultsBlob(back), blob);
        const auto *read = dynamic_cast<const TesseractBlockResult *>(back.at(0));
        QVERIFY(read);
        QCOMPARE(read->lines.size(), size_t(2));
        QCOMPARE(read->lines[1].para, 1);
        QCOMPARE(read->lines[0].baseY1, 37);
        QCOMPARE(read->lines[0].rowHeight, 28.5f);
        QCOMPARE(read->lines[0].descenders, -5.5f);
        QVERIFY(read->paras[1].listItem && !read->paras[0].listItem);
        QCOMPARE(read->words[2].line, 1);
        const auto *cellBack = dynamic_cast<const TesseractTableResult *>(back.at(1));
        // The cell's lines are checked separately from the block's, because they are nested one
        // level deeper in the blob.
        QVERIFY(cellBack);
        QCOMPARE(cellBack->rows[0][0].block.lines.size(), size_t(1));
        QCOMPARE(cellBack->rows[0][0].block.words[0].line, 0);
        QCOMPARE(QString::fromStdString(tesseract_resultset_html(back, 5, nullptr)),
                 QString::fromStdString(tesseract_resultset_html(set, 5, nullptr)));
    }

    void damagedLineIndexesStayInside()
    {
        // Second form, one block: a word on line 7 of a block with one line, and that line in
        // paragraph 3 of a block with none.
        QByteArray blob;
        QDataStream out(&blob, QIODevice::WriteOnly);
        // The marker -2 for the second form, then 1 result of kind 1, a block.
        out << qint32(-2) << qint32(1) << qint32(1);
        // One word: box 0, 0, 10, 10, confidence 90, text "x", and last its line index 7, the
        // field that the second form adds to a word.
        out << qint32(1) << qint32(0) << qint32(0) << qint32(10) << qint32(10) << double(90)
            << QString("x") << qint32(7);
        // One line: its box, its paragraph index 3, the baseline from (0, 9) to (10, 9), then
        // three measures stored as doubles.
        out << qint32(1) << qint32(0) << qint32(0) << qint32(10) << qint32(10) << qint32(3)
            << qint32(0) << qint32(9) << qint32(10) << qint32(9) << double(10) << double(2)
            << double(-2);
        // The paragraph count, 0, closes the block.
        out << qint32(0);
        const TesseractResultSet back = doc::resultsFromBlob(blob);
        const auto *block = dynamic_cast<const TesseractBlockResult *>(back.at(0));
        QVERIFY(block);
        // A line index outside the block becomes -1, no line, and the word itself is kept. Code
        // that looks up lines by this index would otherwise run past the vector.
        QCOMPARE(block->words[0].line, -1);
        // Paragraph 3 becomes 0, and the reader adds a paragraph so that index 0 exists. A line
        // that was read therefore has a paragraph to point at, even when the blob held none.
        QCOMPARE(block->lines[0].para, 0);
        QCOMPARE(block->paras.size(), size_t(1));
        QCOMPARE(QString::fromStdString(tesseract_resultset_html(back, 5, nullptr)),
                 QString("<div>x</div>"));
    }

    void oldFormatPageLoadsUnchanged()
    {
        // A two-column page as projects stored it before recognition kept the page layout:
        // one block with every word of the page, sorted across the page by the line rule, so
        // the columns' lines alternate. Loading must not re-sort or split it.
        struct W
        {
            const char *text;
            int l, t, r, b;
        };
        const W words[] = {{"The", 100, 100, 160, 130},  {"river", 170, 100, 250, 130},
                           {"By", 700, 100, 740, 130},   {"noon", 750, 100, 830, 130},
                           {"town", 100, 150, 180, 180}, {"heat", 700, 150, 770, 180}};
        QByteArray blob;
        QDataStream out(&blob, QIODevice::WriteOnly);
        // First form: 1 result, kind 1, 6 words. The words carry no line index, and no lines or
        // paragraphs follow them.
        out << qint32(1) << qint32(1) << qint32(6);
        for (const W &w : words)
            out << qint32(w.l) << qint32(w.t) << qint32(w.r) << qint32(w.b) << double(95.0)
                << QString::fromLatin1(w.text);

        const TesseractResultSet back = doc::resultsFromBlob(blob);
        QCOMPARE(back.size(), size_t(1));
        const auto *block = dynamic_cast<const TesseractBlockResult *>(back.at(0));
        QVERIFY(block);
        QStringList order;
        for (const TesseractWord &w : block->words)
            order << QString::fromStdString(w.text);
        // Stored order is kept although it crosses the columns: "river" ends at x 250 and "By"
        // starts at 700 on the same row.
        QCOMPARE(order.join(' '), QString("The river By noon town heat"));
        QCOMPARE(doc::resultsBlob(back), blob);

        QStringList fields;
        for (const OcrImgItemField &f : doc::shownFields(doc::fromResults(back), 3))
            fields << f.text;
        // At spacing 3 the 10 pixel gap between "The" and "river" stays inside a field, while the
        // 450 pixels before "By" start a new one. The two rows therefore give four fields.
        QCOMPARE(fields, QStringList({"The river", "By noon", "town", "heat"}));
        const QString html = QString::fromStdString(tesseract_resultset_html(back, 5, nullptr));
        // One div means that the block was not split into columns. One break means that the words
        // at y 100 and those at y 150 form two lines.
        QCOMPARE(html.count("<div>"), 1);
        QCOMPARE(html.count("<br/>"), 1);
        QVERIFY(html.indexOf("The river") < html.indexOf("By noon"));
        QVERIFY(html.indexOf("By noon") < html.indexOf("town"));
        QVERIFY(html.indexOf("town") < html.indexOf("heat"));
    }

    void unknownKindSkipped()
    {
        QByteArray blob;
        QDataStream out(&blob, QIODevice::WriteOnly);
        // Two results: kind 3, which the reader does not know, and then a block with 0 words.
        // Nothing but the kind number stands for the first, so the reader must go straight on to
        // the next kind.
        out << qint32(2) << qint32(3) << qint32(1) << qint32(0);
        const TesseractResultSet back = doc::resultsFromBlob(blob);
        QCOMPARE(back.size(), size_t(1));
        QVERIFY(dynamic_cast<const TesseractBlockResult *>(back.at(0)));
    }

    void damagedBlobsStayInBounds()
    {
        // Random bytes, and truncations and bit flips of a real blob: the reader never reads
        // past the data, never loops on huge counts, and whatever it gives can be written and
        // turned into HTML.
        TesseractResultSet set = samplePage();
        const QByteArray good = doc::resultsBlob(set);
        tesseract_resultset_del(set);
        // The seed is fixed, so a failing round comes up again on the next run with the same
        // library.
        std::mt19937 rng(1234);
        std::uniform_int_distribution<int> byte(0, 255);
        QElapsedTimer timer;
        timer.start();
        for (int round = 0; round < 3000; ++round) {
            QByteArray blob;
            if (round % 3 == 0) {
                blob.resize(byte(rng));
                for (char &c : blob)
                    c = char(byte(rng));
                // The count is big-endian, so zeroing its first three bytes leaves 0 to 255.
                // Otherwise random bytes mostly give a huge or negative count, and the code behind
                // the count check would seldom run. Half of the random rounds stay fully random.
                if (blob.size() >= 4 && round % 2) // a plausible count up front
                    blob[0] = blob[1] = blob[2] = 0;
            } else if (round % 3 == 1) {
                // The length runs from 0 to one less than the whole blob, so this branch does cut
                // something off each time.
                blob = good.left(int(rng() % uint(good.size())));
            } else {
                blob = good;
                blob[int(rng() % uint(blob.size()))] = char(byte(rng));
                // As the top byte of a count, 0x7f makes it more than two billion, which a reader
                // that reserved memory or looped by the count alone would not survive.
                blob[int(rng() % uint(blob.size()))] = char(0x7f);
            }
            const TesseractResultSet back = doc::resultsFromBlob(blob);
            tesseract_resultset_html(back, 5, nullptr);
            // The rewritten blob is held in proportion to the input: an empty blob may give at
            // most 256 bytes. A count that made the reader invent words or cells would break this
            // limit.
            QVERIFY(doc::resultsBlob(back).size() <= 64 * (blob.size() + 4));
        }
        QVERIFY2(timer.elapsed() < 60000, "damaged blobs must not make the reader slow");
    }

    void fieldConfidence_data()
    {
        QTest::addColumn<QList<float>>("confs");
        QTest::addColumn<int>("conf");
        // The field takes its weakest word, 88.9, and cuts the fraction off instead of rounding:
        // 88, not 89.
        QTest::addRow("lowest_truncated") << QList<float>{97.2f, 88.9f, 93.0f} << 88;
        QTest::addRow("hundred_stays") << QList<float>{100.0f} << 100;
        // A word above 100 must not hide a weaker one: out of 120 and 99.9 the field shows 99.
        QTest::addRow("above_hundred_never_raises") << QList<float>{120.0f, 99.9f} << 99;
    }

    void fieldConfidence()
    {
        QFETCH(QList<float>, confs);
        QFETCH(int, conf);
        TesseractResultSet set;
        auto block = std::make_unique<TesseractBlockResult>();
        int x = 0;
        for (float c : confs) {
            // Words are 20 wide and start 25 apart, which leaves gaps of 5. That is narrow enough
            // at spacing 3 for them to form the one field that the test reads.
            block->words.push_back(word("w", x, 10, x + 20, 30, c));
            x += 25;
        }
        set.add(std::move(block));
        const QList<OcrImgItemField> fields = doc::shownFields(doc::fromResults(set), 3);
        QCOMPARE(fields.size(), 1);
        QCOMPARE(fields[0].conf, conf);
        tesseract_resultset_del(set);
    }
};

// Runs with a QCoreApplication, so no display is needed. The moc include has to follow because the
// Q_OBJECT class is defined in this .cpp.
QTEST_GUILESS_MAIN(TestLegacyResults)
#include "tst_legacy_results.moc"
