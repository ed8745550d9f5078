/*
 * Checks the flattening of photographed pages in two layers. Small hand-made inputs with known
 * answers go first, testing single stages such as blob filtering, linking into spans, sampling,
 * projection, the line field and even lighting. Synthetic photos then go through dewarp_image, and
 * its output is judged by size, brightness, place on the page, line curvature and text recognition
 * errors. initTestCase must have run before the photo tests, because it draws the shared pages and
 * finds the recognition data. The tests write their images into one temporary folder, so file
 * names have to differ wherever two results must not mix.
 */
#include "ocr/tesseract_ocr.h"
#include "page_dewarp/page_dewarp.h"
#include "platform/tdataqrc.h"
#include "tests/common/pagegen.h"
#include "tests/common/pagephoto.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QtConcurrent>
#include <QtTest>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <iostream>
#include <random>
#include <sstream>

using namespace page_dewarp;

namespace {

// A blob given by the corners of a w x h rectangle: its extent along its axis is w.
ContourInfo blob(int x, int y, int w, int h)
{
    const std::vector<cv::Point> c{{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}};
    // boundingRect counts pixels inclusively, so blob(0, 100, 50, 4) gets a rectangle of 51 x 5
    // although its corners lie 50 and 4 apart. The mask must be cut with this rectangle, not with
    // w and h.
    const cv::Rect r = cv::boundingRect(c);
    return ContourInfo(c, r, make_tight_mask(c, r.x, r.y, r.width, r.height));
}

// Runs f with standard output captured.
template <typename F> std::string captureStdout(F f)
{
    // Swapping the buffer of std::cout catches what is written through that stream; output sent by
    // printf would pass by. The old buffer has to be back in place before out goes away, since the
    // stream would otherwise point at a dead buffer.
    std::ostringstream out;
    std::streambuf *old = std::cout.rdbuf(out.rdbuf());
    f();
    std::cout.rdbuf(old);
    return out.str();
}

// Recognises an image in two steps: a normalised copy is written to norm.jpg in the work folder,
// then Tesseract reads that copy in English. The copy has a fixed name and is overwritten by the
// next call, so two calls with the same work folder must not overlap.
QString recognise(const QByteArray &tessdata, const QString &image, const QString &work)
{
    // When normalising fails, the error message is returned as if it were the text. It then counts
    // as misread characters, so the failure shows up as a bad error rate.
    std::string err;
    const QByteArray norm = QFile::encodeName(work + "/norm.jpg");
    if (!tesseract_fixdpi(QFile::encodeName(image), norm, false, false, &err, nullptr))
        return QString::fromStdString(err);
    TesseractResultSet set = tesseract_img2html(tessdata, "eng", norm, &err);
    QStringList words;
    for (AbsTesseractResult *r : set)
        for (const TesseractWord &w : static_cast<TesseractBlockResult *>(r)->words)
            words << QString::fromStdString(w.text);
    // The words have been copied into QStrings by now, so the result set can be released before
    // they are joined.
    tesseract_resultset_del(set);
    return words.join(' ');
}

// A photo set-up by name: a bent A4 page in a 1500 x 2000 photo.
pagegen::PhotoSetup photoSetup(const QString &kind)
{
    // These values are the base that the branches below alter. A kind that matches no branch, such
    // as "dark", keeps them unchanged, and so does a misspelt one.
    pagegen::PhotoSetup s;
    s.size = cv::Size(1500, 2000);
    s.pageHeight = 1.7;
    s.alpha = 0.5;
    s.beta = -0.3;
    s.rvec = cv::Vec3d(0.05, 0.1, 0.02);
    s.shift = cv::Point2d(-0.08, 0);
    if (kind == "textured") {
        s.surface = pagegen::Surface::Textured;
        s.seed = 3;
    } else if (kind == "tilted") {
        s.rvec = cv::Vec3d(0.3, 0.15, 0.04);
        s.pageHeight = 1.6;
    } else if (kind == "falloff") {
        s.falloff = 0.5;
    } else if (kind == "fills_frame") {
        // Without a surface and with a larger page, no background is left around the paper, which
        // is the case where the whole picture counts as the page.
        s.surface = pagegen::Surface::None;
        s.pageHeight = 2.2;
        s.rvec = cv::Vec3d(0.02, 0.08, 0.0);
    } else if (kind == "flat") {
        // Zero alpha and beta take the bend out. The small rotation stays, so the photo is still
        // not perfectly square on.
        s.alpha = s.beta = 0;
        s.rvec = cv::Vec3d(0.02, 0.02, 0.01);
    } else if (kind == "no_page_textured") {
        s.surface = pagegen::Surface::Textured;
        s.withPage = false;
    } else if (kind == "no_page_dark") {
        s.withPage = false;
    }
    return s;
}

// The paper's level across a flattened page: the brightest tenth's lower bound (the 90th
// percentile) in each of 4 x 4 tiles, least and greatest.
std::pair<int, int> paperLevels(const cv::Mat &page)
{
    // The limits start the wrong way round so that the first tile sets both. The page must be
    // 8-bit with one channel and at least 4 x 4 pixels, or a tile would be empty.
    int lo = 255, hi = 0;
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i) {
            // Multiplying before dividing makes neighbouring tiles share their bounds, so no row
            // or column is lost: 10 rows split at 0, 2, 5, 7 and 10.
            const cv::Mat tile = page(cv::Range(j * page.rows / 4, (j + 1) * page.rows / 4),
                                      cv::Range(i * page.cols / 4, (i + 1) * page.cols / 4));
            std::vector<uchar> v(tile.begin<uchar>(), tile.end<uchar>());
            // nth_element puts the value that full sorting would place at this index there,
            // without sorting the rest. With 100 pixels that is index 90. Ink is dark and covers
            // the smaller part of a tile, so a value this high up is paper.
            std::nth_element(v.begin(), v.begin() + long(v.size() * 9 / 10), v.end());
            lo = std::min(lo, int(v[v.size() * 9 / 10]));
            hi = std::max(hi, int(v[v.size() * 9 / 10]));
        }
    return {lo, hi};
}

// Area of a quadrilateral (shoelace).
double quadArea(const std::vector<cv::Point2d> &q)
{
    // The corners must follow the outline, in either direction, since the sign is dropped at the
    // end. For (0,0), (2,0), (2,3), (0,3) the terms are 0, 6, 6 and 0, which gives 12 / 2 = 6.
    double a = 0;
    for (size_t i = 0; i < q.size(); ++i) {
        const cv::Point2d &p = q[i], &n = q[(i + 1) % q.size()];
        a += p.x * n.y - n.x * p.y;
    }
    return std::fabs(a) / 2;
}

} // namespace

// Qt Test runs the private slots as tests. A slot whose name ends in _data fills the table for the
// slot of the same name without that ending, which then runs once per row and reads its columns
// with QFETCH. Column names and types must therefore agree between the two.
class TestPageDewarp : public QObject
{
    Q_OBJECT

    QTemporaryDir m_tmp;
    // Folder that holds eng.traineddata, encoded as a file name for Tesseract.
    QByteArray m_tessdata;
    // A page of plain lines; its text is the truth for both m_curved and m_flatPhoto.
    pagegen::DrawnPage m_flat;
    QString m_curved;    // the flat page bent and photographed
    QString m_flatPhoto; // the flat page photographed square on

    pagegen::DrawnPage m_book; // the page of the photographs

    // Builds a name inside the temporary folder without creating anything, so it also serves for
    // files that must not exist.
    QString path(const QString &name) const { return m_tmp.filePath(name); }

