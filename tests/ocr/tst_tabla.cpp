/*
 * Checks the detection of ruled tables and the recognition built on it, using pages drawn by the
 * tests themselves. Detection tests draw line segments into an image and pass it through detect(),
 * which saves it, runs tabla() on the file and hands back the tables; a few call the segment,
 * crossing, snapping and planning functions directly. Recognition tests save a page with real
 * text, or a broken file, and compare words, HTML or error text. The tests share one temporary
 * folder and the language data folder that initTestCase() finds.
 */
#include "ocr/tabla.h"
#include "ocr/tesseract_ocr.h"
#include "ocr/tesseract_table.h"
#include "platform/tdataqrc.h"

#include <QFileInfo>
#include <QPainter>
#include <QTemporaryDir>
#include <QtTest>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

Q_DECLARE_METATYPE(std::vector<ImgLine>)

namespace {

// Both ends of a line in page pixels, x before y. ImgLine is filled the other way round, y before
// x, so values cannot be copied between the two in brace order.
struct Seg
{
    int x0, y0, x1, y1;
};

// A white page with 1-pixel black lines, so the detected coordinates are exactly the drawn ones.
cv::Mat linePage(int w, int h, const std::vector<Seg> &segs)
{
    // cv::Mat takes rows before columns, so the height comes first here, while cv::Point below
    // takes x first.
    cv::Mat img(h, w, CV_8UC3, cv::Scalar(255, 255, 255));
    for (const Seg &s : segs)
        cv::line(img, cv::Point(s.x0, s.y0), cv::Point(s.x1, s.y1), cv::Scalar(0, 0, 0), 1,
                 cv::LINE_8);
    return img;
}

// Horizontal lines at ys from x0 to x1 and vertical lines at xs from y0 to y1.
std::vector<Seg> grid(std::vector<int> xs, std::vector<int> ys)
{
    // Both lists must be non-empty and ascending, since their first and last values serve as the
    // ends of the crossing lines. Three xs and three ys give six segments, enough for a 2 x 2
    // table.
    std::vector<Seg> segs;
    for (int y : ys)
        segs.push_back({xs.front(), y, xs.back(), y});
    for (int x : xs)
        segs.push_back({x, ys.front(), x, ys.back()});
    return segs;
}

QString ints(const std::vector<int> &v)
{
    QStringList s;
    for (int i : v)
        s << QString::number(i);
    return s.join(',');
}

// "row,col rowspan x colspan" per cell (indexes into rowYs and colXs), rows separated by '|'.
// Every cell edge must be one of the table's boundaries.
QString cells(const TbStruct &t)
{
    // Looks for the exact value and gives -1 when it is no boundary. A cell whose top or left is
    // off therefore shows as -1 in the text and fails the comparison.
    auto index = [](const std::vector<int> &v, int x) {
        const auto it = std::find(v.begin(), v.end(), x);
        return it == v.end() ? -1 : int(it - v.begin());
    };
    QStringList rows;
    for (const TbTr &r : t.rows) {
        QStringList cs;
        for (const TbTd &c : r.cells) {
            const int top = index(t.rowYs, c.top), left = index(t.colXs, c.left);
            // The far edges must lie as many boundaries on as the cell spans. With colXs
            // 100,400,700, a cell from 100 with colspan 2 must end at index 0 + 2, which is 700.
            const bool edges = index(t.rowYs, c.bottom) == top + c.rowspan &&
                               index(t.colXs, c.right) == left + c.colspan;
            cs << QString("%1,%2 %3x%4%5")
                      .arg(top)
                      .arg(left)
                      .arg(c.rowspan)
                      .arg(c.colspan)
                      .arg(edges ? "" : " bad-edges");
        }
        rows << cs.join(' ');
    }
    return rows.join('|');
}

// Boundaries as drawn, within a pixel: the line opening with an even element shifts line ends
// by one pixel.
bool near(const std::vector<int> &got, const std::vector<int> &drawn)
{
    // A missing or surplus boundary fails here, which also keeps drawn[i] below within range.
    if (got.size() != drawn.size())
        return false;
    for (size_t i = 0; i < got.size(); ++i)
        if (std::abs(got[i] - drawn[i]) > 1)
            return false;
    return true;
}

// Joins the words in their stored order with single spaces, so line breaks within the block do not
// show in the comparison.
QString blockText(const TesseractBlockResult &b)
{
    QStringList words;
    for (const TesseractWord &w : b.words)
        words << QString::fromStdString(w.text);
    return words.join(' ');
}

// Sets the outer box only; rows and boundaries stay empty, as the planning tests compare nothing
// but the placing of boxes.
TbStruct tableAt(int left, int top, int right, int bottom)
{
    TbStruct t;
    t.left = left;
    t.top = top;
    t.right = right;
    t.bottom = bottom;
    return t;
}

QString describePlan(const std::vector<TbPlanItem> &plan)
{
    QStringList out;
    // A negative table marks a strip of page outside the tables, printed as x, y, width, height;
    // otherwise the number is an index into the tables given to the planner.
    for (const TbPlanItem &p : plan)
        out << (p.table < 0
                    ? QString("strip(%1,%2,%3,%4)").arg(p.x).arg(p.y).arg(p.width).arg(p.height)
                    : QString("table%1").arg(p.table));
    return out.join(' ');
}

} // namespace

