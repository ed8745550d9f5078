/*
 * Exercises the minimiser praxis() and the routines r8_uniform_01, minfit and svsort beneath it.
 * The two objective functions have known minima and ignore the point list and Params, so
 * minimise() can pass an empty list and a default Params. Each objective adds to g_evaluations,
 * which a case sets to 0 before a run when it wants to check the count afterwards. Other cases
 * demand bit-for-bit equal results from repeated and from concurrent runs, so hidden state carried
 * from one call to the next would show up as a difference.
 */
#include "page_dewarp/page_dewarp.h"
#include "page_dewarp/praxis.h"

#include <QtConcurrent>
#include <QtTest>

#include <opencv2/core.hpp>

#include <cmath>
#include <cstring>
#include <random>

using namespace page_dewarp;

namespace {

int g_evaluations = 0; // counted by the single-threaded cases only

// The minimum is 0 at x[i] = 0.5 * (i + 1), so for n = 3 it lies at 0.5, 1.0, 1.5. The weight i +
// 1 gives each axis its own curvature. From the origin with n = 2 the value is 1 * 0.25 + 2 * 1 =
// 2.25.
double shiftedQuadratic(double *x, int n, const std::vector<cv::Point2d> &, Params &)
{
    ++g_evaluations;
    double s = 0;
    for (int i = 0; i < n; ++i) {
        const double d = x[i] - 0.5 * (i + 1);
        s += (i + 1) * d * d;
    }
    return s;
}

// Reads exactly two variables whatever n is, so x must hold at least two. The minimum is 0 at (1,
// 1). At the usual start (-1.2, 1), a = -0.44 and b = 2.2, giving 19.36 + 4.84 = 24.2.
double rosenbrock(double *x, int, const std::vector<cv::Point2d> &, Params &)
{
    ++g_evaluations;
    const double a = x[1] - x[0] * x[0], b = 1 - x[0];
    return 100 * a * a + b * b;
}

// x is taken by value because praxis works in place: the caller's start survives, and the changed
// copy is returned as the minimiser found.
std::vector<double> minimise(PraxisFunc f, std::vector<double> x, double t0, double *fmin = nullptr)
{
    Params p;
    const std::vector<cv::Point2d> none;
    const double v = praxis(t0, 1.0, int(x.size()), 0, x.data(), none, p, f);
    if (fmin)
        *fmin = v;
    return x;
}

} // namespace

class TestPraxis : public QObject
{
    Q_OBJECT

private slots:
    void knownMinima_data()
    {
        QTest::addColumn<int>("which");
        QTest::addColumn<int>("n");
        QTest::addColumn<double>("tolerance");
        QTest::addRow("shifted_quadratic_2") << 0 << 2 << 1e-6;
        QTest::addRow("shifted_quadratic_50") << 0 << 50 << 1e-5;
        QTest::addRow("rosenbrock_2") << 1 << 2 << 1e-6;
    }

    void knownMinima()
    {
        QFETCH(int, which);
        QFETCH(int, n);
        QFETCH(double, tolerance);
        std::vector<double> start(size_t(n), 0.0);
        // The assignment also sets the length to 2, which has to match n in the row.
        if (which == 1)
            start = {-1.2, 1.0};
        // Starts below zero so that a value never filled in fails the fmin >= 0 check; both
        // objectives are sums of squares and cannot go negative.
        double fmin = -1;
        g_evaluations = 0;
        const std::vector<double> x =
            minimise(which == 0 ? shiftedQuadratic : rosenbrock, start, 1e-8, &fmin);
        for (int i = 0; i < n; ++i) {
            const double expected = which == 0 ? 0.5 * (i + 1) : 1.0;
            QVERIFY2(std::fabs(x[size_t(i)] - expected) < tolerance,
                     qPrintable(QString("x[%1] = %2").arg(i).arg(x[size_t(i)], 0, 'g', 12)));
        }
        QVERIFY(fmin >= 0 && fmin < 1e-9);
        QVERIFY(g_evaluations > 0);
    }

    void bitIdenticalRuns()
    {
        const std::vector<double> start{-1.2, 1.0};
        const std::vector<double> a = minimise(rosenbrock, start, 1e-6);
        const std::vector<double> b = minimise(rosenbrock, start, 1e-6);
        // Comparing bytes rather than values makes a difference in the last bit count as a
        // failure.
        QCOMPARE(std::memcmp(a.data(), b.data(), a.size() * sizeof(double)), 0);
    }