    // Character error rate (fraction) of recognising `image` as the recognition run does.
    double errorRate(const QString &image)
    {
        // charErrorRate gives a percentage, hence the division. The truth is the text of m_book,
        // so this helper suits only photos of that page.
        return pagegen::charErrorRate(m_book.text, recognise(m_tessdata, image, m_tmp.path())) /
               100.0;
    }

    // Photographs the book page as `kind` asks and saves it; the photo's truth in `photo`.
    QString photograph(const QString &kind, pagegen::PagePhoto &photo)
    {
        // The truth is filled in before the file is written, so it is valid even when saving
        // fails. A failed save is reported as an empty name, which callers must check.
        photo = pagegen::photographOnSurface(m_book.image, photoSetup(kind));
        const QString file = path(kind + "_photo.png");
        return cv::imwrite(file.toStdString(), photo.image) ? file : QString();
    }

private slots:
    // Qt Test calls this slot before the others, and if a check in it fails the tests do not run.
    // That is why later tests use the members without checking them again.
    void initTestCase()
    {
        QVERIFY(m_tmp.isValid());
        const QString eng = platform::tdataSourcePath(":/eng.traineddata");
        QVERIFY(!eng.isEmpty());
        // Tesseract wants the folder and not the file; absolutePath drops the file name.
        m_tessdata = QFile::encodeName(QFileInfo(eng).absolutePath());

        m_book = pagegen::drawBookPage(150, 5);
        m_flat = pagegen::drawLinesPage(18, 1500, 2000, 11);
        // Both photographs show the same drawn page. One gets a bend and a rotation, the other
        // neither, so differences in recognition come from the shape and not from the text.
        const double bend[3] = {0.15, 0.05, 0.0}, none[3] = {0, 0, 0};
        const double t[3] = {-0.75, -1.0, 1.25}, square[3] = {-0.75, -1.0, 1.2};
        m_curved = path("curved.png");
        QVERIFY(pagegen::photographPage(m_flat.image, 0.4, -0.3, bend, t, QSize(1500, 2000))
                    .save(m_curved));
        m_flatPhoto = path("flat.png");
        QVERIFY(pagegen::photographPage(m_flat.image, 0, 0, none, square, QSize(1500, 2000))
                    .save(m_flatPhoto));
    }

    void blobFilter_data()
    {
        // w and h are the blob's size after the text mask has been made, not the size drawn. The
        // rows stand on both sides of a limit: 15 against 14 wide, 10 against 11 thick, and 15 x
        // 10 is exactly 1.5 times as wide as high, while 16 x 11 is only 1.45.
        QTest::addColumn<int>("w");
        QTest::addColumn<int>("h");
        QTest::addColumn<bool>("kept");
        QTest::addRow("15x10_kept") << 15 << 10 << true;
        QTest::addRow("14x10_too_narrow") << 14 << 10 << false;
        QTest::addRow("16x11_too_tall_for_width") << 16 << 11 << false;
        QTest::addRow("thickness_10_kept") << 40 << 10 << true;
        QTest::addRow("thickness_11_dropped") << 40 << 11 << false;
        QTest::addRow("height_2_kept") << 20 << 2 << true;
    }

    void blobFilter()
    {
        QFETCH(int, w);
        QFETCH(int, h);
        QFETCH(bool, kept);
        // The text mask widens a blob by 8 (9 x 1 dilation) and lowers it by 2 (1 x 3 erosion).
        cv::Mat img(200, 300, CV_8UC3, cv::Scalar(255, 255, 255));
        // The drawn size undoes the mask's changes in advance. For the 15 x 10 row a 7 x 12 bar is
        // drawn; widening by 8 and lowering by 2 then gives 15 x 10.
        cv::rectangle(img, cv::Rect(100, 80, w - 8, h + 2), cv::Scalar(0, 0, 0), cv::FILLED);
        cv::Mat pagemask;
        std::vector<cv::Point> outline;
        // This fills pagemask, which get_contours needs below, so the order of the two calls
        // matters.
        get_page_extents(img, pagemask, outline);
        QCOMPARE(cv::countNonZero(pagemask), 300 * 200); // margins 0: the whole image
        std::vector<ContourInfo> blobs;
        get_contours("", img, pagemask, blobs);
        QCOMPARE(int(blobs.size()), kept ? 1 : 0);
        if (kept) {
            // The size is checked as well as the count, because a wrong assumption about the mask
            // would put the rows on the wrong side of the limits.
            QCOMPARE(blobs[0].rect.width, w);
            QCOMPARE(blobs[0].rect.height, h);
        }
    }

    void edgeLimits_data()
    {
        // With b level with a, the gap is bx - 50: 150 gives 100 and 151 gives 101. Below 50 the
        // two overlap, by 1 at 49 and by 2 at 48.
        QTest::addColumn<int>("bx");
        QTest::addColumn<int>("by");
        QTest::addColumn<bool>("accepted");
        // a spans x 0..50 at y 100..104; b is 50 wide.
        QTest::addRow("gap_100_accepted") << 150 << 100 << true;
        QTest::addRow("gap_101_rejected") << 151 << 100 << false;
        QTest::addRow("overlap_1_accepted") << 49 << 100 << true;
        QTest::addRow("overlap_2_rejected") << 48 << 100 << false;
        // The centres are 100 apart across and 13 apart down, which makes atan(0.13) = 7.4
        // degrees. One pixel more gives 7.97, so the limit lies between the two. The gap is 50 in
        // both rows and cannot be the cause of a refusal.
        QTest::addRow("turn_7_4_degrees_accepted") << 100 << 113 << true;
        QTest::addRow("turn_8_degrees_rejected") << 100 << 114 << false;
    }

    void edgeLimits()
    {
        QFETCH(int, bx);
        QFETCH(int, by);
        QFETCH(bool, accepted);
        ContourInfo a = blob(0, 100, 50, 4);
        ContourInfo b = blob(bx, by, 50, 4);
        // Both blobs must lie level and point right. Otherwise their own slant would add to the
        // angle, and the rows would no longer test the offset between them.
        QVERIFY(a.tangent.x > 0.99 && b.tangent.x > 0.99);
        // The score starts at 0, so a value of -1 afterwards can only have been set by
        // generate_candidate_edge as its sign of refusal.
        Edge e{0, &a, &b};
        generate_candidate_edge(e);
        QCOMPARE(e.score != -1, accepted);
        // Given right to left, a pair that does not overlap is turned round.
        Edge back{0, &b, &a};
        generate_candidate_edge(back);
        // Above 50 the blobs are apart and left and right are clear. Swapping the arguments must
        // then change neither the order in the edge nor the score.
        if (bx > 50) {
            QCOMPARE(back.a, &a);
            QCOMPARE(back.score, e.score);
        }
    }

    void angleDistance_data()
    {
        QTest::addColumn<double>("a");
        QTest::addColumn<double>("b");
        QTest::addColumn<double>("d");
        QTest::addRow("plain") << 0.5 << 0.2 << 0.3;
        // The plain difference is 6.0, more than half a turn, so the shorter way round is 2 * pi -
        // 6.0, about 0.28.
        QTest::addRow("wraps_round") << 3.0 << -3.0 << 2 * CV_PI - 6.0;
        // Exactly half a turn is the greatest distance there is, and it must not wrap to zero or
        // turn negative.
        QTest::addRow("half_turn") << CV_PI << 0.0 << CV_PI;
    }

    void angleDistance()
    {
        QFETCH(double, a);
        QFETCH(double, b);
        QFETCH(double, d);
        QVERIFY(std::fabs(angle_dist(a, b) - d) < 1e-12);
    }

