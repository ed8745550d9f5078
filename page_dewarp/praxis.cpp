// PRAXIS: minimisation without derivatives by Brent's principal-axis method.
//
// Reference: R. P. Brent, Algorithms for Minimization without Derivatives, Prentice-Hall,
// 1973, chapter 7 (the ALGOL procedure "praxis" and its FORTRAN translation).
//
// The method is Powell's method of conjugate directions made robust. It keeps n search
// directions (the columns of V, starting as the identity) and, for each, an estimate d[j] of
// the second derivative of f along it. One pass of the main loop:
//
//  1. Line-minimise along the first direction (minny), then, for k = 2..n, along the
//     "non-conjugate" directions k..n and the conjugate ones 1..k-1. The total step of that
//     inner pass, x_new - x_old, becomes the new conjugate direction k, replacing the
//     direction along which the greatest decrease was made (Powell's rule), and is itself
//     searched. When the problem looks ill-conditioned, a random step first displaces x along
//     every direction, to leave resolution valleys.
//  2. After the inner loop, a quadratic extrapolation (quad) searches along the parabola
//     through the last three main-loop points: this follows curved valleys.
//  3. The directions are scaled by 1/sqrt(d[j]) and replaced by the principal axes of the
//     approximating quadratic form, found as the singular value decomposition of the scaled
//     direction matrix (minfit) without squaring its condition number. The new second
//     derivatives follow from the singular values.
//
// Line searches (minny) fit a parabola through f(0), f(x1) and, when no second derivative
// estimate is known, a third point, and evaluate the predicted minimum, halving the step up
// to `nits` times while it does not improve on f(0). Points are evaluated by flin, either on
// the line x + l v_j or, for the quadratic step, on the parabola through q0, x and q1.
//
// The run stops after ktm + 1 successive inner passes whose step stayed within half the
// tolerance t2 = sqrt(eps) |x| + t. The random source is the Park-Miller minimal standard
// generator, seeded afresh in every call, so a call is a pure function of its inputs.

#include "praxis.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

namespace page_dewarp {
namespace {

struct Praxis
{
    // Settings.
    double machep = std::numeric_limits<double>::epsilon();
    double small = machep * machep;
    double vsmall = small * small;
    double large = 1.0 / small;
    double vlarge = 1.0 / vsmall;
    double m2 = std::sqrt(machep);
    double m4 = std::sqrt(m2);

    // Problem.
    int n = 0;
    double *x = nullptr;
    const std::vector<cv::Point2d> *dst = nullptr;
    Params *params = nullptr;
    PraxisFunc f = nullptr;

    // State shared by the routines.
    std::vector<double> v; // n x n directions, column-major: v[i + j * n]
    std::vector<double> q0, q1;
    std::vector<double> tpoint; // flin's evaluation point
    double qa = 0, qb = 0, qc = 0, qd0 = 0, qd1 = 0, qf1 = 0;
    double t = 0, h = 0, dmin = 0, ldt = 0, fx = 0;
    int nl = 0, nf = 0;

    double eval(double *p)
    {
        ++nf;
        return f(p, n, *dst, *params);
    }

    double norm(const double *p) const
    {
        double s = 0;
        for (int i = 0; i < n; ++i)
            s += p[i] * p[i];
        return std::sqrt(s);
    }

    // f at distance l along direction j (j >= 0) or, for j < 0, at parameter l on the
    // parabola through q0 (l = -qd0), x (l = 0) and q1 (l = qd1).
    double flin(int j, double l)
    {
        if (j >= 0) {
            const double *col = &v[size_t(j) * size_t(n)];
            for (int i = 0; i < n; ++i)
                tpoint[size_t(i)] = x[i] + l * col[i];
        } else {
            qa = (l * (l - qd1)) / (qd0 * (qd0 + qd1));
            qb = ((l + qd0) * (qd1 - l)) / (qd0 * qd1);
            qc = (l * (l + qd0)) / (qd1 * (qd0 + qd1));
            for (int i = 0; i < n; ++i)
                tpoint[size_t(i)] = (qa * q0[size_t(i)] + qb * x[i]) + qc * q1[size_t(i)];
        }
        return eval(tpoint.data());
    }

