/*
 * Builds OCR words by hand and checks what is made of them: fields grouped by line and gap,
 * escaped HTML, result sets and tables with spanning cells. Small helpers make the words and
 * cells, and fields are turned back into one short string so that a whole grouping is compared at
 * once. Most checks are tables of rows fed to one test body, while the block, set and table checks
 * build their objects in place. No state is shared between tests, so they can run in any order.
 */
#include "ocr/tesseract_result.h"

#include <QtTest>

// QTest columns hold their values through Qt's metatype system, which this makes usable for a
// vector of words. The macro has to stand at global scope, so it can't move into the namespace
// below.
Q_DECLARE_METATYPE(std::vector<TesseractWord>)

namespace {

// The default confidence of 95 is above the highlighting limit of 90 that fieldHighlight checks,
// so words made without one come out as plain text in the mark-up tests. The line number is left
// as TesseractWord sets it; onLine is what gives a word an engine line.
TesseractWord word(const char *text, int left, int top, int right, int bottom, float conf = 95)
{
    TesseractWord w;
    w.text = text;
    w.left = left;
    w.top = top;
    w.right = right;
    w.bottom = bottom;
    w.conf = conf;
    return w;
}

// The same word on the engine's line `line`.
TesseractWord onLine(int line, TesseractWord w)
{
    w.line = line;
    return w;
}

// "line:text|text;line:text" - fields with their line numbers.
QString describe(const std::vector<TesseractField> &fields)
{
    // No fields give an empty string, which is what the "no_words" row expects. Words within a
    // field are separated by a space, so "0:a b" is one field and "0:a;0:b" is two on the same
    // line.
    QStringList parts;
    for (const TesseractField &f : fields)
        parts << QString("%1:%2").arg(f.line).arg(QString::fromStdString(f.text()));
    return parts.join(';');
}

// The brackets make field borders visible in block mark-up, where a space stands both between
// words and between fields.
std::string plainField(const TesseractField &f)
{
    return "[" + f.text() + "]";
}

TesseractTableTd cell(int colspan, int rowspan, const char *text)
{
    TesseractTableTd td;
    td.colspan = colspan;
    td.rowspan = rowspan;
    // An empty text leaves the block without words instead of adding an empty word, which gives
    // tableMarkup its empty cell. Every filled cell gets the same word box, so a cell's place in
    // the table can't come from its word's position.
    if (*text)
        td.block.words.push_back(word(text, 10, 10, 40, 30));
    return td;
}

} // namespace