    void spanWidth_data()
    {
        QTest::addColumn<int>("w");
        QTest::addColumn<int>("spans");
        // A span must be wider than 30 to be kept. A lone blob makes a span of its own whose width
        // is the blob's extent, so the limit can be tested exactly.
        QTest::addRow("width_30_dropped") << 30 << 0;
        QTest::addRow("width_31_kept") << 31 << 1;
    }

    void spanWidth()
    {
        QFETCH(int, w);
        QFETCH(int, spans);
        std::vector<ContourInfo> blobs{blob(10, 10, w, 4)};
        std::vector<Span> out;
        // The images are empty, so the outcome can rest only on the blobs.
        assemble_span("", cv::Mat(), cv::Mat(), blobs, out);
        QCOMPARE(int(out.size()), spans);
    }

    void linksOnePredecessorAndSuccessor()
    {
        // Three blobs on a line and one below the middle: each blob gets at most one link
        // either way, and the line forms one span from left to right.
        std::vector<ContourInfo> blobs{blob(120, 50, 50, 4), blob(0, 50, 50, 4),
                                       blob(60, 50, 50, 4), blob(60, 58, 50, 4)};
        std::vector<Span> spans;
        // The blobs are handed over out of order, at x 120, 0 and 60, so the order from left to
        // right has to come from the linking.
        assemble_span("", cv::Mat(), cv::Mat(), blobs, spans);
        // Links point at the elements of blobs themselves, so the vector must not grow or move
        // while spans are in use. Checking both directions also rules out two blobs sharing a
        // successor, since that successor can name only one predecessor.
        for (const ContourInfo &c : blobs) {
            if (c.next)
                QCOMPARE(c.next->prev, &c);
            if (c.prev)
                QCOMPARE(c.prev->next, &c);
        }
        QVERIFY(!spans.empty());
        const Span &first = spans.front();
        for (size_t i = 1; i < first.size(); ++i)
            QVERIFY(first[i - 1]->center.x < first[i]->center.x);
    }

    void samplingColumns_data()
    {
        QTest::addColumn<int>("w");
        QTest::addColumn<QString>("columns");
        // Samples lie 20 columns apart, and what is left over is split between the two ends. Width
        // 31 has 30 steps from first to last column; 10 are left over, so sampling starts at 5 and
        // gives 5 and 25.
        QTest::addRow("width_31") << 31 << "5,25";
        // None of the 19 steps makes a full stride, so there is one sample at half of 19, rounded
        // down to 9.
        QTest::addRow("width_20") << 20 << "9";
        QTest::addRow("width_15") << 15 << "7";
        // Here 60 steps divide evenly, so the first and last columns are both sampled.
        QTest::addRow("width_61") << 61 << "0,20,40,60";
    }

    void samplingColumns()
    {
        QFETCH(int, w);
        QFETCH(QString, columns);
        // A filled w x 5 blob at (40, 30): every column's mean row is 2.
        std::vector<cv::Point> c{{40, 30}, {40 + w - 1, 30}, {40 + w - 1, 34}, {40, 34}};
        // The corner points include the last pixel, so they agree with a rectangle w wide and 5
        // high. Rows 0 to 4 have the mean 2, which puts the samples at y = 30 + 2 = 32.
        ContourInfo info(c, cv::Rect(40, 30, w, 5), cv::Mat::ones(5, w, CV_8UC1));
        ContourInfo *p = &info;
        std::vector<std::vector<cv::Point2d>> points;
        const cv::Size shape(400, 300);
        sample_spans(shape, {Span{p}}, points);
        QCOMPARE(int(points.size()), 1);
        // sample_spans returns normalised coordinates; converting back with the same shape makes
        // them comparable to pixel columns.
        norm2pix(shape, points[0]);
        QStringList got;
        for (const cv::Point2d &pt : points[0]) {
            // Rounding removes the tiny errors left by going to normalised units and back.
            got << QString::number(qRound(pt.x - 40));
            QVERIFY(std::fabs(pt.y - 32) < 1e-9);
        }
        QCOMPARE(got.join(','), columns);
    }

    void normalisedCoordinates()
    {
        std::vector<cv::Point2d> pts{{0, 0}, {400, 300}, {200, 150}};
        // The origin moves to the image centre, and both axes are divided by half the longer side,
        // here 200. The x of the first corner becomes (0 - 200) / 200 = -1 and its y becomes (0 -
        // 150) / 200 = -0.75, so shapes keep their proportions.
        pix2norm(cv::Size(400, 300), pts);
        QCOMPARE(pts[0], cv::Point2d(-1, -0.75));
        QCOMPARE(pts[1], cv::Point2d(1, 0.75));
        QCOMPARE(pts[2], cv::Point2d(0, 0));
        norm2pix(cv::Size(400, 300), pts);
        QCOMPARE(pts[1], cv::Point2d(400, 300));
    }

    void workingImageScale_data()
    {
        QTest::addColumn<QSize>("in");
        QTest::addColumn<QSize>("out");
        QTest::addRow("fits_1280x700_scale_1") << QSize(1280, 700) << QSize(1280, 700);
        // The size is divided by a whole number, rounded up. Against the 1280 x 700 of the row
        // above, 1500 / 700 = 2.14 becomes 3, and 2000 / 3 rounds to 667.
        QTest::addRow("2000x1500_scale_3") << QSize(2000, 1500) << QSize(667, 500);
        // Height decides here as well: 2000 / 700 = 2.86 becomes 3, which gives 500 x 667.
        QTest::addRow("tall_page") << QSize(1500, 2000) << QSize(500, 667);
    }

    void workingImageScale()
    {
        QFETCH(QSize, in);
        QFETCH(QSize, out);
        const cv::Mat src(in.height(), in.width(), CV_8UC3, cv::Scalar(255, 255, 255));
        cv::Mat small;
        resize_to_screen(src, small, WORK_MAX_WIDTH, WORK_MAX_HEIGHT);
        QCOMPARE(QSize(small.cols, small.rows), out);
    }

    void projectionMatchesOpenCv()
    {
        // A fixed seed repeats the same parameters and points in each run, so a failure can be
        // reproduced.
        std::mt19937 rng(5);
        std::uniform_real_distribution<double> u(-1, 1);
        std::vector<double> data(12), xs(200), ys(200);
        for (int round = 0; round < 20; ++round) {
            for (double &d : data)
                d = u(rng) * 0.3;
            // The depth stays between 1.1 and 1.3, well away from zero, because the projection
            // divides by it.
            data[TVEC_BEGIN + 2] = 1.2 + u(rng) * 0.1;
            for (size_t i = 0; i < xs.size(); ++i) {
                xs[i] = u(rng) + 1;
                ys[i] = u(rng) + 1;
            }
            std::vector<cv::Point2d> fast, ref;
            project_xy(xs, ys, data.data(), fast);
            project_xy_reference(xs, ys, data.data(), ref);
            QCOMPARE(fast.size(), ref.size());
            // The comparison is byte for byte, with no tolerance. Any rewrite of project_xy that
            // changes the order of its floating-point operations may fail here, even if the
            // results look the same when printed.
            QCOMPARE(std::memcmp(fast.data(), ref.data(), fast.size() * sizeof(cv::Point2d)), 0);
        }
    }