    void threadsAgreeWithOneRun()
    {
        std::vector<double> start(30);
        for (size_t i = 0; i < start.size(); ++i)
            start[i] = std::sin(double(i));
        const std::vector<double> alone = minimise(shiftedQuadratic, start, 1e-7);
        auto run = [start] { return minimise(shiftedQuadratic, start, 1e-7); };
        QFuture<std::vector<double>> a = QtConcurrent::run(run);
        QFuture<std::vector<double>> b = QtConcurrent::run(run);
        // result() blocks until that run has finished, so no separate wait is needed.
        QCOMPARE(std::memcmp(a.result().data(), alone.data(), alone.size() * sizeof(double)), 0);
        QCOMPARE(std::memcmp(b.result().data(), alone.data(), alone.size() * sizeof(double)), 0);
    }

    void optimalStartStopsQuietly()
    {
        // These are the exact minimum, and all three are exact in binary, so the objective is
        // exactly 0 at the start and no step can improve on it.
        std::vector<double> start{0.5, 1.0, 1.5};
        double fmin = -1;
        g_evaluations = 0;
        const std::vector<double> x = minimise(shiftedQuadratic, start, 1e-6, &fmin);
        QCOMPARE(fmin, 0.0);
        for (size_t i = 0; i < x.size(); ++i)
            QVERIFY(std::fabs(x[i] - start[i]) < 1e-6);
        QVERIFY(g_evaluations < 500);
    }

    void parkMiller()
    {
        // The minimal standard generator's published check: from seed 1, the 10000th seed.
        int seed = 1;
        double last = 0;
        for (int i = 0; i < 10000; ++i)
            last = praxis_detail::r8_uniform_01(&seed);
        QCOMPARE(seed, 1043618065);
        QVERIFY(last > 0 && last < 1);
    }

    void minfitSingularValues_data()
    {
        QTest::addColumn<int>("n");
        QTest::addRow("n1") << 1;
        QTest::addRow("n2") << 2;
        QTest::addRow("n7") << 7;
        QTest::addRow("n40") << 40;
    }

    void minfitSingularValues()
    {
        QFETCH(int, n);
        std::mt19937 rng{unsigned(n)};
        std::uniform_real_distribution<double> u(-1, 1);
        cv::Mat A(n, n, CV_64F);
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j)
                A.at<double>(i, j) = u(rng);
        std::vector<double> ab(size_t(n) * size_t(n)), q{};
        q.resize(size_t(n));
        // cv::Mat stores rows one after another while minfit wants columns, hence the explicit
        // index: for n = 7, element (2, 3) goes to 2 + 3 * 7 = 23.
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j)
                ab[size_t(i + j * n)] = A.at<double>(i, j); // column-major
        praxis_detail::minfit(n, 1e-300, ab.data(), q.data());

        cv::Mat w;
        cv::SVD::compute(A, w, cv::SVD::NO_UV);
        // cv::SVD returns its values in descending order, so a copy is sorted to match. q itself
        // keeps its order because q[j] must still belong to column j of V below.
        std::vector<double> sorted(q);
        std::sort(sorted.begin(), sorted.end(), std::greater<double>());
        for (int i = 0; i < n; ++i)
            QVERIFY(std::fabs(sorted[size_t(i)] - w.at<double>(i)) < 1e-10);
        // ab is V: orthogonal, and the columns of A V have the lengths q.
        cv::Mat V(n, n, CV_64F);
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j)
                V.at<double>(i, j) = ab[size_t(i + j * n)];
        QVERIFY(cv::norm(V.t() * V - cv::Mat::eye(n, n, CV_64F)) < 1e-10);
        const cv::Mat AV = A * V;
        for (int j = 0; j < n; ++j)
            QVERIFY(std::fabs(cv::norm(AV.col(j)) - q[size_t(j)]) < 1e-10);
    }

    void svsortMovesColumns()
    {
        // Sorting is descending, so 1, 3, 2 becomes 3, 2, 1. As each column carries its own d
        // value, a column left behind or moved to the wrong place is seen at once.
        double d[3] = {1, 3, 2};
        double v[9] = {1, 1, 1, 3, 3, 3, 2, 2, 2}; // column j filled with d[j]
        praxis_detail::svsort(3, d, v);
        QCOMPARE(d[0], 3.0);
        QCOMPARE(d[1], 2.0);
        QCOMPARE(d[2], 1.0);
        for (int j = 0; j < 3; ++j)
            for (int i = 0; i < 3; ++i)
                QCOMPARE(v[i + 3 * j], d[j]);
    }
};

QTEST_GUILESS_MAIN(TestPraxis)
#include "tst_praxis.moc"
