#pragma once

// Brent's principal-axis method (PRAXIS) for minimising a function of several variables
// without derivatives. See praxis.cpp for the method and its reference.

#include <opencv2/core/types.hpp>

#include <vector>

namespace page_dewarp {

struct Params;

// The objective: the value at x (n values). dst and params are passed through unchanged.
using PraxisFunc = double (*)(double *x, int n, const std::vector<cv::Point2d> &dst,
                              Params &params);

// Minimises f from the start point x (n values), leaving the best point found in x, and
// returns the least value. t0 is the tolerance (x is sought within t0 + sqrt(eps) * |x| of the
// minimiser), h0 the largest step, roughly the distance from the start to the minimiser. prin
// > 0 prints progress to standard output. Re-entrant: all state, the random seed included, is
// local to the call, so equal inputs give bit-identical results on any thread. Exceptions from
// f pass through.
double praxis(double t0, double h0, int n, int prin, double *x, const std::vector<cv::Point2d> &dst,
              Params &params, PraxisFunc f);

// The routines of the method, exposed for tests.
namespace praxis_detail {

// Park-Miller minimal standard generator on the caller's seed; a value in (0, 1).
double r8_uniform_01(int *seed);

// Singular value decomposition of the n x n column-major matrix ab (Golub-Reinsch, right
// vectors only): the singular values go to q, and ab is overwritten with V such that
// U diag(q) = ab V for an orthogonal U. tol is the threshold below which a Householder
// column or row counts as zero.
void minfit(int n, double tol, double *ab, double *q);

// Sorts d descending and moves the matching columns of the column-major n x n matrix v.
void svsort(int n, double *d, double *v);

} // namespace praxis_detail

} // namespace page_dewarp