// The macro specialises a Qt template, so it has to stand outside the unnamed namespace and after
// Seg is defined. Without it these vectors could not be used as test data columns.
Q_DECLARE_METATYPE(std::vector<Seg>)
Q_DECLARE_METATYPE(std::vector<TbStruct>)

class TestTabla : public QObject
{
    Q_OBJECT

    QTemporaryDir m_tmp;
    // The folder holding eng.traineddata, not the file itself, in the file system's encoding.
    // Filled by initTestCase() and passed to every recognition call.
    QByteArray m_tessdata;

    // PNG is lossless, so tabla() sees exactly the pixels drawn. Both file names are fixed: each
    // call overwrites the last one's files, and noTable() reads page_tabla.png straight after its
    // own call.
    std::vector<TbStruct> detect(const cv::Mat &page)
    {
        const std::string src = m_tmp.filePath("page.png").toStdString();
        const std::string out = m_tmp.filePath("page_tabla.png").toStdString();
        // Without this, an output left by an earlier call would satisfy the existence check below.
        QFile::remove(QString::fromStdString(out));
        cv::imwrite(src, page);
        // The three blank entries expose appending: a page with one table would then come back
        // with four.
        std::vector<TbStruct> tables(3); // replaced, not appended to
        tabla(src, out, tables);
        // Only a warning, because QVERIFY returns without a value and cannot be used in a function
        // that returns one.
        if (!QFileInfo::exists(QString::fromStdString(out)))
            qWarning("line-free image not written");
        return tables;
    }

private slots:
    // Qt Test runs this slot before the others and skips them if it fails, so they may rely on the
    // folder and the language data.
    void initTestCase()
    {
        QVERIFY(m_tmp.isValid());
        const QString eng = platform::tdataSourcePath(":/eng.traineddata");
        QVERIFY(!eng.isEmpty());
        m_tessdata = QFile::encodeName(QFileInfo(eng).absolutePath());
    }