    void helpers()
    {
        // Despite its name the function rounds up, after cutting off the fraction: 32.9 becomes
        // 32, already a multiple of 16, while 33 goes up to 48.
        QCOMPARE(round_nearest_multiple(32.9, 16), 32);
        QCOMPARE(round_nearest_multiple(33.0, 16), 48);
        // Both ends are included, so five values from 0 to 1 lie 0.25 apart.
        const std::vector<double> l = linspace(0, 1, 5);
        QCOMPARE(l.size(), size_t(5));
        QCOMPARE(l[4], 1.0);
        std::vector<double> X, Y;
        // Points come out row by row: X repeats the whole list for each y, while Y holds one value
        // for the length of a row.
        meshgrid({1, 2, 3}, {10, 20}, X, Y);
        QCOMPARE(X, std::vector<double>({1, 2, 3, 1, 2, 3}));
        QCOMPARE(Y, std::vector<double>({10, 10, 10, 20, 20, 20}));
        std::vector<double> vals(2);
        // Coefficients start with the highest power, so {1, 0, -1} is x * x - 1, giving 3 at 2 and
        // 8 at 3. The result vector is sized before the call.
        polyval({1, 0, -1}, {2, 3}, vals);
        QCOMPARE(vals, std::vector<double>({3, 8}));
    }

    void skipped_data()
    {
        QTest::addColumn<QString>("kind");
        // The number of spans that the printed message must report.
        QTest::addColumn<int>("spans");
        QTest::addRow("blank_page") << "blank" << 0;
        QTest::addRow("one_by_one") << "tiny" << 0;
        // One line is found as a span, yet a single span is still too little to flatten by.
        QTest::addRow("one_text_line") << "oneline" << 1;
    }

    void skipped()
    {
        QFETCH(QString, kind);
        QFETCH(int, spans);
        const QString in = path(kind + ".png");
        if (kind == "blank") {
            QImage img(1200, 900, QImage::Format_RGB32);
            img.fill(Qt::white);
            QVERIFY(img.save(in));
        } else if (kind == "tiny") {
            QImage img(1, 1, QImage::Format_RGB32);
            img.fill(Qt::black);
            QVERIFY(img.save(in));
        } else {
            QVERIFY(pagegen::drawText({"A single line of text across the whole page width"}, 8, 100,
                                      1200, 900)
                        .image.save(in));
        }
        const QString out = path(kind + "_dewarp.jpg");
        // Starting at true makes sure that the false checked below came from the call.
        bool ok = true;
        const std::string printed =
            captureStdout([&] { ok = dewarp_image(in.toStdString(), out.toStdString()); });
        QVERIFY(!ok);
        // The whole message is compared, blanks and line end included, so a change of its wording
        // has to be made here too.
        QCOMPARE(QString::fromStdString(printed),
                 QString("skipping  because only %1 spans\n").arg(spans));
        QVERIFY(!QFileInfo::exists(out));
    }

    void unreadableInputs()
    {
        const QString out = path("none_dewarp.jpg");
        QVERIFY(!dewarp_image(path("missing.png").toStdString(), out.toStdString()));
        QFile junk(path("junk.png"));
        QVERIFY(junk.open(QIODevice::WriteOnly));
        junk.write("not an image");
        // Closing writes the buffered bytes to disk; before that dewarp_image might find an empty
        // file instead of a broken one.
        junk.close();
        QVERIFY(!dewarp_image(path("junk.png").toStdString(), out.toStdString()));
        // Both failing calls were given the same output name, so this one check covers them both.
        QVERIFY(!QFileInfo::exists(out));
    }

    void noisePage()
    {
        cv::Mat noise(900, 1200, CV_8UC3);
        cv::randu(noise, cv::Scalar::all(0), cv::Scalar::all(255));
        QVERIFY(cv::imwrite(path("noise.png").toStdString(), noise));
        const QString out = path("noise_dewarp.jpg");
        captureStdout([&] {
            // Both results are acceptable here; only a written output is checked further. A
            // failing QVERIFY returns from the lambda alone, so captureStdout still gets to
            // restore standard output.
            const bool ok = dewarp_image(path("noise.png").toStdString(), out.toStdString());
            // Noise has no text lines; whatever it finds must not give a huge or broken output.
            if (ok) {
                const cv::Mat o = cv::imread(out.toStdString(), cv::IMREAD_UNCHANGED);
                QVERIFY(!o.empty() && o.cols % 16 == 0 && o.rows % 16 == 0);
                // The product is formed in double because rows times columns of a huge image could
                // overflow an int.
                QVERIFY(double(o.cols) * o.rows <= double(kMaxOutputPixels));
            }
        });
    }

    void degenerateFitRefused_data()
    {
        QTest::addColumn<double>("w");
        QTest::addColumn<double>("h");
        QTest::addRow("page_near_zero") << 1e-9 << 1e-9;
        QTest::addRow("page_enormous") << 1e6 << 1e6;
        QTest::addRow("negative") << -1.0 << 2.0;
        // Comparisons with not-a-number are false, so a plain test for w <= 0 would let this row
        // through.
        QTest::addRow("not_a_number") << std::nan("") << 1.0;
    }

    void degenerateFitRefused()
    {
        QFETCH(double, w);
        QFETCH(double, h);
        const cv::Mat img(400, 300, CV_8UC3, cv::Scalar(255, 255, 255));
        Params p;
        // These parameters stay the same for all rows, so the refusal has to come from the page
        // size alone.
        p.set(cv::Mat::zeros(3, 1, CV_64F), (cv::Mat_<double>(3, 1) << -0.75, -1, 1.2), {0, 0},
              {0.1}, {{0.1, 0.2}});
        const double dims[2] = {w, h};
        const QString out = path("degenerate.png");
        QVERIFY_EXCEPTION_THROWN(remap_image(out.toStdString(), img, img, dims, p), std::exception);
        // The refusal must happen before anything is written, so the caller never finds a partial
        // output.
        QVERIFY(!QFileInfo::exists(out));
    }

    void findsThePage_data()
    {
        QTest::addColumn<QString>("kind");
        // The enum travels as an int, so Qt Test can store it in a column and print both values
        // when they differ.
        QTest::addColumn<int>("expected");
        QTest::addRow("bent_on_dark_surface") << "dark" << int(PageRegion::Found);
        QTest::addRow("bent_on_textured_surface") << "textured" << int(PageRegion::Found);
        QTest::addRow("perspective_tilt") << "tilted" << int(PageRegion::Found);
        QTest::addRow("light_falling_off") << "falloff" << int(PageRegion::Found);
        QTest::addRow("page_fills_the_frame") << "fills_frame" << int(PageRegion::WholeImage);
        QTest::addRow("textured_surface_no_page") << "no_page_textured" << int(PageRegion::NoPage);
        QTest::addRow("dark_surface_no_page") << "no_page_dark" << int(PageRegion::NoPage);
    }

    void findsThePage()
    {
        QFETCH(QString, kind);
        QFETCH(int, expected);
        const pagegen::PagePhoto photo =
            pagegen::photographOnSurface(m_book.image, photoSetup(kind));
        const PageRegion region = find_page(photo.image);
        QCOMPARE(int(region.kind), expected);
        // A missing page needs a reason in words.
        if (region.kind == PageRegion::NoPage)
            QVERIFY(!region.reason.empty());
        // Only a found page has an outline of its own that can be held against the truth.
        if (region.kind != PageRegion::Found)
            return;
        // The region found is the page: they overlap by at least 95 % of their union.
        cv::Mat found;
        std::vector<cv::Point> outline;
        page_mask_of(region, photo.image.size(), 1.0, 0, found, outline);
        // Both masks mark the page with non-zero pixels, so AND counts the shared area and OR the
        // union. The quotient drops both when page is missed and when surface is taken in.
        const double inter = cv::countNonZero(found & photo.pageMask);
        const double uni = cv::countNonZero(found | photo.pageMask);
        QVERIFY2(inter / uni >= 0.95, qPrintable(QString("overlap %1").arg(inter / uni)));
        // A few pixels in, the mask stays on the page.
        page_mask_of(region, photo.image.size(), 1.0, int(std::ceil(3 * region.precision)), found,
                     outline);
        // The mask has been drawn in by three times the region's own precision, rounded up, so a
        // precision of 1.5 means 5 pixels. What remains outside the true page is boxed in, and the
        // box is empty when nothing does.
        const cv::Rect off = cv::boundingRect(found & ~photo.pageMask);
        QVERIFY2(off.area() == 0, qPrintable(QString("off the page at %1,%2 %3x%4")
                                                 .arg(off.x)
                                                 .arg(off.y)
                                                 .arg(off.width)
                                                 .arg(off.height)));
    }

