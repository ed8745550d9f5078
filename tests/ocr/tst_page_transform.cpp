#include "ocr/page_transform.h"

#include <QtTest>

#include <cmath>

using ocr::PageTransform;
using ocr::PointF;
using ocr::SizeI;
using ocr::TransformStep;

Q_DECLARE_METATYPE(PointF)

namespace {

// A clockwise rotation by `degrees` about the centre of a w x h picture, into a picture of the
// same size (as straightening does).
TransformStep rotation(SizeI size, double degrees)
{
    const double t = degrees * M_PI / 180, c = std::cos(t), s = std::sin(t);
    const double cx = size.width / 2.0, cy = size.height / 2.0;
    // y grows downwards, so a clockwise turn is the usual counter-clockwise matrix.
    const double a[6] = {c, -s, cx - c * cx + s * cy, s, c, cy - s * cx - c * cy};
    return TransformStep::affine(size, size, a);
}

// The flattening of a sheet bent as x_in = x + 12 sin(y / 40), y_in = y + 6 sin(x / 90),
// sampled every `step` pixels.
TransformStep wave(SizeI size, double step)
{
    const int cols = int(std::ceil(size.width / step)) + 1;
    const int rows = int(std::ceil(size.height / step)) + 1;
    std::vector<PointF> pts;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            const double x = c * step, y = r * step;
            pts.push_back({x + 12 * std::sin(y / 40), y + 6 * std::sin(x / 90)});
        }
    return TransformStep::fromMesh(size, size, cols, rows, step, std::move(pts));
}

// Source 800 x 600, turned a quarter, straightened, scaled 1.5 times, a perspective, a wave.
PageTransform chain()
{
    PageTransform t;
    t.sourceSize = {800, 600};
    t.append(TransformStep::quarterTurn(t.outputSize(), 1));
    t.append(rotation(t.outputSize(), 2.5));
    t.append(TransformStep::scale(t.outputSize(), {900, 1200}));
    const double h[9] = {1.02, 0.03, -10, 0.01, 0.98, 5, 1e-5, 2e-5, 1};
    t.append(TransformStep::perspective(t.outputSize(), {880, 1190}, h));
    t.append(wave(t.outputSize(), 20));
    return t;
}

double dist(PointF a, PointF b)
{
    return std::hypot(a.x - b.x, a.y - b.y);
}

} // namespace

class TstPageTransform : public QObject
{
    Q_OBJECT

private slots:
    void quarterTurnsMoveCorners_data();
    void quarterTurnsMoveCorners();
    void roundTrips_data();
    void roundTrips();
    void meshFollowsTheBend();
    void boxOfTurnedPageOnSource();
    void storedAndReadBack();
    void damagedBytesRefused();
};

void TstPageTransform::quarterTurnsMoveCorners_data()
{
    QTest::addColumn<int>("turns");
    QTest::addColumn<PointF>("topLeftTo");
    QTest::addColumn<PointF>("topRightTo");
    // A 400 x 300 picture: its top-left corner goes to the output's top-right for a clockwise
    // quarter, to the bottom-right for a half, to the bottom-left for three quarters.
    QTest::addRow("clockwise_quarter") << 1 << PointF{300, 0} << PointF{300, 400};
    QTest::addRow("half") << 2 << PointF{400, 300} << PointF{0, 300};
    QTest::addRow("three_quarters") << 3 << PointF{0, 400} << PointF{0, 0};
}

void TstPageTransform::quarterTurnsMoveCorners()
{
    QFETCH(int, turns);
    QFETCH(PointF, topLeftTo);
    QFETCH(PointF, topRightTo);
    PageTransform t;
    t.sourceSize = {400, 300};
    t.append(TransformStep::quarterTurn(t.sourceSize, turns));
    QVERIFY(t.valid());
    QCOMPARE(t.outputSize(), (turns == 2 ? SizeI{400, 300} : SizeI{300, 400}));
    QCOMPARE(t.fromSource({0, 0}), topLeftTo);
    QCOMPARE(t.fromSource({400, 0}), topRightTo);
    QCOMPARE(t.toSource(topLeftTo), (PointF{0, 0}));
}