    void grids_data()
    {
        QTest::addColumn<std::vector<Seg>>("segs");
        QTest::addColumn<QString>("expected");

        QTest::addRow("grid_2x2") << grid({100, 400, 700}, {100, 300, 500})
                                  << "0,0 1x1 0,1 1x1|1,0 1x1 1,1 1x1";

        // The vertical at x 400 ends at y 300, so nothing divides the lower row: its single cell
        // runs from 100 to 700 and spans both columns.
        QTest::addRow("middle_vertical_stops_colspan_2_below")
            << std::vector<Seg>{{100, 100, 700, 100}, {100, 300, 700, 300}, {100, 500, 700, 500},
                                {100, 100, 100, 500}, {700, 100, 700, 500}, {400, 100, 400, 300}}
            << "0,0 1x1 0,1 1x1|1,0 1x2";

        // The horizontal at y 300 starts at x 400, so the first column is undivided from 100 to
        // 500. Its cell belongs to row 0 with rowspan 2, and row 1 lists only the cell of column
        // 1.
        QTest::addRow("middle_horizontal_missing_first_column_rowspan_2")
            << std::vector<Seg>{{100, 100, 700, 100}, {400, 300, 700, 300}, {100, 500, 700, 500},
                                {100, 100, 100, 500}, {400, 100, 400, 500}, {700, 100, 700, 500}}
            << "0,0 2x1 0,1 1x1|1,1 1x1";

        std::vector<Seg> close = grid({100, 400, 700}, {100, 300, 500});
        // The added line must fold into the one at 300. As near() allows one pixel, the boundary
        // has to stay at 300 and not move to 315 or 330.
        close.push_back({100, 330, 700, 330});
        QTest::addRow("lines_30_apart_one_boundary") << close << "0,0 1x1 0,1 1x1|1,0 1x1 1,1 1x1";
    }

    void grids()
    {
        QFETCH(std::vector<Seg>, segs);
        QFETCH(QString, expected);
        const std::vector<TbStruct> tables = detect(linePage(1200, 900, segs));
        // QCOMPARE leaves the test on failure, so tables[0] is reached only when it exists.
        QCOMPARE(int(tables.size()), 1);
        const TbStruct &t = tables[0];
        // Every data row keeps the same outer frame and the same middle positions, and only the
        // extent of the middle lines differs, so one set of boundaries serves them all.
        QVERIFY2(near(t.rowYs, {100, 300, 500}), qPrintable(ints(t.rowYs)));
        QVERIFY2(near(t.colXs, {100, 400, 700}), qPrintable(ints(t.colXs)));
        QCOMPARE(int(t.rows.size()), 2);
        QCOMPARE(cells(t), expected);
        // The outer box must equal the first and last boundaries exactly; the one-pixel tolerance
        // applies only against the drawn positions.
        QCOMPARE(t.top, t.rowYs.front());
        QCOMPARE(t.left, t.colXs.front());
        QCOMPARE(t.bottom, t.rowYs.back());
        QCOMPARE(t.right, t.colXs.back());
    }

    void noTable_data()
    {
        QTest::addColumn<std::vector<Seg>>("segs");
        QTest::addRow("no_lines") << std::vector<Seg>{};
        // The three verticals do cross both horizontals, yet two horizontals, enclosing a single
        // row, are not enough for a table.
        QTest::addRow("only_two_horizontal_lines") << std::vector<Seg>{{100, 100, 700, 100},
                                                                       {100, 500, 700, 500},
                                                                       {100, 100, 100, 500},
                                                                       {400, 100, 400, 500},
                                                                       {700, 100, 700, 500}};
        // Enough lines in both directions, but the horizontals end at x 700 and the first vertical
        // stands at 800.
        QTest::addRow("lines_that_do_not_cross")
            << std::vector<Seg>{{100, 100, 700, 100}, {100, 300, 700, 300}, {100, 500, 700, 500},
                                {800, 100, 800, 500}, {900, 100, 900, 500}, {1000, 100, 1000, 500}};
    }

    void noTable()
    {
        QFETCH(std::vector<Seg>, segs);
        cv::Mat page = linePage(1200, 900, segs);
        // The point given is the left end of the baseline, so row 680, sampled below, passes
        // through the letters.
        cv::putText(page, "text stays", cv::Point(150, 700), cv::FONT_HERSHEY_SIMPLEX, 2,
                    cv::Scalar(0, 0, 0), 4);
        QVERIFY(detect(page).empty());
        const cv::Mat clean =
            cv::imread(m_tmp.filePath("page_tabla.png").toStdString(), cv::IMREAD_GRAYSCALE);
        QCOMPARE(clean.size(), page.size());
        // Black text on white, ruling lines gone.
        QVERIFY(cv::countNonZero(clean.row(700 - 20) == 0) > 0);
        // The top horizontal alone put 601 dark pixels on row 100, from x 100 to 700, so six or
        // fewer means it was erased.
        if (!segs.empty()) // at most the shifted end pixel of each line is left
            QVERIFY(cv::countNonZero(clean.row(100) == 0) <= 6);
    }