// Qt Test runs each private slot as a test, and a slot with the suffix _data fills the rows for
// the slot of the same name. The names given to QFETCH must match the column names, and the value
// types must match the column types.
class TestTesseractResult : public QObject
{
    Q_OBJECT

private slots:
    void parseFields_data()
    {
        QTest::addColumn<std::vector<TesseractWord>>("words");
        QTest::addColumn<int>("spacing");
        QTest::addColumn<QString>("expected");

        // Height 20 on one line: with spacing 5 the gap limit is 100.
        QTest::addRow("gap_exactly_limit_splits")
            << std::vector<TesseractWord>{word("a", 0, 100, 50, 120), word("b", 150, 100, 200, 120)}
            << 5 << "0:a;0:b";
        // The gap runs from the previous word's right edge to the next one's left: 149 - 50 = 99
        // is under the limit and joins, while 150 - 50 = 100 in the row above already splits.
        QTest::addRow("gap_one_less_joins")
            << std::vector<TesseractWord>{word("a", 0, 100, 50, 120), word("b", 149, 100, 200, 120)}
            << 5 << "0:a b";
        // With spacing 0 the limit is 0, so gaps of 2 and 1 both split. Only a negative gap joins,
        // as in the next row, where 45 - 50 = -5.
        QTest::addRow("spacing_0_splits_every_word")
            << std::vector<TesseractWord>{word("a", 0, 100, 50, 120), word("b", 52, 100, 90, 120),
                                          word("c", 91, 100, 120, 120)}
            << 0 << "0:a;0:b;0:c";
        QTest::addRow("spacing_0_overlap_joins")
            << std::vector<TesseractWord>{word("a", 0, 100, 50, 120), word("b", 45, 100, 90, 120)}
            << 0 << "0:a b";
        // The centre of c is at 150, 40 below the centre of b at 110. That is more than the height
        // of 20, so a new line starts.
        QTest::addRow("new_line_numbers")
            << std::vector<TesseractWord>{word("a", 0, 100, 50, 120), word("b", 60, 100, 90, 120),
                                          word("c", 0, 140, 50, 160), word("d", 0, 180, 50, 200)}
            << 5 << "0:a b;1:c;2:d";
        // The centres are 110 and 130, exactly one height of 20 apart; a new line needs more than
        // that.
        QTest::addRow("centre_exactly_H_below_same_line")
            << std::vector<TesseractWord>{word("a", 0, 100, 50, 120), word("b", 60, 120, 90, 140)}
            << 5 << "0:a b";
        QTest::addRow("word_above_never_new_line")
            << std::vector<TesseractWord>{word("a", 0, 100, 50, 120), word("b", 60, 20, 90, 40)}
            << 5 << "0:a b";
        QTest::addRow("empty_words_skipped")
            << std::vector<TesseractWord>{word("", 0, 0, 10, 10), word("a", 0, 100, 50, 120),
                                          word("", 60, 100, 70, 120), word("b", 80, 100, 90, 120)}
            << 5 << "0:a b";
        QTest::addRow("no_words") << std::vector<TesseractWord>{} << 5 << "";
        // With the engine's lines, the line is the engine's, wherever the words lie.
        QTest::addRow("engine_line_sloping_stays_one_line")
            << std::vector<TesseractWord>{onLine(0, word("a", 0, 100, 50, 120)),
                                          onLine(0, word("b", 60, 125, 90, 145)),
                                          onLine(0, word("c", 100, 150, 130, 170))}
            << 5 << "0:a b c";
        // The centre of b is only 5 below that of a, so by position they would share a line; the
        // differing engine numbers keep them apart.
        QTest::addRow("engine_lines_overlapping_stay_apart")
            << std::vector<TesseractWord>{onLine(0, word("a", 0, 100, 50, 120)),
                                          onLine(1, word("b", 60, 105, 90, 125)),
                                          onLine(1, word("c", 100, 105, 130, 125))}
            << 5 << "0:a;1:b c";
        QTest::addRow("engine_line_gap_still_splits_fields")
            << std::vector<TesseractWord>{onLine(3, word("a", 0, 100, 50, 120)),
                                          onLine(3, word("b", 150, 100, 200, 120))}
            << 5 << "0:a;0:b";
    }

    void parseFields()
    {
        QFETCH(std::vector<TesseractWord>, words);
        QFETCH(int, spacing);
        QFETCH(QString, expected);
        std::vector<TesseractField> out;
        ::parseFields(words, out, spacing);
        QCOMPARE(describe(out), expected);
    }

    void runningHeightFavoursRecentWords()
    {
        // Heights 40 then 10: H = (10 + 40) / 2 = 25, so a gap of 24 * 1 joins, 25 splits.
        const std::vector<TesseractWord> words{
            word("a", 0, 80, 30, 120), word("b", 40, 95, 60, 105), word("c", 84, 95, 100, 105),
            word("d", 125, 95, 140, 105)};
        std::vector<TesseractField> out;
        ::parseFields(words, out, 1);
        // After c, H = (10 + 25) / 2 = 17; d's gap 25 >= 17 splits.
        QCOMPARE(describe(out), QString("0:a b c;0:d"));
    }

    void text2html_data()
    {
        QTest::addColumn<QString>("in");
        QTest::addColumn<QString>("out");
        QTest::addRow("escapes") << "a<b & c>d"
                                 << "a&lt;b &amp; c&gt;d";
        QTest::addRow("quotes_kept") << "say \"hi\" 'x'"
                                     << "say \"hi\" 'x'";
        QTest::addRow("trim_outer_keeps_inner") << " \r\n\t a  b \n\r "
                                                << "a  b";
        QTest::addRow("lf_to_br") << "a\nb"
                                  << "a<br/>\nb";
        QTest::addRow("crlf_to_br") << "a\r\nb"
                                    << "a<br/>\nb";
        // A carriage return is dropped only as part of a CR LF pair; alone inside the text it
        // stays and makes no break.
        QTest::addRow("lone_cr_kept") << "a\rb"
                                      << "a\rb";
        QTest::addRow("only_blanks") << " \n\t"
                                     << "";
        // Input is taken as plain text, so an entity already in it is not recognised. Running the
        // function twice on the same text would therefore change it.
        QTest::addRow("already_escaped_escaped_again") << "&amp;"
                                                       << "&amp;amp;";
    }