void TstPageTransform::roundTrips_data()
{
    QTest::addColumn<PointF>("onSource");
    QTest::addRow("centre") << PointF{400, 300};
    QTest::addRow("near_top_left") << PointF{15, 12};
    QTest::addRow("near_bottom_right") << PointF{780, 590};
    QTest::addRow("left_edge_middle") << PointF{3, 311};
}

void TstPageTransform::roundTrips()
{
    QFETCH(PointF, onSource);
    const PageTransform t = chain();
    QVERIFY(t.valid());
    const PointF read = t.fromSource(onSource);
    // Points near the source's edges may fall outside the picture read (the perspective
    // pushes them out); they still come back.
    QVERIFY(std::isfinite(read.x) && std::isfinite(read.y));
    QVERIFY2(dist(t.toSource(read), onSource) < 0.01,
             qPrintable(
                 QStringLiteral("back at %1,%2").arg(t.toSource(read).x).arg(t.toSource(read).y)));
}

void TstPageTransform::meshFollowsTheBend()
{
    PageTransform t;
    t.sourceSize = {600, 800};
    t.append(wave(t.sourceSize, 16));
    // Between mesh points the bilinear map stays within a fraction of a pixel of the bend.
    for (double y = 5; y < 800; y += 37)
        for (double x = 3; x < 600; x += 41) {
            const PointF want{x + 12 * std::sin(y / 40), y + 6 * std::sin(x / 90)};
            QVERIFY2(dist(t.toSource({x, y}), want) < 0.3,
                     qPrintable(QStringLiteral("at %1,%2").arg(x).arg(y)));
            QVERIFY(dist(t.fromSource(want), {x, y}) < 0.35);
        }
}

void TstPageTransform::boxOfTurnedPageOnSource()
{
    // A page lying on its left side (read after a clockwise quarter) and scaled twice: a word
    // box at the top left of the picture read lies at the bottom left of the source.
    PageTransform t;
    t.sourceSize = {1000, 700};
    t.append(TransformStep::quarterTurn(t.sourceSize, 1));
    t.append(TransformStep::scale(t.outputSize(), {1400, 2000}));
    double box[4];
    t.boxToSource(100, 40, 300, 80, box);
    QCOMPARE(box[0], 20.0);
    QCOMPARE(box[1], 650.0 - 100);
    QCOMPARE(box[2], 40.0);
    QCOMPARE(box[3], 650.0);
    const std::vector<PointF> quad = t.quadToSource(100, 40, 300, 80);
    QCOMPARE(quad.front(), (PointF{20, 650}));
}

void TstPageTransform::storedAndReadBack()
{
    const PageTransform t = chain();
    PageTransform back;
    QVERIFY(PageTransform::deserialize(t.serialize(), &back));
    QCOMPARE(back, t);
    PageTransform none;
    none.sourceSize = {10, 20};
    QVERIFY(PageTransform::deserialize(none.serialize(), &back));
    QCOMPARE(back, none);
}

void TstPageTransform::damagedBytesRefused()
{
    const std::string good = chain().serialize();
    PageTransform back;
    // Cut short anywhere, it is refused (and never read past its end: the sanitizers watch).
    for (size_t n = 0; n < good.size(); n += 7)
        QVERIFY2(!PageTransform::deserialize(good.substr(0, n), &back),
                 qPrintable(QString::number(n)));
    // A mesh count far beyond the bytes left.
    std::string huge = good;
    const size_t countAt = good.size() - chain().steps.back().mesh.size() * 16 - 4;
    huge[countAt + 3] = char(0x7f);
    QVERIFY(!PageTransform::deserialize(huge, &back));
    // A step whose input is not the previous output.
    PageTransform broken = chain();
    broken.steps[2].inputSize.width += 1;
    QVERIFY(!PageTransform::deserialize(broken.serialize(), &back));
    QCOMPARE(back, PageTransform());
}

QTEST_APPLESS_MAIN(TstPageTransform)
#include "tst_page_transform.moc"