    void sideBySideAndNested()
    {
        // Both grids have the same ys and stand 200 pixels apart, so lines at equal heights must
        // not be joined across the gap. The left table is expected first.
        std::vector<Seg> two = grid({50, 250, 450}, {100, 300, 500});
        for (const Seg &s : grid({650, 900, 1150}, {100, 300, 500}))
            two.push_back(s);
        const auto tables = detect(linePage(1200, 900, two));
        QCOMPARE(int(tables.size()), 2);
        QVERIFY2(near(tables[0].colXs, {50, 250, 450}), qPrintable(ints(tables[0].colXs)));
        QVERIFY2(near(tables[1].colXs, {650, 900, 1150}), qPrintable(ints(tables[1].colXs)));

        // The inner grid lies wholly within the outer table's first cell and touches none of its
        // lines. It must neither be reported as a table nor add its xs to the outer table's
        // columns.
        std::vector<Seg> nested = grid({50, 600, 1150}, {50, 450, 850});
        for (const Seg &s : grid({150, 300, 450}, {150, 250, 350}))
            nested.push_back(s);
        const auto only = detect(linePage(1200, 900, nested));
        QCOMPARE(int(only.size()), 1);
        QVERIFY2(near(only[0].colXs, {50, 600, 1150}), qPrintable(ints(only[0].colXs)));
    }

    // Each line is five pixels thick and so covers several pixel rows or columns; these must not
    // count as further boundaries, which would add rows or cells.
    void thickLinesFoldIntoOne()
    {
        cv::Mat page(900, 1200, CV_8UC3, cv::Scalar(255, 255, 255));
        for (const Seg &s : grid({100, 400, 700}, {100, 300, 500}))
            cv::line(page, cv::Point(s.x0, s.y0), cv::Point(s.x1, s.y1), cv::Scalar(0, 0, 0), 5);
        const auto tables = detect(page);
        QCOMPARE(int(tables.size()), 1);
        QCOMPARE(int(tables[0].rows.size()), 2);
        QCOMPARE(int(tables[0].rows[0].cells.size()), 2);
    }

    void denseLinesOnly()
    {
        // A page of nothing but lines: a fine mesh every 12 pixels.
        cv::Mat page(1000, 1000, CV_8UC3, cv::Scalar(255, 255, 255));
        // Draws 84 lines each way, at 0, 12 and so on up to 996, much closer together than the 30
        // pixels that grids() expects to be folded. Finding no table is accepted; a cell without
        // width or height is not.
        for (int v = 0; v < 1000; v += 12) {
            cv::line(page, cv::Point(0, v), cv::Point(999, v), cv::Scalar(0, 0, 0), 1);
            cv::line(page, cv::Point(v, 0), cv::Point(v, 999), cv::Scalar(0, 0, 0), 1);
        }
        const auto tables = detect(page);
        QVERIFY(tables.size() <= 1);
        for (const TbStruct &t : tables)
            for (const TbTr &r : t.rows)
                for (const TbTd &c : r.cells)
                    QVERIFY(c.right > c.left && c.bottom > c.top);
    }