    // Line search along direction j (or the parabola, j < 0). d2 is the second-derivative
    // estimate along it (in and out), x1 a previous step (in) and the step taken (out), f1
    // the value at x1 when fk is set. On return fx is the least value and x has moved by x1
    // along the direction (not for the parabola, which quad applies itself).
    void minny(int j, int nits, double &d2, double &x1, double &f1, bool fk)
    {
        const double sf1 = f1;
        const double sx1 = x1;
        int k = 0;
        double xm = 0;
        double fm = fx;
        const double f0 = fx;
        bool dz = d2 < machep;

        // The step size.
        double s = norm(x);
        double temp = dz ? dmin : d2;
        double t2 = m4 * std::sqrt(std::fabs(fx) / temp + s * ldt) + m2 * ldt;
        s = m4 * s + t;
        if (dz && t2 > s)
            t2 = s;
        t2 = std::max(t2, small);
        t2 = std::min(t2, 0.01 * h);

        if (fk && f1 <= fm) {
            xm = x1;
            fm = f1;
        }
        if (!fk || std::fabs(x1) < t2) {
            x1 = x1 >= 0 ? t2 : -t2;
            f1 = flin(j, x1);
        }
        if (f1 <= fm) {
            xm = x1;
            fm = f1;
        }

        double x2 = 0, f2 = 0;
        for (;;) {
            if (dz) {
                // A second point to estimate the second derivative.
                x2 = f0 < f1 ? -x1 : 2.0 * x1;
                f2 = flin(j, x2);
                if (f2 <= fm) {
                    xm = x2;
                    fm = f2;
                }
                d2 = (x2 * (f1 - f0) - x1 * (f2 - f0)) / ((x1 * x2) * (x1 - x2));
            }
            // The first derivative at 0, then the predicted minimum.
            const double d1 = (f1 - f0) / x1 - x1 * d2;
            dz = true;
            if (d2 <= small)
                x2 = d1 >= 0 ? -h : h;
            else
                x2 = (-0.5 * d1) / d2;
            if (std::fabs(x2) > h)
                x2 = x2 > 0 ? h : -h;

            bool retry = false;
            for (;;) {
                f2 = flin(j, x2);
                if (k >= nits || f2 <= f0)
                    break;
                ++k;
                if (f0 < f1 && (x1 * x2) > 0) {
                    retry = true; // estimate the second derivative again
                    break;
                }
                x2 *= 0.5;
            }
            if (!retry)
                break;
        }

        ++nl;
        if (f2 > fm)
            x2 = xm;
        else
            fm = f2;

        // A new estimate of the second derivative.
        if (std::fabs(x2 * (x2 - x1)) > small)
            d2 = (x2 * (f1 - f0) - x1 * (fm - f0)) / ((x1 * x2) * (x1 - x2));
        else if (k > 0)
            d2 = 0;
        if (d2 <= small)
            d2 = small;

        x1 = x2;
        fx = fm;
        if (sf1 < fx) {
            fx = sf1;
            x1 = sx1;
        }
        if (j >= 0) {
            const double *col = &v[size_t(j) * size_t(n)];
            for (int i = 0; i < n; ++i)
                x[i] += x1 * col[i];
        }
    }