    void text2html()
    {
        QFETCH(QString, in);
        QFETCH(QString, out);
        // The leading :: is needed because the test slot of the same name hides the global
        // function inside the class.
        QCOMPARE(QString::fromStdString(::text2html(in.toStdString())), out);
    }

    void fieldHighlight_data()
    {
        QTest::addColumn<float>("conf");
        QTest::addColumn<QString>("html");
        QTest::addRow("conf_89_9_highlighted")
            << 89.9f << "<span style=\"background-color:#FFFFAB\">a&amp;b</span> ok";
        QTest::addRow("conf_90_plain") << 90.0f << "a&amp;b ok";
    }

    void fieldHighlight()
    {
        QFETCH(float, conf);
        QFETCH(QString, html);
        TesseractField f;
        // The second word's confidence of 99 shows that highlighting goes word by word: the span
        // closes before the separating space.
        f.words = {word("a&b", 0, 0, 10, 10, conf), word("ok", 20, 0, 30, 10, 99)};
        QCOMPARE(QString::fromStdString(defTesseractField2Html(f)), html);
    }

    void blockMarkup()
    {
        TesseractBlockResult block;
        QCOMPARE(QString::fromStdString(block.html(nullptr, 5)), QString());

        block.words = {word("one", 0, 100, 50, 120), word("two", 0, 140, 50, 160)};
        QCOMPARE(QString::fromStdString(block.html(nullptr, 5)), QString("one<br/>two"));

        // Two fields on the first line, one on the second, custom field mark-up.
        block.words = {word("a", 0, 100, 50, 120), word("b", 500, 100, 550, 120),
                       word("c", 0, 140, 50, 160)};
        // The gap from a to b is 500 - 50 = 450, well over the limit of 100, so they are two
        // fields, joined by a space. The callback is applied to each field, not to each word or
        // line.
        QCOMPARE(QString::fromStdString(block.html(plainField, 5)), QString("[a] [b]<br/>[c]"));
    }