    void letterHeightFollowsTheText()
    {
        // The same lines drawn at two sizes measure in proportion, and about as high as the
        // letters drawn (between the x-height and the capital height of the font).
        const QStringList lines = pagegen::prose(200, 60, 9).mid(0, 12);
        double measured[2] = {0, 0};
        const int px[2] = {20, 40};
        for (int i = 0; i < 2; ++i) {
            // The size is turned into points at 100 dots per inch with integer division: 20 pixels
            // become 14 points and 40 become 28. The sizes drawn thus stand exactly one to two.
            const pagegen::DrawnPage page =
                pagegen::drawText(lines, px[i] * 72 / 100, 100, 1800, 1500);
            const QString file = path(QString("letters_%1.png").arg(px[i]));
            QVERIFY(page.image.save(file));
            const cv::Mat img = cv::imread(file.toStdString(), cv::IMREAD_COLOR);
            measured[i] = measure_letter_height(img, PageRegion());
            // For the 20 pixel font this accepts 8 to 16 pixels, for the 40 pixel font 16 to 32.
            QVERIFY2(measured[i] >= 0.4 * px[i] && measured[i] <= 0.8 * px[i],
                     qPrintable(QString("%1 px font: %2").arg(px[i]).arg(measured[i])));
        }
        const double ratio = measured[1] / measured[0];
        // The true ratio is 2. The slack allows for measuring in whole pixels, where one pixel
        // weighs heavily on small letters.
        QVERIFY2(ratio > 1.7 && ratio < 2.3, qPrintable(QString("ratio %1").arg(ratio)));
        // A page without text tells nothing.
        QCOMPARE(
            measure_letter_height(cv::Mat(800, 600, CV_8UC3, cv::Scalar::all(255)), PageRegion()),
            0.0);
    }

