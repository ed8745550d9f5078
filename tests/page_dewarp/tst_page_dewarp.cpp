#include "ocr/tesseract_ocr.h"
#include "page_dewarp/page_dewarp.h"
#include "platform/tdataqrc.h"
#include "tests/common/pagegen.h"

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
    const cv::Rect r = cv::boundingRect(c);
    return ContourInfo(c, r, make_tight_mask(c, r.x, r.y, r.width, r.height));
}

// Runs f with standard output captured.
template <typename F>
std::string captureStdout(F f)
{
    std::ostringstream out;
    std::streambuf *old = std::cout.rdbuf(out.rdbuf());
    f();
    std::cout.rdbuf(old);
    return out.str();
}

QString recognise(const QByteArray &tessdata, const QString &image, const QString &work)
{
    std::string err;
    const QByteArray norm = QFile::encodeName(work + "/norm.jpg");
    if (!tesseract_fixdpi(QFile::encodeName(image), norm, false, false, &err, nullptr))
        return QString::fromStdString(err);
    TesseractResultSet set = tesseract_img2html(tessdata, "eng", norm, &err);
    QStringList words;
    for (AbsTesseractResult *r : set)
        for (const TesseractWord &w : static_cast<TesseractBlockResult *>(r)->words)
            words << QString::fromStdString(w.text);
    tesseract_resultset_del(set);
    return words.join(' ');
}

} // namespace

class TestPageDewarp : public QObject
{
    Q_OBJECT

    QTemporaryDir m_tmp;
    QByteArray m_tessdata;
    pagegen::DrawnPage m_flat;
    QString m_curved; // the flat page bent and photographed
    QString m_flatPhoto; // the flat page photographed square on

    QString path(const QString &name) const { return m_tmp.filePath(name); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_tmp.isValid());
        const QString eng = platform::tdataSourcePath(":/eng.traineddata");
        QVERIFY(!eng.isEmpty());
        m_tessdata = QFile::encodeName(QFileInfo(eng).absolutePath());