    void runLength_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("segments");
        // The two lengths sit on either side of the limit: a run of 36 pixels is dropped, one of
        // 37 is a segment.
        QTest::addRow("run_36_ignored") << 36 << 0;
        QTest::addRow("run_37_kept") << 37 << 1;
    }

    void runLength()
    {
        QFETCH(int, length);
        QFETCH(int, segments);
        // The segment functions take a single-channel mask with lines white on black, the reverse
        // of a drawn page.
        cv::Mat img = cv::Mat::zeros(60, 100, CV_8UC1);
        img(cv::Rect(10, 5, length, 1)) = 255;
        img.at<uchar>(40, 50) = 255; // single pixels never count
        const auto h = tabla_hsegments(img);
        QCOMPARE(int(h.size()), segments);
        if (segments) {
            QCOMPARE(h[0].x0, 10);
            // The end is the last pixel of the run, not the one after it: 37 pixels from x 10 end
            // at 46.
            QCOMPARE(h[0].x1, 10 + length - 1);
            QCOMPARE(h[0].y0, 5);
        }
        cv::Mat t;
        // Transposing swaps x and y, so the same run becomes a vertical one in column 5 from row
        // 10, and both directions are held to the same limit.
        cv::transpose(img, t);
        const auto v = tabla_vsegments(t);
        QCOMPARE(int(v.size()), segments);
        if (segments) {
            QCOMPARE(v[0].y0, 10);
            QCOMPARE(v[0].y1, 10 + length - 1);
            QCOMPARE(v[0].x0, 5);
            QCOMPARE(v[0].x1, 5);
        }
    }

    void intersect_data()
    {
        QTest::addColumn<std::vector<int>>("a"); // y0, x0, y1, x1
        QTest::addColumn<std::vector<int>>("b");
        QTest::addColumn<bool>("crosses");
        QTest::addRow("cross") << std::vector<int>{50, 0, 50, 100}
                               << std::vector<int>{0, 50, 100, 50} << true;
        // Sharing a single end pixel, here (100, 50), counts as crossing. The rows that must fail
        // miss by just one pixel: x 101 against an end at 100, or y 49 against a line at 50.
        QTest::addRow("touching_end")
            << std::vector<int>{50, 0, 50, 100} << std::vector<int>{50, 100, 200, 100} << true;
        QTest::addRow("vertical_past_end")
            << std::vector<int>{50, 0, 50, 100} << std::vector<int>{0, 101, 100, 101} << false;
        QTest::addRow("vertical_too_short")
            << std::vector<int>{50, 0, 50, 100} << std::vector<int>{0, 50, 49, 50} << false;
        QTest::addRow("collinear_overlap")
            << std::vector<int>{50, 0, 50, 100} << std::vector<int>{50, 80, 50, 200} << true;
        QTest::addRow("collinear_apart")
            << std::vector<int>{50, 0, 50, 100} << std::vector<int>{50, 101, 50, 200} << false;
    }

    void intersect()
    {
        QFETCH(std::vector<int>, a);
        QFETCH(std::vector<int>, b);
        QFETCH(bool, crosses);
        const ImgLine la{a[0], a[1], a[2], a[3]}, lb{b[0], b[1], b[2], b[3]};
        // Tried both ways round, since the answer must not depend on which line comes first.
        QCOMPARE(isIntersect(la, lb), crosses);
        QCOMPARE(isIntersect(lb, la), crosses);
    }

    void firstSnappingPass()
    {
        // With a reach of 35 from the smallest y, 100, only 100 and 120 are taken, and both become
        // 120, the upper of the two, not their average 110. 300 and 310 are close to each other
        // but far from 100, so this pass leaves them apart.
        std::vector<ImgLine> h{
            {100, 0, 100, 500}, {120, 0, 120, 500}, {300, 0, 300, 500}, {310, 0, 310, 500}};
        std::vector<ImgLine> v;
        fixCoordinate(h, v, 35);
        // Only values near the smallest listed one move, to the middle of those taken.
        QCOMPARE(h[0].y0, 120);
        QCOMPARE(h[1].y0, 120);
        QCOMPARE(h[2].y0, 300);
        QCOMPARE(h[3].y0, 310);
        QCOMPARE(h[0].x0, 0);
        QCOMPARE(h[0].x1, 500);
    }

    void plan_data()
    {
        QTest::addColumn<std::vector<TbStruct>>("tables");
        QTest::addColumn<QString>("plan");
        // Page 1000 x 1000: strips end at 998.
        QTest::addRow("gap_50_above_skipped")
            << std::vector<TbStruct>{tableAt(0, 50, 998, 998)} << "table0";
        QTest::addRow("gap_51_above_recognised")
            << std::vector<TbStruct>{tableAt(0, 51, 998, 998)} << "strip(0,0,998,51) table0";
        // The margins are 40 pixels at the top and left and 38 at the right and bottom, up to 998.
        // None exceeds 50, so no strip is planned.
        QTest::addRow("table_covers_page")
            << std::vector<TbStruct>{tableAt(40, 40, 960, 960)} << "table0";
        // Tables with the same top share a band reaching down to the lowest bottom, 600. The
        // strips between and beside them take the full band height of 500, though table 0 ends at
        // 400, and the rest below is 998 - 600 = 398 high.
        QTest::addRow("two_tables_one_band")
            << std::vector<TbStruct>{tableAt(0, 100, 300, 400), tableAt(400, 100, 700, 600)}
            << "strip(0,0,998,100) table0 strip(300,100,100,500) table1 "
               "strip(700,100,298,500) strip(0,600,998,398)";
        // Tops that differ by one pixel already make separate bands: the first runs from 100 to
        // 500, and the second starts from its own top at 101, giving a height of 998 - 101 = 897.
        QTest::addRow("tops_one_apart_two_bands")
            << std::vector<TbStruct>{tableAt(0, 100, 400, 500), tableAt(500, 101, 998, 998)}
            << "strip(0,0,998,100) table0 strip(400,100,598,400) strip(0,101,500,897) table1";
    }

    void plan()
    {
        QFETCH(std::vector<TbStruct>, tables);
        QFETCH(QString, plan);
        QCOMPARE(describePlan(tbimg_plan(tables, 1000, 1000)), plan);
    }

    void recognisesWordsInCells()
    {
        QImage page(1700, 1100, QImage::Format_RGB32);
        page.fill(Qt::white);
        {
            // The inner scope ends the painter before the image is saved.
            QPainter p(&page);
            p.setPen(QPen(Qt::black, 3));
            // Two columns of 600 pixels and two rows of 200; the text rectangles below repeat
            // these cells, so a change here has to be made there too.
            const int xs[] = {150, 750, 1350}, ys[] = {250, 450, 650};
            for (int y : ys)
                p.drawLine(xs[0], y, xs[2], y);
            for (int x : xs)
                p.drawLine(x, ys[0], x, ys[2]);
            QFont f("Liberation Sans");
            f.setPixelSize(48);
            p.setFont(f);
            p.drawText(QRect(150, 250, 600, 200), Qt::AlignCenter, "Apple");
            p.drawText(QRect(750, 250, 600, 200), Qt::AlignCenter, "Banana");
            p.drawText(QRect(150, 450, 600, 200), Qt::AlignCenter, "Cherry");
            p.drawText(QRect(750, 450, 600, 200), Qt::AlignCenter, "Damson");
            p.drawText(QRect(150, 60, 1200, 100), Qt::AlignLeft, "Fruit prices");
            p.drawText(QRect(150, 850, 1200, 100), Qt::AlignLeft, "Total due");
        }
        QVERIFY(page.save(m_tmp.filePath("table.png")));
        std::string err;
        TesseractResultSet set =
            tesseract_tbimg2html(m_tessdata, "eng", QFile::encodeName(m_tmp.filePath("table.png")),
                                 QFile::encodeName(m_tmp.filePath("table_tabla.jpg")), &err);
        QCOMPARE(QString::fromStdString(err), QString());
        // The heading, the table and the closing line come back as separate results in page order.
        // The count is checked first because the three lookups below depend on it.
        QCOMPARE(int(set.size()), 3);
        // Blocks and tables share a base class; the cast gives null for the wrong kind, which the
        // check below turns into a failure.
        auto *above = dynamic_cast<const TesseractBlockResult *>(set.at(0));
        auto *table = dynamic_cast<const TesseractTableResult *>(set.at(1));
        auto *below = dynamic_cast<const TesseractBlockResult *>(set.at(2));
        QVERIFY(above && table && below);
        QCOMPARE(blockText(*above), QString("Fruit prices"));
        QCOMPARE(blockText(*below), QString("Total due"));
        QCOMPARE(int(table->rows.size()), 2);
        QStringList texts;
        for (const auto &row : table->rows)
            for (const TesseractTableTd &td : row) {
                texts << blockText(td.block);
                QCOMPARE(td.colspan, 1);
                QVERIFY(qAbs(td.width - 600) <= 4);
            }
        QCOMPARE(texts.join(','), QString("Apple,Banana,Cherry,Damson"));
        const QString html = QString::fromStdString(tesseract_resultset_html(set, 5, nullptr));
        // Each column is about 600 of 1200 pixels, so its share is 50 percent, or 49 when the
        // detected boundaries fall slightly short.
        QVERIFY2(html.contains(QRegularExpression(
                     "<td colspan=\"1\" rowspan=\"1\" width=\"(49|50)%\">Apple</td>")),
                 qPrintable(html));
        // The set holds plain pointers that the caller must release, so everything read from it
        // has to be read before this.
        tesseract_resultset_del(set);
    }

    void noTableFallsBackToPlainRun()
    {
        QImage page(1200, 500, QImage::Format_RGB32);
        page.fill(Qt::white);
        {
            QPainter p(&page);
            QFont f("Liberation Sans");
            f.setPixelSize(48);
            p.setFont(f);
            p.drawText(100, 200, "Plain page text");
        }
        QVERIFY(page.save(m_tmp.filePath("plain.png")));
        const QByteArray img = QFile::encodeName(m_tmp.filePath("plain.png"));
        std::string err;
        TesseractResultSet viaTables = tesseract_tbimg2html(
            m_tessdata, "eng", img, QFile::encodeName(m_tmp.filePath("plain_tabla.jpg")), &err);
        QCOMPARE(err, std::string());
        TesseractResultSet plain = tesseract_img2html(m_tessdata, "eng", img, &err);
        QCOMPARE(int(viaTables.size()), 1);
        // Without a table the result must match the plain run down to the same HTML, not merely
        // contain the same words.
        QCOMPARE(QString::fromStdString(tesseract_resultset_html(viaTables, 5, nullptr)),
                 QString::fromStdString(tesseract_resultset_html(plain, 5, nullptr)));
        QCOMPARE(blockText(*static_cast<const TesseractBlockResult *>(viaTables.at(0))),
                 QString("Plain page text"));
        tesseract_resultset_del(viaTables);
        tesseract_resultset_del(plain);
    }

    void badInput_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("prefix");
        // No file of this name is ever created, while the rows below write theirs while the table
        // is built. That works because initTestCase() has already run by then.
        QTest::addRow("missing") << "missing.png"
                                 << "tesseract_tbimg2html failed. image file not found";
        QFile empty(m_tmp.filePath("empty.png"));
        empty.open(QIODevice::WriteOnly);
        empty.close();
        QTest::addRow("empty") << "empty.png"
                               << "tesseract_tbimg2html failed. image file is empty";
        // Has content, so it gets past the check for an empty file and fails only when decoded.
        QFile junk(m_tmp.filePath("junk.png"));
        junk.open(QIODevice::WriteOnly);
        junk.write("not a png");
        junk.close();
        QTest::addRow("unreadable") << "junk.png"
                                    << "tesseract_tbimg2html failed. cannot read image";
        cv::imwrite(m_tmp.filePath("narrow.png").toStdString(),
                    cv::Mat(400, 1, CV_8UC1, cv::Scalar(0)));
        // No tables on a one-pixel-wide page: the plain run refuses it.
        QTest::addRow("one_pixel_wide") << "narrow.png"
                                        << "tesseract_img2html failed. image too small";
    }

    void badInput()
    {
        QFETCH(QString, file);
        QFETCH(QString, prefix);
        std::string err;
        TesseractResultSet set =
            tesseract_tbimg2html(m_tessdata, "eng", QFile::encodeName(m_tmp.filePath(file)),
                                 QFile::encodeName(m_tmp.filePath("bad_tabla.jpg")), &err);
        // A failed run returns no results, so there is nothing to release here.
        QVERIFY(set.empty());
        // Only the start is compared, leaving the message free to add details such as the image
        // size.
        QVERIFY2(QString::fromStdString(err).startsWith(prefix), err.c_str());
    }
};

// The test class is defined in a source file, so the code moc generates for it has to be included
// after it, as the next line does.
QTEST_MAIN(TestTabla)
#include "tst_tabla.moc"