    void workingScale_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<double>("letter");
        QTest::addColumn<double>("scale");
        // The scale brings letters to 7 pixels: 7 / 14 = 0.5.
        QTest::addRow("letters_14_halved") << QSize(3000, 4000) << 14.0 << 0.5;
        QTest::addRow("small_letters_enlarged") << QSize(600, 800) << 5.0 << 1.4;
        // 7 / 2 would be 3.5, but enlarging stops at 2.
        QTest::addRow("tiny_letters_enlarged_twice_at_most") << QSize(600, 800) << 2.0 << 2.0;
        // The letters ask for 7 / 3.5 = 2, but the working image may hold 4 million pixels and
        // this one has 3 million already. The scale applies to both sides, hence the square root,
        // about 1.15.
        QTest::addRow("enlarged_within_memory_bound")
            << QSize(1500, 2000) << 3.5 << std::sqrt(4.0e6 / 3.0e6);
        // The letters need no change, but 64 million pixels must shrink to 4 million: the root of
        // 4 / 64 is 0.25.
        QTest::addRow("memory_bound") << QSize(8000, 8000) << 7.0 << 0.25;
        // A letter height of 0 means that none was measured. The scale is then the one used to fit
        // the screen, a third for this size.
        QTest::addRow("unknown_falls_back_to_screen") << QSize(2000, 1500) << 0.0 << 1.0 / 3;
    }

    void workingScale()
    {
        QFETCH(QSize, size);
        QFETCH(double, letter);
        QFETCH(double, scale);
        QVERIFY(std::fabs(working_scale(cv::Size(size.width(), size.height()), letter) - scale) <
                1e-9);
    }

    void straightness_data()
    {
        QTest::addColumn<double>("slope");
        QTest::addColumn<double>("bow");
        QTest::addColumn<double>("expected");
        QTest::addRow("straight_level") << 0.0 << 0.0 << 0.0;
        QTest::addRow("straight_skewed") << 0.2 << 0.0 << 0.0;
        // y = bow * (x - 1)^2 on x = 0, 1, 2: residuals -1/3, 2/3, -1/3 of bow.
        QTest::addRow("bowed") << 0.0 << 1.0 << std::sqrt(2.0 / 9.0);
        // The slope vanishes because each span is compared with its own best straight line. The
        // bow counts in proportion: one unit leaves a root mean square of sqrt(2 / 9), about 0.47,
        // and three units leave three times that.
        QTest::addRow("bowed_and_skewed") << 0.3 << 3.0 << 3 * std::sqrt(2.0 / 9.0);
    }

    void straightness()
    {
        QFETCH(double, slope);
        QFETCH(double, bow);
        QFETCH(double, expected);
        std::vector<std::vector<cv::Point2d>> spans;
        // All three lines have the same shape, so the expected value does not depend on how the
        // spans are combined.
        for (int line = 0; line < 3; ++line) {
            std::vector<cv::Point2d> pts;
            for (int x = 0; x < 3; ++x)
                pts.emplace_back(x, 10 * line + slope * x + bow * (x - 1) * (x - 1));
            spans.push_back(pts);
        }
        spans.push_back({{0, 50}, {1, 99}}); // too short to count
        QVERIFY(std::fabs(line_straightness(spans, 1.0) - expected) < 1e-9);
        // The second argument divides the result, so doubling it halves the measure.
        QVERIFY(std::fabs(line_straightness(spans, 2.0) - expected / 2) < 1e-9);
        // With no span long enough to judge, the answer is -1, which cannot be mistaken for the 0
        // of perfectly straight lines.
        QCOMPARE(line_straightness({{{0, 0}, {1, 1}}}, 1.0), -1.0);
    }

    void lineFieldFit_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("valid");
        QTest::addRow("smile_deepening_down_the_page") << "smile" << true;
        QTest::addRow("frown_leaning_one_way") << "frown" << true;
        QTest::addRow("a_span_across_two_lines_dropped") << "stray" << true;
        QTest::addRow("one_span_too_few") << "one" << false;
    }

    void lineFieldFit()
    {
        QFETCH(QString, kind);
        QFETCH(bool, valid);
        // Lines y = b + d(x, y) over x in -0.6..0.6, y in -0.8..0.8 (normalised units), with
        // d(x, y) = -depth(y) * (x / 0.6)^2 (a smile deepening downward) or a frown with a lean.
        auto field = [&](double x, double y) {
            // u and v run from -1 to 1 over the text. The smile's depth thus grows from 0.01 at
            // the top to 0.03 at the bottom, while the frown's shrinks from 0.03 to 0.01. The
            // frown's term in u alone raises one end and lowers the other.
            const double u = x / 0.6, v = y / 0.8;
            if (kind == "frown")
                return 0.02 * (1 - 0.5 * v) * u * u + 0.01 * u;
            return -0.01 * (2 + v) * u * u;
        };
        std::vector<std::vector<cv::Point2d>> spans;
        const int lines = kind == "one" ? 1 : 20;
        for (int i = 0; i < lines; ++i) {
            // Twenty lines run from -0.8 to 0.8, about 0.084 apart.
            const double b = -0.8 + 1.6 * i / 19.0;
            std::vector<cv::Point2d> pts;
            for (int k = 0; k <= 12; ++k) {
                const double x = -0.6 + 0.1 * k;
                pts.emplace_back(x, b + field(x, b));
            }
            spans.push_back(pts);
        }
        if (kind == "stray") {
            std::vector<cv::Point2d> across;
            // This span climbs from -0.2 to -0.12 on its way across, nearly one line spacing, like
            // a span that starts on one line and ends on the next. Its slope contradicts the lines
            // around it.
            for (int k = 0; k <= 8; ++k)
                across.emplace_back(-0.4 + 0.1 * k, -0.2 + 0.01 * k);
            spans.push_back(across);
        }
        const LineField f = fit_line_field(spans, 0.01);
        QCOMPARE(f.valid(), valid);
        if (!valid)
            return;
        QCOMPARE(f.spansUsed, 20); // the stray span is not among them
        QVERIFY2(f.residual < 1e-3, qPrintable(QString::number(f.residual)));
        // The field moves every line's points by the same amount as its middle (the field is
        // known up to a height per line).
        for (int i = 0; i < 20; ++i) {
            const auto &pts = spans[size_t(i)];
            // Point 6 is the one at x = 0. Taking the offset away must leave the other twelve
            // points of the line at the same height, whatever that height is.
            const double mid = pts[6].y - f.offset(pts[6].x, pts[6].y);
            for (const cv::Point2d &p : pts)
                QVERIFY2(std::fabs(p.y - f.offset(p.x, p.y) - mid) < 5e-4,
                         qPrintable(QString("line %1 at x %2").arg(i).arg(p.x)));
        }
        // Zero down the middle of the text; held at its edges outside it.
        QVERIFY(std::fabs(f.offset(0, 0.3)) < 1e-9);
        // Beyond the last point at x = 0.6 the field keeps its edge value. Carrying the curve on
        // to x = 2.0 would give far larger offsets, with no text to support them.
        QCOMPARE(f.offset(2.0, 0.3), f.offset(0.6, 0.3));
    }

    void lineFieldRendersLinesStraight()
    {
        // Lines drawn bent by a known field come out level: each line's ink lies in one band
        // of rows across the page.
        const cv::Size size(800, 600);
        cv::Mat img(size, CV_8UC1, cv::Scalar(255));
        std::vector<std::vector<cv::Point2d>> spans;
        // At x = 80 the normalised position is (80 - 400) / 400 = -0.8, so the ends of a line move
        // down by 0.04, which is 16 pixels.
        auto bend = [](double x) { return 0.04 * (x / 0.8) * (x / 0.8); }; // normalised units
        for (int i = 0; i < 12; ++i) {
            const double yPix = 60 + 40 * i;
            std::vector<cv::Point> line;
            std::vector<cv::Point2d> pts;
            for (int x = 80; x <= 720; x += 10) {
                std::vector<cv::Point2d> p{{double(x), yPix}};
                pix2norm(size, p);
                p[0].y += bend(p[0].x);
                norm2pix(size, p);
                line.emplace_back(int(std::lround(p[0].x)), int(std::lround(p[0].y)));
            }
            cv::polylines(img, std::vector<std::vector<cv::Point>>{line}, false, cv::Scalar(0), 3);
            // The fit gets the rounded pixels that were drawn, not the exact curve, so it has to
            // cope with errors of up to half a pixel.
            for (const cv::Point &p : line)
                pts.emplace_back(p.x, p.y);
            pix2norm(size, pts);
            spans.push_back(pts);
        }
        const LineField f = fit_line_field(spans, 0.02);
        QVERIFY(f.valid());
        cv::Mat mapx, mapy;
        const cv::Mat flat = render_line_field(img, f, &mapx, &mapy);
        QCOMPARE(flat.cols % REMAP_DECIMATE, 0);
        QCOMPARE(flat.rows % REMAP_DECIMATE, 0);
        // Sizes are rounded up to a multiple of REMAP_DECIMATE, so the result may be larger than
        // the input but must not cut anything off.
        QVERIFY(flat.cols >= img.cols && flat.rows >= img.rows);
        QCOMPARE(mapx.size(), flat.size());
        // A column keeps its place; only rows move.
        QVERIFY(std::fabs(mapx.at<float>(300, 400) - 400) < 0.01);
        // Every line's middle (the mean of its ink rows in a column) stays within a pixel and a
        // half across the page; drawn, it bent by 16 pixels.
        for (int i = 0; i < 12; ++i) {
            double lo = 1e9, hi = -1e9;
            for (int x = 100; x <= 700; x += 10) {
                double sum = 0;
                int n = 0;
                // Line i is centred on row 60 + 40 * i, and its window covers 20 rows either way,
                // so windows do not overlap. Even a line left bent by 16 pixels stays inside its
                // own window and fails by its spread, not by seeming to be gone.
                for (int y = 40 + 40 * i; y < 80 + 40 * i; ++y)
                    if (flat.at<uchar>(y, x) < 128) {
                        sum += y;
                        ++n;
                    }
                QVERIFY2(n > 0, qPrintable(QString("line %1 gone at x %2").arg(i).arg(x)));
                lo = std::min(lo, sum / n);
                hi = std::max(hi, sum / n);
            }
            QVERIFY2(hi - lo <= 1.5,
                     qPrintable(QString("line %1 rows %2..%3").arg(i).arg(lo).arg(hi)));
        }
    }

    void onPageRect_data()
    {
        QTest::addColumn<QRect>("page");
        QTest::addColumn<QRect>("kept");
        // A 40 x 30 mask; the page drawn as a rectangle, with one tooth on the left.
        QTest::addRow("whole_mask") << QRect(0, 0, 40, 30) << QRect(0, 0, 40, 30);
        QTest::addRow("inner_rectangle") << QRect(5, 4, 20, 10) << QRect(5, 4, 20, 10);
        // Keeping the tooth would start the rectangle at column 0, where nearly all of the first
        // ten columns is off the page.
        QTest::addRow("tooth_cut_off") << QRect(10, 0, 30, 30) << QRect(10, 0, 30, 30);
    }

    void onPageRect()
    {
        QFETCH(QRect, page);
        QFETCH(QRect, kept);
        cv::Mat mask = cv::Mat::zeros(30, 40, CV_8UC1);
        mask(cv::Rect(page.x(), page.y(), page.width(), page.height())).setTo(255);
        // Only the tooth row starts at x = 10, so this picks it out without a further column.
        if (page.x() == 10)
            mask(cv::Rect(0, 14, 10, 2)).setTo(255); // a narrow tooth sticking out left
        const cv::Rect r = on_page_rect(mask, 2);
        QCOMPARE(QRect(r.x, r.y, r.width, r.height), kept);
        // A mask without any page has no rectangle to give, so an exception is expected instead of
        // an empty one.
        QVERIFY_EXCEPTION_THROWN(on_page_rect(cv::Mat::zeros(30, 40, CV_8UC1), 2), std::exception);
    }

    void notFlattenedNote_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("note");
        QTest::addRow("empty") << ""
                               << "";
        QTest::addRow("alone") << "Not flattened: no page found."
                               << "Not flattened: no page found.";
        // The note starts at "Not flattened:" and runs to the end of the status; what stands
        // before it is left out.
        QTest::addRow("after_another_note")
            << "The picture is incomplete (cut). Not flattened: fewer than two text lines found."
            << "Not flattened: fewer than two text lines found.";
        QTest::addRow("other_note_only") << "The picture is incomplete (cut)."
                                         << "";
    }

    void notFlattenedNote()
    {
        QFETCH(QString, status);
        QFETCH(QString, note);
        QCOMPARE(QString::fromStdString(not_flattened_note(status.toStdString())), note);
    }

    void thinsTheFit()
    {
        std::vector<std::vector<cv::Point2d>> spans;
        // Span i has 20 + i points at the height y = i, so length and original place can both be
        // read back from the points that survive.
        for (int i = 0; i < FIT_MAX_SPANS + 5; ++i) {
            std::vector<cv::Point2d> pts;
            for (int k = 0; k < 20 + i; ++k)
                pts.emplace_back(k, i);
            spans.push_back(pts);
        }
        thin_span_points(spans);
        QCOMPARE(int(spans.size()), FIT_MAX_SPANS);
        QCOMPARE(spans.front().front().y, 5.0); // the five shortest went, order kept
        for (const auto &pts : spans) {
            // The shortest span left has 25 points, so an exact count holds as long as
            // FIT_MAX_POINTS_PER_SPAN is no more than 25.
            QCOMPARE(int(pts.size()), FIT_MAX_POINTS_PER_SPAN);
            QCOMPARE(pts.front().x, 0.0);
            // The last x of span i is 20 + i - 1, which is 19 + y. Thinning must keep both ends,
            // or the fit would lose the full width of the line.
            QCOMPARE(pts.back().x, double(19 + pts.front().y));
            // Strictly rising x shows that no point was picked twice and that their order was
            // kept.
            for (size_t k = 1; k < pts.size(); ++k)
                QVERIFY(pts[k].x > pts[k - 1].x);
        }
    }

    void evenlyLit_data()
    {
        QTest::addColumn<int>("left");
        QTest::addColumn<int>("right");
        QTest::addRow("light_falling_off_to_the_left") << 110 << 220;
        QTest::addRow("evenly_lit_already") << 200 << 200;
        QTest::addRow("dim_all_over") << 90 << 100;
    }

    void evenlyLit()
    {
        QFETCH(int, left);
        QFETCH(int, right);
        // Paper brightening from left to right, with lines of text (letters 12 pixels high,
        // ink at a fifth of the paper's level).
        cv::Mat page(600, 800, CV_8UC1);
        // The ramp reaches both ends exactly: column 0 gets left, column 799 gets right, and for
        // 110 to 220 column 400 gets 165.
        for (int x = 0; x < page.cols; ++x)
            page.col(x).setTo(left + (right - left) * x / (page.cols - 1));
        cv::Mat ink = cv::Mat::zeros(page.size(), CV_8UC1);
        for (int y = 40; y < 560; y += 30)
            cv::putText(ink, "The quick brown fox jumps over the lazy dog 2024", cv::Point(20, y),
                        cv::FONT_HERSHEY_SIMPLEX, 0.8, cv::Scalar(255), 2);
        cv::Mat dark;
        // Ink at a fifth of its paper copies how shadow works on a real page: 22 on paper of 110,
        // 44 on paper of 220. A fixed ink level would not show whether contrast is kept.
        cv::multiply(page, cv::Scalar(0.2), dark);
        dark.copyTo(page, ink);
        const cv::Mat out = evenly_lit(page, 12);
        QCOMPARE(out.size(), page.size());
        QCOMPARE(out.type(), CV_8UC1);
        const auto [lo, hi] = paperLevels(out);
        QVERIFY2(lo >= kEvenPaper - 8 && hi <= kEvenPaper + 8,
                 qPrintable(QString("paper from %1 to %2").arg(lo).arg(hi)));
        // The ink keeps its place and its contrast: dark where it was drawn, on both sides.
        for (const cv::Rect side : {cv::Rect(0, 0, 200, 600), cv::Rect(600, 0, 200, 600)}) {
            // The drawing's ink mask picks the pixels to average, so text that had moved would
            // bring paper into the mean and raise it. Each side is judged by itself, so a good one
            // cannot hide a bad one.
            const double inkLevel = cv::mean(out(side), ink(side))[0];
            QVERIFY2(inkLevel < 0.35 * kEvenPaper, qPrintable(QString::number(inkLevel)));
        }
    }

    void writesWholeOrNothing()
    {
        const QString file = path("whole/out.png");
        QVERIFY(QDir().mkpath(path("whole")));
        const cv::Mat img(64, 48, CV_8UC1, cv::Scalar(255));
        QVERIFY(write_image_whole(file.toStdString(), img));
        // The folder listing is compared, not just the file's presence, so a leftover temporary
        // file would fail the test.
        QCOMPARE(QDir(path("whole")).entryList(QDir::Files), QStringList{"out.png"});
        QCOMPARE(cv::imread(file.toStdString(), cv::IMREAD_UNCHANGED).cols, 48);
        // A folder that does not exist: false, and nothing left anywhere.
        QVERIFY(!write_image_whole(path("missing/out.png").toStdString(), img));
        QVERIFY(!QFileInfo::exists(path("missing")));
        // An unknown format: false, the earlier file untouched, no partial file.
        QVERIFY(!write_image_whole(path("whole/out.unknownformat").toStdString(), img));
        QCOMPARE(QDir(path("whole")).entryList(QDir::Files), QStringList{"out.png"});
    }

    void bentPhotoFlattened_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addRow("bent_on_dark_surface") << "dark";
        QTest::addRow("bent_on_textured_surface") << "textured";
        QTest::addRow("bent_with_perspective_tilt") << "tilted";
        QTest::addRow("bent_with_light_falling_off") << "falloff";
        QTest::addRow("bent_page_filling_the_frame") << "fills_frame";
    }

    void bentPhotoFlattened()
    {
        QFETCH(QString, kind);
        pagegen::PagePhoto photo;
        const QString in = photograph(kind, photo);
        QVERIFY(!in.isEmpty());
        const QString out = path(kind + "_dewarp.png");
        DewarpStats st;
        const bool ok = dewarp_image(in.toStdString(), out.toStdString(), &st);
        // The note is shown on failure because it gives the reason why the page was not flattened.
        QVERIFY2(ok, st.note.c_str());
        QCOMPARE(int(st.outcome), int(DewarpStats::Flattened));
        QVERIFY(st.note.empty());
        const cv::Mat o = cv::imread(out.toStdString(), cv::IMREAD_UNCHANGED);
        QCOMPARE(o.channels(), 1);
        QCOMPARE(o.cols % 16, 0);
        QCOMPARE(o.rows % 16, 0);
        // Evenly lit: the paper is as bright everywhere (the light falling off toward the fold
        // included), and what is not page has its level.
        const auto [lo, hi] = paperLevels(o);
        QVERIFY2(lo >= kEvenPaper - 12 && hi <= kEvenPaper + 12,
                 qPrintable(QString("paper from %1 to %2").arg(lo).arg(hi)));

        // The output covers the page and not the surface: its corners lie on the page (allowing
        // 2 % of the photo's diagonal) and it spans most of it. A page that fills the frame is
        // the whole picture, as before.
        QCOMPARE(st.page, int(kind == "fills_frame" ? PageRegion::WholeImage : PageRegion::Found));
        if (kind != "fills_frame") {
            const double diag = std::hypot(photo.image.cols, photo.image.rows);
            // A photo of 1500 x 2000 pixels has a diagonal of 2500, so the allowance is 50 pixels.
            const int m = int(0.02 * diag);
            cv::Mat near;
            // A corner may lie slightly outside the photo. The border gives such points a place in
            // the mask, and the dilation then widens the page by m on each side.
            cv::copyMakeBorder(photo.pageMask, near, m, m, m, m, cv::BORDER_REPLICATE);
            cv::dilate(near, near,
                       cv::getStructuringElement(cv::MORPH_RECT, cv::Size(2 * m + 1, 2 * m + 1)));
            QCOMPARE(int(st.outputCorners.size()), 4);
            for (const cv::Point2d &c : st.outputCorners) {
                // The border moved the photo by m to the right and down, so the corners move with
                // it.
                const cv::Point p(int(std::lround(c.x)) + m, int(std::lround(c.y)) + m);
                // The bounds test comes first, so that at() does not read outside the mask.
                QVERIFY2(cv::Rect(0, 0, near.cols, near.rows).contains(p) && near.at<uchar>(p),
                         qPrintable(QString("corner %1,%2 off the page").arg(c.x).arg(c.y)));
            }
            // Lying on the page is not enough, as a tiny patch in its middle would pass too. The
            // output must also cover at least 80 % of the page's area.
            const double share = quadArea(st.outputCorners) / quadArea(photo.corners);
            QVERIFY2(share >= 0.8, qPrintable(QString("output covers %1 of the page").arg(share)));
        }

        // And it reads: at most 5 % character errors, fewer than the photo gives.
        const double before = errorRate(in);
        const double after = errorRate(out);
        // The second condition matters where the photo already reads well: staying under 5 % is no
        // success if flattening made it worse.
        QVERIFY2(after <= 0.05 && after < before,
                 qPrintable(QString("error rate %1 -> %2").arg(before).arg(after)));
    }

    void flatPageNeverWorse_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addRow("flat_photo_on_dark_surface") << "flat";
        QTest::addRow("flat_page_edge_to_edge") << "edge_to_edge";
    }

    void flatPageNeverWorse()
    {
        QFETCH(QString, kind);
        QString in, text;
        // The two kinds show different pages, so each brings the text it has to be compared with.
        if (kind == "edge_to_edge") {
            in = m_flatPhoto;
            text = m_flat.text;
        } else {
            pagegen::PagePhoto photo;
            in = photograph(kind, photo);
            text = m_book.text;
        }
        QVERIFY(!in.isEmpty());
        const QString out = path(kind + "_flat_dewarp.png");
        DewarpStats st;
        const bool ok = dewarp_image(in.toStdString(), out.toStdString(), &st);
        // Recognised as the run would: the flattened page when there is one, else the photo.
        const double before = pagegen::charErrorRate(text, recognise(m_tessdata, in, m_tmp.path()));
        // Without a flattened page the run goes on with the photo, so the rate stays the same. The
        // test then rests on the checks of outcome, note and missing output below.
        const double after =
            ok ? pagegen::charErrorRate(text, recognise(m_tessdata, out, m_tmp.path())) : before;
        QVERIFY2(after <= before, qPrintable(QString("error rate %1 % -> %2 %, %3")
                                                 .arg(before)
                                                 .arg(after)
                                                 .arg(QString::fromStdString(st.note))));
        if (!ok) {
            QCOMPARE(int(st.outcome), int(DewarpStats::NotBetter));
            QVERIFY(QString::fromStdString(st.note).startsWith("Not flattened: "));
            QVERIFY(!QFileInfo::exists(out));
        }
    }

    void photoWithoutPageUnchanged_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addRow("textured_surface") << "no_page_textured";
        QTest::addRow("dark_surface") << "no_page_dark";
    }

    void photoWithoutPageUnchanged()
    {
        QFETCH(QString, kind);
        pagegen::PagePhoto photo;
        const QString in = photograph(kind, photo);
        QVERIFY(!in.isEmpty());
        QFile inFile(in);
        QVERIFY(inFile.open(QIODevice::ReadOnly));
        // The bytes are kept before the call and compared again afterwards, since an image reader
        // could not tell whether the file had been rewritten with the same picture.
        const QByteArray bytes = inFile.readAll();
        inFile.close();
        const QString out = path(kind + "_dewarp.png");
        DewarpStats st;
        bool ok = true;
        const std::string printed =
            captureStdout([&] { ok = dewarp_image(in.toStdString(), out.toStdString(), &st); });
        QVERIFY(!ok);
        QCOMPARE(int(st.outcome), int(DewarpStats::NoPage));
        QVERIFY2(QString::fromStdString(st.note).startsWith("Not flattened: no page found"),
                 st.note.c_str());
        // The outcome, the note and the printed line are three separate reports of the same event,
        // and each has its own wording to keep.
        QVERIFY(QString::fromStdString(printed).startsWith("skipping  because no page was found"));
        QVERIFY(!QFileInfo::exists(out));
        QVERIFY(inFile.open(QIODevice::ReadOnly));
        QCOMPARE(inFile.readAll(), bytes);
    }

    void curvedPageFlattened()
    {
        const QString out = path("curved_dewarp.png");
        DewarpStats st;
        QVERIFY2(dewarp_image(m_curved.toStdString(), out.toStdString(), &st), st.note.c_str());
        const cv::Mat o = cv::imread(out.toStdString(), cv::IMREAD_UNCHANGED);
        QCOMPARE(o.channels(), 1);
        QCOMPARE(o.cols % 16, 0);
        QCOMPARE(o.rows % 16, 0);
        const auto [lo, hi] = paperLevels(o);
        QVERIFY2(lo >= kEvenPaper - 12 && hi <= kEvenPaper + 12,
                 qPrintable(QString("paper from %1 to %2").arg(lo).arg(hi)));

        const double bent = pagegen::lineCurvature(QImage(m_curved));
        const double flat = pagegen::lineCurvature(QImage(out));
        // A zero for the flattened page would pass the next check without proving anything, so
        // both measures have to be positive first.
        QVERIFY2(bent > 0 && flat > 0, qPrintable(QString("%1 %2").arg(bent).arg(flat)));
        // The curvature must fall to half or less; a slight gain could come from the scaling
        // alone.
        QVERIFY2(flat <= bent / 2, qPrintable(QString("bent %1, dewarped %2").arg(bent).arg(flat)));

        const double cerBent =
            pagegen::charErrorRate(m_flat.text, recognise(m_tessdata, m_curved, m_tmp.path()));
        const double cerFlat =
            pagegen::charErrorRate(m_flat.text, recognise(m_tessdata, out, m_tmp.path()));
        QVERIFY2(cerFlat < cerBent,
                 qPrintable(QString("CER bent %1, dewarped %2").arg(cerBent).arg(cerFlat)));
    }

    void sameOutputEveryTimeAndThread()
    {
        // The lambda takes its own copy of the name, so the parallel runs share no data of this
        // test.
        const std::string in = m_curved.toStdString();
        auto run = [in](const QString &out) {
            dewarp_image(in, out.toStdString());
            QFile f(out);
            // An unreadable output becomes an empty array. The check on the first run is therefore
            // needed, or four failures would count as four equal results.
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        };
        const QByteArray first = run(path("once.png"));
        QVERIFY(!first.isEmpty());
        QCOMPARE(run(path("twice.png")), first);
        // Two runs at once, each with its own output file, would expose shared state inside
        // dewarp_image. Calling result() waits for the run to finish.
        QFuture<QByteArray> a = QtConcurrent::run(run, path("thread_a.png"));
        QFuture<QByteArray> b = QtConcurrent::run(run, path("thread_b.png"));
        QCOMPARE(a.result(), first);
        QCOMPARE(b.result(), first);
    }
};

// This expands to main, which creates the application object and runs the slots. The class stands
// in a source file and not in a header, so the code that moc generates for it has to be included
// after it.
QTEST_MAIN(TestPageDewarp)
#include "tst_page_dewarp.moc"