    // Quadratic extrapolation along the curve through q0, q1 and x.
    void quad()
    {
        double s = fx;
        fx = qf1;
        qf1 = s;
        qd1 = 0;
        for (int i = 0; i < n; ++i) {
            s = x[i];
            const double l = q1[size_t(i)];
            x[i] = l;
            q1[size_t(i)] = s;
            qd1 += (s - l) * (s - l);
        }
        qd1 = std::sqrt(qd1);
        double l = qd1;
        s = 0;
        if (qd0 <= 0 || qd1 <= 0 || nl < 3 * n * n) {
            fx = qf1;
            qa = 0;
            qb = 0;
            qc = 1;
        } else {
            double value = qf1;
            minny(-1, 2, s, l, value, true);
            qa = (l * (l - qd1)) / (qd0 * (qd0 + qd1));
            qb = ((l + qd0) * (qd1 - l)) / (qd0 * qd1);
            qc = (l * (l + qd0)) / (qd1 * (qd0 + qd1));
        }
        qd0 = qd1;
        for (int i = 0; i < n; ++i) {
            s = q0[size_t(i)];
            q0[size_t(i)] = x[i];
            x[i] = (qa * s + qb * x[i]) + qc * q1[size_t(i)];
        }
    }

    void print(int prin) const
    {
        if (prin <= 0)
            return;
        std::printf("praxis: %d line searches, %d evaluations, f = %.15g\n", nl, nf, fx);
        if (prin > 1) {
            for (int i = 0; i < n; ++i)
                std::printf("  x[%d] = %.15g\n", i, x[i]);
        }
    }
};

} // namespace

namespace praxis_detail {

double r8_uniform_01(int *seed)
{
    const int k = *seed / 127773;
    *seed = 16807 * (*seed - k * 127773) - k * 2836;
    if (*seed < 0)
        *seed += 2147483647;
    return static_cast<double>(*seed) * 4.656612875E-10;
}

void svsort(int n, double *d, double *v)
{
    for (int j = 0; j < n - 1; ++j) {
        int j3 = j;
        for (int j2 = j + 1; j2 < n; ++j2)
            if (d[j3] < d[j2])
                j3 = j2;
        if (j3 == j)
            continue;
        std::swap(d[j], d[j3]);
        for (int i = 0; i < n; ++i)
            std::swap(v[i + j * n], v[i + j3 * n]);
    }
}

// sqrt(a^2 + b^2) without overflow, computed as the reference does: |b| sqrt(1 + (a/b)^2) when
// |a| < |b|, else |a| sqrt(1 + (b/a)^2), and 0 when a is 0 there.
static double pythag(double a, double b)
{
    const double fa = std::fabs(a), fb = std::fabs(b);
    if (fa < fb)
        return fb * std::sqrt(1.0 + (a / b) * (a / b));
    if (a == 0)
        return 0.0;
    return fa * std::sqrt(1.0 + (b / a) * (b / a));
}

void minfit(int n, double tol, double *ab, double *q)
{
    auto A = [ab, n](int i, int j) -> double & { return ab[i + j * n]; };
    if (n == 1) {
        q[0] = A(0, 0);
        A(0, 0) = 1.0;
        return;
    }
    double eps = std::numeric_limits<double>::epsilon();
    std::vector<double> e(size_t(n), 0.0);

    // Householder reduction to bidiagonal form.
    double g = 0, x = 0;
    for (int i = 0; i < n; ++i) {
        e[size_t(i)] = g;
        double s = 0;
        const int l = i + 1;
        for (int j = i; j < n; ++j)
            s += A(j, i) * A(j, i);
        g = 0;
        if (s >= tol) {
            double f = A(i, i);
            g = std::sqrt(s);
            if (f >= 0)
                g = -g;
            const double h = f * g - s;
            A(i, i) = f - g;
            for (int j = l; j < n; ++j) {
                f = 0;
                for (int k = i; k < n; ++k)
                    f += A(k, i) * A(k, j);
                f /= h;
                for (int k = i; k < n; ++k)
                    A(k, j) += f * A(k, i);
            }
        }
        q[i] = g;
        s = 0;
        if (i != n - 1)
            for (int j = l; j < n; ++j)
                s += A(i, j) * A(i, j);
        g = 0;
        if (s >= tol && i != n - 1) {
            const double f = A(i, i + 1);
            g = std::sqrt(s);
            if (f >= 0)
                g = -g;
            const double h = f * g - s;
            A(i, i + 1) = f - g;
            for (int j = l; j < n; ++j)
                e[size_t(j)] = A(i, j) / h;
            for (int j = l; j < n; ++j) {
                s = 0;
                for (int k = l; k < n; ++k)
                    s += A(j, k) * A(i, k);
                for (int k = l; k < n; ++k)
                    A(j, k) += s * e[size_t(k)];
            }
        }
        const double y = std::fabs(q[i]) + std::fabs(e[size_t(i)]);
        if (y > x)
            x = y;
    }

    // Accumulation of the right-hand transformations.
    A(n - 1, n - 1) = 1.0;
    g = e[size_t(n - 1)];
    int l = n - 1;
    for (int i = n - 2; i >= 0; --i) {
        if (g != 0) {
            const double h = A(i, i + 1) * g;
            for (int j = l; j < n; ++j)
                A(j, i) = A(i, j) / h;
            for (int j = l; j < n; ++j) {
                double s = 0;
                for (int k = l; k < n; ++k)
                    s += A(i, k) * A(k, j);
                for (int k = l; k < n; ++k)
                    A(k, j) += s * A(k, i);
            }
        }
        for (int j = l; j < n; ++j) {
            A(i, j) = 0;
            A(j, i) = 0;
        }
        A(i, i) = 1.0;
        g = e[size_t(i)];
        l = i;
    }

    // Diagonalisation of the bidiagonal form by QR steps.
    eps *= x;
    for (int k = n - 1; k >= 0; --k) {
        for (int kt = 1;; ++kt) {
            if (kt > 30) {
                e[size_t(k)] = 0; // no convergence: accept what there is
            }
            bool cancel = true;
            int ll = k;
            for (; ll >= 0; --ll) {
                if (std::fabs(e[size_t(ll)]) <= eps) {
                    cancel = false;
                    break;
                }
                if (ll == 0)
                    break;
                if (std::fabs(q[ll - 1]) <= eps)
                    break;
            }
            if (ll < 0)
                ll = 0;
            if (cancel) {
                // Cancellation of e[ll] when ll > 0.
                double c = 0, s = 1;
                for (int i = ll; i <= k; ++i) {
                    const double f = s * e[size_t(i)];
                    e[size_t(i)] = c * e[size_t(i)];
                    if (std::fabs(f) <= eps)
                        break;
                    double gg = q[i];
                    double h = pythag(f, gg);
                    q[i] = h;
                    if (h == 0) {
                        gg = 1;
                        h = 1;
                    }
                    c = gg / h;
                    s = -f / h;
                }
            }
            // Test for convergence.
            double z = q[k];
            if (ll == k) {
                if (z < 0) {
                    q[k] = -z;
                    for (int j = 0; j < n; ++j)
                        A(j, k) = -A(j, k);
                }
                break;
            }
            // Shift from the bottom 2 x 2 minor.
            double xx = q[ll];
            double y = q[k - 1];
            double gg = e[size_t(k - 1)];
            double h = e[size_t(k)];
            double f = ((y - z) * (y + z) + (gg - h) * (gg + h)) / (2.0 * h * y);
            gg = std::sqrt(f * f + 1.0);
            const double temp = f >= 0 ? f + gg : f - gg;
            f = ((xx - z) * (xx + z) + h * (y / temp - h)) / xx;
            // Next QR transformation.
            double c = 1, s = 1;
            for (int i = ll + 1; i <= k; ++i) {
                gg = e[size_t(i)];
                y = q[i];
                h = s * gg;
                gg *= c;
                z = pythag(f, h);
                e[size_t(i - 1)] = z;
                if (z == 0) {
                    f = 1;
                    z = 1;
                }
                c = f / z;
                s = h / z;
                f = xx * c + gg * s;
                gg = -xx * s + gg * c;
                h = y * s;
                y *= c;
                for (int j = 0; j < n; ++j) {
                    const double a = A(j, i - 1);
                    const double b = A(j, i);
                    A(j, i - 1) = a * c + b * s;
                    A(j, i) = -a * s + b * c;
                }
                z = pythag(f, h);
                q[i - 1] = z;
                if (z == 0) {
                    f = 1;
                    z = 1;
                }
                c = f / z;
                s = h / z;
                f = c * gg + s * y;
                xx = -s * gg + c * y;
            }
            e[size_t(ll)] = 0;
            e[size_t(k)] = f;
            q[k] = xx;
        }
    }
}

} // namespace praxis_detail

double praxis(double t0, double h0, int n, int prin, double *x, const std::vector<cv::Point2d> &dst,
              Params &params, PraxisFunc f)
{
    using namespace praxis_detail;
    Praxis P;
    P.n = n;
    P.x = x;
    P.dst = &dst;
    P.params = &params;
    P.f = f;

    const double scbd = 1.0; // axes are never rescaled
    (void)scbd;
    bool illc = false;
    const int ktm = 1;
    const double ldfac = 0.01;
    int seed = 123456789;

    const size_t un = size_t(n);
    P.v.assign(un * un, 0.0);
    for (int i = 0; i < n; ++i)
        P.v[size_t(i) * un + size_t(i)] = 1.0;
    P.q0.assign(un, 0.0);
    P.q1.assign(x, x + n);
    P.tpoint.assign(un, 0.0);
    std::vector<double> d(un, 0.0), y(un, 0.0), z(un, 0.0);

    int kt = 0;
    P.nl = 0;
    P.nf = 1;
    P.fx = f(x, n, dst, params);
    P.qf1 = P.fx;
    P.t = P.small + std::fabs(t0);
    double t2 = P.t;
    P.dmin = P.small;
    P.h = std::max(h0, 100.0 * P.t);
    P.ldt = P.h;
    P.qd0 = 0;

    for (;;) {
        double sf = d[0];
        d[0] = 0;
        {
            double s = 0, value = P.fx;
            P.minny(0, 2, d[0], s, value, false);
            if (s <= 0)
                for (int i = 0; i < n; ++i)
                    P.v[size_t(i)] = -P.v[size_t(i)];
            if (n == 1) {
                // One variable: no inner loop, so the stopping rule is applied to this search.
                P.ldt = std::max(ldfac * P.ldt, std::fabs(s));
                t2 = P.m2 * P.norm(x) + P.t;
                if (0.5 * t2 < P.ldt)
                    kt = -1;
                ++kt;
                if (kt > ktm) {
                    P.print(prin);
                    return P.fx;
                }
            }
        }
        if (sf <= 0.9 * d[0] || d[0] <= 0.9 * sf)
            for (int i = 1; i < n; ++i)
                d[size_t(i)] = 0;

        for (int k = 2; k <= n; ++k) {
            std::copy(x, x + n, y.begin());
            sf = P.fx;
            if (kt > 0)
                illc = true;
            int kl = k;
            for (;;) {
                kl = k;
                double df = 0;
                if (illc) {
                    // A random step, to leave resolution valleys.
                    for (int j = 0; j < n; ++j) {
                        const double r = r8_uniform_01(&seed);
                        const double s = (0.1 * P.ldt + t2 * std::pow(10.0, kt)) * (r - 0.5);
                        z[size_t(j)] = s;
                        const double *col = &P.v[size_t(j) * un];
                        for (int i = 0; i < n; ++i)
                            x[i] += s * col[i];
                    }
                    P.fx = P.eval(x);
                }
                // The "non-conjugate" directions k..n.
                for (int k2 = k; k2 <= n; ++k2) {
                    const double sl = P.fx;
                    double s = 0, value = P.fx;
                    P.minny(k2 - 1, 2, d[size_t(k2 - 1)], s, value, false);
                    if (illc)
                        s = d[size_t(k2 - 1)] * (s + z[size_t(k2 - 1)]) * (s + z[size_t(k2 - 1)]);
                    else
                        s = sl - P.fx;
                    if (df <= s) {
                        df = s;
                        kl = k2;
                    }
                }
                // Little improvement on the first try: take it as ill-conditioned, repeat.
                if (illc || df >= std::fabs(100.0 * P.machep * P.fx))
                    break;
                illc = true;
            }

            // The conjugate directions 1..k-1.
            for (int k2 = 1; k2 <= k - 1; ++k2) {
                double s = 0, value = P.fx;
                P.minny(k2 - 1, 2, d[size_t(k2 - 1)], s, value, false);
            }

            const double f1 = P.fx;
            P.fx = sf;
            double lds = 0;
            for (int i = 0; i < n; ++i) {
                const double sl = x[i];
                x[i] = y[size_t(i)];
                y[size_t(i)] = sl - y[size_t(i)];
                lds += y[size_t(i)] * y[size_t(i)];
            }
            lds = std::sqrt(lds);
            if (lds > P.small) {
                // Discard direction kl; the new conjugate direction is the step just taken.
                for (int j = kl - 1; j >= k; --j) {
                    std::copy(&P.v[size_t(j - 1) * un], &P.v[size_t(j - 1) * un] + n,
                              &P.v[size_t(j) * un]);
                    d[size_t(j)] = d[size_t(j - 1)];
                }
                d[size_t(k - 1)] = 0;
                for (int i = 0; i < n; ++i)
                    P.v[size_t(i) + size_t(k - 1) * un] = y[size_t(i)] / lds;
                double value = f1;
                P.minny(k - 1, 4, d[size_t(k - 1)], lds, value, true);
                if (lds <= 0) {
                    lds = -lds;
                    for (int i = 0; i < n; ++i)
                        P.v[size_t(i) + size_t(k - 1) * un] = -P.v[size_t(i) + size_t(k - 1) * un];
                }
            }
            P.ldt = ldfac * P.ldt;
            if (P.ldt < lds)
                P.ldt = lds;
            t2 = P.m2 * P.norm(x) + P.t;
            // Has the step since the start of the inner loop exceeded half the tolerance?
            if (0.5 * t2 < P.ldt)
                kt = -1;
            ++kt;
            if (kt > ktm) {
                P.print(prin);
                return P.fx;
            }
        }

        // Quadratic extrapolation, in case the minimum lies in a curved valley.
        P.quad();

        double dn = 0;
        for (int j = 0; j < n; ++j) {
            d[size_t(j)] = 1.0 / std::sqrt(d[size_t(j)]);
            if (dn < d[size_t(j)])
                dn = d[size_t(j)];
        }
        for (int j = 0; j < n; ++j) {
            const double s = d[size_t(j)] / dn;
            for (int i = 0; i < n; ++i)
                P.v[size_t(i) + size_t(j) * un] *= s;
        }

        // New principal directions: the singular value decomposition of the transposed,
        // scaled direction matrix.
        for (int i = 1; i < n; ++i)
            for (int j = 0; j < i; ++j)
                std::swap(P.v[size_t(i) + size_t(j) * un], P.v[size_t(j) + size_t(i) * un]);
        minfit(n, P.vsmall, P.v.data(), d.data());

        for (int i = 0; i < n; ++i) {
            const double s = dn * d[size_t(i)];
            if (s > P.large)
                d[size_t(i)] = P.vsmall;
            else if (s < P.ldt)
                d[size_t(i)] = P.vlarge;
            else
                d[size_t(i)] = 1.0 / (s * s);
        }
        svsort(n, d.data(), P.v.data());
        P.dmin = std::max(d[un - 1], P.small);
        illc = P.dmin < P.m2 * d[0];
        if (prin > 1)
            P.print(prin);
    }
}

} // namespace page_dewarp