        m_flat = pagegen::drawLinesPage(18, 1500, 2000, 11);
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
        cv::rectangle(img, cv::Rect(100, 80, w - 8, h + 2), cv::Scalar(0, 0, 0), cv::FILLED);
        cv::Mat pagemask;
        std::vector<cv::Point> outline;
        get_page_extents(img, pagemask, outline);
        QCOMPARE(cv::countNonZero(pagemask), 300 * 200); // margins 0: the whole image
        std::vector<ContourInfo> blobs;
        get_contours("", img, pagemask, blobs);
        QCOMPARE(int(blobs.size()), kept ? 1 : 0);
        if (kept) {
            QCOMPARE(blobs[0].rect.width, w);
            QCOMPARE(blobs[0].rect.height, h);
        }
    }

    void edgeLimits_data()
    {
        QTest::addColumn<int>("bx");
        QTest::addColumn<int>("by");
        QTest::addColumn<bool>("accepted");
        // a spans x 0..50 at y 100..104; b is 50 wide.
        QTest::addRow("gap_100_accepted") << 150 << 100 << true;
        QTest::addRow("gap_101_rejected") << 151 << 100 << false;
        QTest::addRow("overlap_1_accepted") << 49 << 100 << true;
        QTest::addRow("overlap_2_rejected") << 48 << 100 << false;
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
        QVERIFY(a.tangent.x > 0.99 && b.tangent.x > 0.99);
        Edge e{0, &a, &b};
        generate_candidate_edge(e);
        QCOMPARE(e.score != -1, accepted);
        // Given right to left, a pair that does not overlap is turned round.
        Edge back{0, &b, &a};
        generate_candidate_edge(back);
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
        QTest::addRow("wraps_round") << 3.0 << -3.0 << 2 * CV_PI - 6.0;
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
        QTest::addRow("width_30_dropped") << 30 << 0;
        QTest::addRow("width_31_kept") << 31 << 1;
    }

    void spanWidth()
    {
        QFETCH(int, w);
        QFETCH(int, spans);
        std::vector<ContourInfo> blobs{blob(10, 10, w, 4)};
        std::vector<Span> out;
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
        assemble_span("", cv::Mat(), cv::Mat(), blobs, spans);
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
        QTest::addRow("width_31") << 31 << "5,25";
        QTest::addRow("width_20") << 20 << "9";
        QTest::addRow("width_15") << 15 << "7";
        QTest::addRow("width_61") << 61 << "0,20,40,60";
    }

    void samplingColumns()
    {
        QFETCH(int, w);
        QFETCH(QString, columns);
        // A filled w x 5 blob at (40, 30): every column's mean row is 2.
        std::vector<cv::Point> c{{40, 30}, {40 + w - 1, 30}, {40 + w - 1, 34}, {40, 34}};
        ContourInfo info(c, cv::Rect(40, 30, w, 5), cv::Mat::ones(5, w, CV_8UC1));
        ContourInfo *p = &info;
        std::vector<std::vector<cv::Point2d>> points;
        const cv::Size shape(400, 300);
        sample_spans(shape, {Span{p}}, points);
        QCOMPARE(int(points.size()), 1);
        norm2pix(shape, points[0]);
        QStringList got;
        for (const cv::Point2d &pt : points[0]) {
            got << QString::number(qRound(pt.x - 40));
            QVERIFY(std::fabs(pt.y - 32) < 1e-9);
        }
        QCOMPARE(got.join(','), columns);
    }

    void normalisedCoordinates()
    {
        std::vector<cv::Point2d> pts{{0, 0}, {400, 300}, {200, 150}};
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
        QTest::addRow("2000x1500_scale_3") << QSize(2000, 1500) << QSize(667, 500);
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
        std::mt19937 rng(5);
        std::uniform_real_distribution<double> u(-1, 1);
        std::vector<double> data(12), xs(200), ys(200);
        for (int round = 0; round < 20; ++round) {
            for (double &d : data)
                d = u(rng) * 0.3;
            data[TVEC_BEGIN + 2] = 1.2 + u(rng) * 0.1;
            for (size_t i = 0; i < xs.size(); ++i) {
                xs[i] = u(rng) + 1;
                ys[i] = u(rng) + 1;
            }
            std::vector<cv::Point2d> fast, ref;
            project_xy(xs, ys, data.data(), fast);
            project_xy_reference(xs, ys, data.data(), ref);
            QCOMPARE(fast.size(), ref.size());
            QCOMPARE(std::memcmp(fast.data(), ref.data(), fast.size() * sizeof(cv::Point2d)), 0);
        }
    }

    void helpers()
    {
        QCOMPARE(round_nearest_multiple(32.9, 16), 32);
        QCOMPARE(round_nearest_multiple(33.0, 16), 48);
        const std::vector<double> l = linspace(0, 1, 5);
        QCOMPARE(l.size(), size_t(5));
        QCOMPARE(l[4], 1.0);
        std::vector<double> X, Y;
        meshgrid({1, 2, 3}, {10, 20}, X, Y);
        QCOMPARE(X, std::vector<double>({1, 2, 3, 1, 2, 3}));
        QCOMPARE(Y, std::vector<double>({10, 10, 10, 20, 20, 20}));
        std::vector<double> vals(2);
        polyval({1, 0, -1}, {2, 3}, vals);
        QCOMPARE(vals, std::vector<double>({3, 8}));
    }

    void skipped_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("spans");
        QTest::addRow("blank_page") << "blank" << 0;
        QTest::addRow("one_by_one") << "tiny" << 0;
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
            QVERIFY(pagegen::drawText({"A single line of text across the whole page width"}, 8,
                                      100, 1200, 900)
                        .image.save(in));
        }
        const QString out = path(kind + "_dewarp.jpg");
        bool ok = true;
        const std::string printed =
            captureStdout([&] { ok = dewarp_image(in.toStdString(), out.toStdString()); });
        QVERIFY(!ok);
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
        junk.close();
        QVERIFY(!dewarp_image(path("junk.png").toStdString(), out.toStdString()));
        QVERIFY(!QFileInfo::exists(out));
    }

    void noisePage()
    {
        cv::Mat noise(900, 1200, CV_8UC3);
        cv::randu(noise, cv::Scalar::all(0), cv::Scalar::all(255));
        QVERIFY(cv::imwrite(path("noise.png").toStdString(), noise));
        const QString out = path("noise_dewarp.jpg");
        captureStdout([&] {
            const bool ok = dewarp_image(path("noise.png").toStdString(), out.toStdString());
            // Noise has no text lines; whatever it finds must not give a huge or broken output.
            if (ok) {
                const cv::Mat o = cv::imread(out.toStdString(), cv::IMREAD_UNCHANGED);
                QVERIFY(!o.empty() && o.cols % 16 == 0 && o.rows % 16 == 0);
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
        QTest::addRow("not_a_number") << std::nan("") << 1.0;
    }

    void degenerateFitRefused()
    {
        QFETCH(double, w);
        QFETCH(double, h);
        const cv::Mat img(400, 300, CV_8UC3, cv::Scalar(255, 255, 255));
        Params p;
        p.set(cv::Mat::zeros(3, 1, CV_64F), (cv::Mat_<double>(3, 1) << -0.75, -1, 1.2), {0, 0},
              {0.1}, {{0.1, 0.2}});
        const double dims[2] = {w, h};
        const QString out = path("degenerate.png");
        QVERIFY_EXCEPTION_THROWN(remap_image(out.toStdString(), img, img, dims, p),
                                 std::exception);
        QVERIFY(!QFileInfo::exists(out));
    }

    void curvedPageFlattened()
    {
        const QString out = path("curved_dewarp.png");
        QVERIFY(dewarp_image(m_curved.toStdString(), out.toStdString()));
        const cv::Mat o = cv::imread(out.toStdString(), cv::IMREAD_UNCHANGED);
        QCOMPARE(o.channels(), 1);
        QCOMPARE(o.cols % 16, 0);
        QCOMPARE(o.rows % 16, 0);
        QCOMPARE(cv::countNonZero((o != 0) & (o != 255)), 0);

        const double bent = pagegen::lineCurvature(QImage(m_curved));
        const double flat = pagegen::lineCurvature(QImage(out));
        QVERIFY2(bent > 0 && flat > 0, qPrintable(QString("%1 %2").arg(bent).arg(flat)));
        QVERIFY2(flat <= bent / 2, qPrintable(QString("bent %1, dewarped %2").arg(bent).arg(flat)));

        const double cerBent = pagegen::charErrorRate(m_flat.text, recognise(m_tessdata, m_curved, m_tmp.path()));
        const double cerFlat = pagegen::charErrorRate(m_flat.text, recognise(m_tessdata, out, m_tmp.path()));
        QVERIFY2(cerFlat < cerBent, qPrintable(QString("CER bent %1, dewarped %2").arg(cerBent).arg(cerFlat)));
    }

    void flatPageNotWorse()
    {
        const QString out = path("flat_dewarp.png");
        QVERIFY(dewarp_image(m_flatPhoto.toStdString(), out.toStdString()));
        const double before = pagegen::lineCurvature(QImage(m_flatPhoto));
        const double after = pagegen::lineCurvature(QImage(out));
        QVERIFY2(after <= before * 1.25, qPrintable(QString("%1 -> %2").arg(before).arg(after)));
        const double cerBefore = pagegen::charErrorRate(m_flat.text, recognise(m_tessdata, m_flatPhoto, m_tmp.path()));
        const double cerAfter = pagegen::charErrorRate(m_flat.text, recognise(m_tessdata, out, m_tmp.path()));
        QVERIFY2(cerAfter <= cerBefore + 1.0, qPrintable(QString("CER %1 -> %2").arg(cerBefore).arg(cerAfter)));
    }

    void sameOutputEveryTimeAndThread()
    {
        const std::string in = m_curved.toStdString();
        auto run = [in](const QString &out) {
            dewarp_image(in, out.toStdString());
            QFile f(out);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        };
        const QByteArray first = run(path("once.png"));
        QVERIFY(!first.isEmpty());
        QCOMPARE(run(path("twice.png")), first);
        QFuture<QByteArray> a = QtConcurrent::run(run, path("thread_a.png"));
        QFuture<QByteArray> b = QtConcurrent::run(run, path("thread_b.png"));
        QCOMPARE(a.result(), first);
        QCOMPARE(b.result(), first);
    }
};

QTEST_MAIN(TestPageDewarp)
#include "tst_page_dewarp.moc"