    void markupUpgrade_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("upgraded");
        // A non-breaking space becomes a plain space between words but disappears right after a
        // line break, so "three" starts its line without a blank.
        QTest::addRow("old_words_and_lines") << "<div>one&nbsp;two<br/>&nbsp;three&nbsp;four</div>"
                                             << "<div>one two<br/>three four</div>";
        QTest::addRow("old_highlight_between_words")
            << "<div><span style=\"background-color:#FFFFAB\">a</span>&nbsp;b</div>"
            << "<div><span style=\"background-color:#FFFFAB\">a</span> b</div>";
        QTest::addRow("current_unchanged") << "<div>one two<br/>three</div>"
                                           << "<div>one two<br/>three</div>";
        QTest::addRow("nbsp_at_end") << "x&nbsp;"
                                     << "x ";
        QTest::addRow("partial_entity_kept") << "a&nbsp"
                                             << "a&nbsp";
        QTest::addRow("empty") << ""
                               << "";
    }

    void markupUpgrade()
    {
        QFETCH(QString, stored);
        QFETCH(QString, upgraded);
        QCOMPARE(QString::fromStdString(page_html_upgrade(stored.toStdString())), upgraded);
    }

    void resultSet()
    {
        TesseractResultSet set;
        // A block without words still counts and yields an empty div, unlike the null pointer
        // added next.
        set.add(std::make_unique<TesseractBlockResult>());
        set.add(nullptr); // nothing to add
        auto b = std::make_unique<TesseractBlockResult>();
        b->words = {word("x", 0, 0, 10, 10, 99)};
        set.add(std::move(b));
        QCOMPARE(set.size(), size_t(2));
        QCOMPARE(QString::fromStdString(tesseract_resultset_html(set, 5, nullptr)),
                 QString("<div></div><div>x</div>"));

        std::vector<TesseractField> out;
        tesseract_resultset_fields(set, out, 3);
        tesseract_resultset_fields(set, out, 3);
        // Each call adds one field, for x, and the empty block adds none. A caller that reuses the
        // vector has to clear it itself.
        QCOMPARE(out.size(), size_t(2)); // appended twice, never cleared

        tesseract_resultset_del(set);
        QVERIFY(set.empty());
    }

    void widthPcts_data()
    {
        QTest::addColumn<std::vector<int>>("colXs");
        QTest::addColumn<QString>("pcts");
        // Each width is a share of the distance from first to last boundary, cut to a whole
        // number: 100/300 gives 33 and 200/300 gives 66, not 67.
        QTest::addRow("three_boundaries") << std::vector<int>{100, 200, 400} << "33,66";
        QTest::addRow("twenty_thirty_fifty") << std::vector<int>{0, 20, 50, 100} << "20,30,50";
        QTest::addRow("one_boundary") << std::vector<int>{100} << "";
        // Two equal boundaries make the total width 0, so no percentages are returned instead of
        // dividing by it.
        QTest::addRow("zero_total") << std::vector<int>{100, 100} << "";
        QTest::addRow("none") << std::vector<int>{} << "";
    }

    void widthPcts()
    {
        QFETCH(std::vector<int>, colXs);
        QFETCH(QString, pcts);
        TesseractTableResult t;
        t.colXs = colXs;
        QStringList got;
        for (int p : t.tdWidthPcts())
            got << QString::number(p);
        QCOMPARE(got.join(','), pcts);
    }

    void tableMarkup()
    {
        // 3 columns (33%, 33%, 33%), 3 rows: A spans two rows in column 0, B spans columns 1-2.
        TesseractTableResult t;
        t.colXs = {0, 100, 200, 300};
        t.rowYs = {0, 50, 100, 150};
        // A still covers column 0 in the second row, so C and the empty cell fall into columns 1
        // and 2. A spanning cell adds up the truncated widths, which is why D gets 3 * 33 = 99%
        // and not 100%.
        t.rows = {{cell(1, 2, "A"), cell(2, 1, "B")},
                  {cell(1, 1, "C"), cell(1, 1, "")},
                  {cell(3, 1, "D")}};
        const QString html = QString::fromStdString(t.html(nullptr, 5));
        QCOMPARE(html, QString("<table border=\"1\" cellspacing=\"0\" style=\"width:100%\">\n"
                               "<tr>\n"
                               "<td colspan=\"1\" rowspan=\"2\" width=\"33%\">A</td>\n"
                               "<td colspan=\"2\" rowspan=\"1\" width=\"66%\">B</td>\n"
                               "</tr>\n"
                               "<tr>\n"
                               "<td colspan=\"1\" rowspan=\"1\" width=\"33%\">C</td>\n"
                               "<td colspan=\"1\" rowspan=\"1\" width=\"33%\"></td>\n"
                               "</tr>\n"
                               "<tr>\n"
                               "<td colspan=\"3\" rowspan=\"1\" width=\"99%\">D</td>\n"
                               "</tr>\n"
                               "</table>\n"));
    }

    void tableRowspanShiftsSecondRow()
    {
        // Boundaries 100, 200, 400: the second row's first cell starts at column 1 (66%).
        TesseractTableResult t;
        t.colXs = {100, 200, 400};
        t.rows = {{cell(1, 2, "A"), cell(1, 1, "B")}, {cell(1, 1, "C")}};
        const QString html = QString::fromStdString(t.html(nullptr, 5));
        // Column 0 would give C 33%. The match includes both row tags, so it also shows that C is
        // the only cell written for its row.
        QVERIFY(html.contains("<tr>\n<td colspan=\"1\" rowspan=\"1\" width=\"66%\">C</td>\n</tr>"));
    }

    void tableDegenerateSpans()
    {
        // One boundary: every width 0%. A zero colspan under a row span and a huge row span
        // must neither hang nor allocate without bound.
        TesseractTableResult t;
        t.colXs = {100};
        t.rows = {
            {cell(0, 3, "A"), cell(1, 2000000000, "B")}, {cell(1, 1, "C")}, {cell(1, 1, "D")}};
        const QString html = QString::fromStdString(t.html(nullptr, 5));
        QCOMPARE(html.count("width=\"0%\""), 4);
        // D sits in the last row, which both row spans from the first row still reach, so finding
        // it shows that the walk got to the end.
        QVERIFY(html.contains(">D</td>"));
    }

    void tableFieldsRestartLinesPerCell()
    {
        TesseractTableResult t;
        t.rows = {{cell(1, 1, "A"), cell(1, 1, "B")}};
        std::vector<TesseractField> out;
        t.fields(out, 3);
        // Both cells hold the same word box. Parsed together, the gap of 10 - 40 = -30 would join
        // them as "0:A B", and a running line count would give "0:A;1:B".
        QCOMPARE(describe(out), QString("0:A;0:B"));
    }
};

// The tests need no application object, so this main creates none. The .moc include after it is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_APPLESS_MAIN(TestTesseractResult)
#include "tst_tesseract_result.moc"
