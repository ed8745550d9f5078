// Page dewarping after the cubic sheet model.
//
// Text detection. The page is scaled down to fit 1280 x 700 (the working image). An adaptive
// threshold marks dark ink; a horizontal dilation (9 x 1) joins the letters of a word and a
// vertical erosion (1 x 3) separates lines that touch. Each outer contour of that mask that is
// wide, flat and thin (at most 10 pixels in any column) is a text blob, described by its
// centroid, its principal axis (the first singular vector of its second central moments) and
// its extent along that axis. Blobs are linked left to right into spans: every pair closer than
// 100 pixels, overlapping by at most a pixel and turning by at most 7.5 degrees is a candidate
// link scored by gap + 10 * angle; the best links are taken greedily, one successor and one
// predecessor per blob. Each span is sampled every 20 columns at the mean row of its blobs.
//
// The model. The page is a rectangle in its own plane (x right, y down, normalised units) whose
// sheet is bent across x only, to the height
//     z(x) = (alpha + beta) x^3 - (2 alpha + beta) x^2 + alpha x,
// the cubic with z(0) = 0, z'(0) = alpha, z(1) = 0, z'(1) = beta. A rotation vector and a
// translation vector place the sheet before a pinhole camera with focal length 1.2 and no
// distortion; the camera's image is in normalised coordinates. Every sampled text point lies on
// its span's line y = y_span of the page at its own x, so the parameters are the pose (6), the
// slopes (2), one y per span and one x per sample point. The objective is the sum of squared
// distances between the projected model points (with the page's top-left corner) and the
// observed ones. The start is a flat page posed by solvePnP on the four corners of the text's
// bounding box in the text's own direction; Brent's PRAXIS (praxis.cpp) minimises from there.
// A second, two-variable fit finds the page width and height whose bottom-right corner projects
// onto the observed one.
//
// Rendering. The output is as high as the input times half the page height (the longer side of
// the input spans 2 normalised units), as wide as the page's aspect asks, both rounded up to a
// multiple of 16. The model is projected on a grid 16 times coarser, upsampled bicubically into
// a remap table, and the input is remapped and thresholded to black and white.
//
// Reference for the model and the method: M. Zucker, "Page dewarping" (2016), after which this
// module's steps and settings are named.

#include "page_dewarp.h"

#include "praxis.h"

#include <opencv2/calib3d.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iostream>
#include <stdexcept>

namespace page_dewarp {

cv::Matx33d K()
{
    return cv::Matx33d(FOCAL_LENGTH, 0, 0, 0, FOCAL_LENGTH, 0, 0, 0, 1);
}

// ---- text blobs ----

void blob_mean_and_tangent(const std::vector<cv::Point> &contour, cv::Point2d &center,
                           cv::Point2d &tangent)
{
    const cv::Moments m = cv::moments(contour);
    center = cv::Point2d(m.m10 / m.m00, m.m01 / m.m00);
    const cv::Mat cov = (cv::Mat_<double>(2, 2) << m.mu20, m.mu11, m.mu11, m.mu02);
    cv::Mat w, u, vt;
    cv::SVDecomp(cov, w, u, vt);
    tangent = cv::Point2d(u.at<double>(0, 0), u.at<double>(1, 0));
}

ContourInfo::ContourInfo(const std::vector<cv::Point> &c, const cv::Rect &r, const cv::Mat &m)
    : contour(c)
    , rect(r)
    , mask(m.clone())
{
    blob_mean_and_tangent(contour, center, tangent);
    angle = std::atan2(tangent.y, tangent.x);
    double lo = 0, hi = 0;
    bool first = true;
    for (const cv::Point &p : contour) {
        const double v = (p.x - center.x) * tangent.x + (p.y - center.y) * tangent.y;
        if (first || v < lo)
            lo = v;
        if (first || v > hi)
            hi = v;
        first = false;
    }
    local_range = {lo, hi};
    end0 = center + tangent * lo;
    end1 = center + tangent * hi;
}

double ContourInfo::project_x(const cv::Point2d &point) const
{
    return tangent.x * (point.x - center.x) + tangent.y * (point.y - center.y);
}

double ContourInfo::local_overlap(const ContourInfo &other) const
{
    const double xmin = project_x(other.end0);
    const double xmax = project_x(other.end1);
    return std::min(local_range.second, xmax) - std::max(local_range.first, xmin);
}

bool ContourInfo::operator==(const ContourInfo &other) const
{
    return end0.x == other.end0.x && end0.y == other.end0.y && end1.x == other.end1.x
           && end1.y == other.end1.y;
}

void resize_to_screen(const cv::Mat &src, cv::Mat &dst, int maxWidth, int maxHeight)
{
    const double scale = std::ceil(std::max(double(src.rows) / maxHeight,
                                            double(src.cols) / maxWidth));
    if (scale > 1) {
        const double inv = 1.0 / scale;
        cv::resize(src, dst, cv::Size(0, 0), inv, inv, cv::INTER_AREA);
    } else {
        dst = src.clone();
    }
}

void get_page_extents(const cv::Mat &small, cv::Mat &pagemask, std::vector<cv::Point> &outline)
{
    const int w = small.cols, h = small.rows;
    const int xmin = PAGE_MARGIN_X, ymin = PAGE_MARGIN_Y;
    const int xmax = w - PAGE_MARGIN_X, ymax = h - PAGE_MARGIN_Y;
    pagemask = cv::Mat::zeros(h, w, CV_8UC1);
    cv::rectangle(pagemask, cv::Point(xmin, ymin), cv::Point(xmax, ymax), cv::Scalar(255),
                  cv::FILLED, cv::LINE_8);
    outline.emplace_back(xmin, ymin);
    outline.emplace_back(xmin, ymax);
    outline.emplace_back(xmax, ymax);
    outline.emplace_back(xmax, ymin);
}

cv::Mat box(int width, int height)
{
    return cv::Mat::ones(height, width, CV_8UC1);
}

cv::Mat get_mask(const std::string &, const cv::Mat &small, const cv::Mat &pagemask)
{
    cv::Mat gray;
    cv::cvtColor(small, gray, cv::COLOR_RGB2GRAY);
    cv::Mat mask;
    cv::adaptiveThreshold(gray, mask, 255, cv::ADAPTIVE_THRESH_MEAN_C, cv::THRESH_BINARY_INV,
                          ADAPTIVE_WINSZ, 25);
    cv::dilate(mask, mask, box(9, 1));
    cv::erode(mask, mask, box(1, 3));
    cv::Mat out;
    cv::min(mask, pagemask, out);
    return out;
}

cv::Mat make_tight_mask(const std::vector<cv::Point> &contour, int x, int y, int width, int height)
{
    cv::Mat tight = cv::Mat::zeros(height, width, CV_8UC1);
    std::vector<cv::Point> shifted;
    shifted.reserve(contour.size());
    for (const cv::Point &p : contour)
        shifted.emplace_back(p.x - x, p.y - y);
    cv::drawContours(tight, std::vector<std::vector<cv::Point>>{shifted}, 0, cv::Scalar(1),
                     cv::FILLED, cv::LINE_8);
    return tight;
}

void get_contours(const std::string &name, const cv::Mat &small, const cv::Mat &pagemask,
                  std::vector<ContourInfo> &out)
{
    const cv::Mat mask = get_mask(name, small, pagemask);
    std::vector<std::vector<cv::Point>> contours;
    cv::findContours(mask, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_NONE);
    for (const auto &c : contours) {
        const cv::Rect rect = cv::boundingRect(c);
        if (rect.width < TEXT_MIN_WIDTH || rect.height < TEXT_MIN_HEIGHT
            || double(rect.height) * TEXT_MIN_ASPECT > double(rect.width))
            continue;
        const cv::Mat tight = make_tight_mask(c, rect.x, rect.y, rect.width, rect.height);
        cv::Mat colSums;
        cv::reduce(tight, colSums, 0, cv::REDUCE_SUM, CV_64F);
        double maxSum = 0;
        cv::minMaxLoc(colSums, nullptr, &maxSum);
        if (maxSum > TEXT_MAX_THICKNESS)
            continue;
        out.emplace_back(c, rect, tight);
    }
}

double angle_dist(double a, double b)
{
    double d = a - b;
    while (d > CV_PI)
        d -= 2 * CV_PI;
    while (d < -CV_PI)
        d += 2 * CV_PI;
    return std::fabs(d);
}

void generate_candidate_edge(Edge &edge)
{
    if (edge.a->end0.x > edge.b->end1.x)
        std::swap(edge.a, edge.b);
    const ContourInfo &a = *edge.a;
    const ContourInfo &b = *edge.b;
    const double overlap = std::max(a.local_overlap(b), b.local_overlap(a));
    const float dy = float(b.center.y - a.center.y);
    const float dx = float(b.center.x - a.center.x);
    const double theta = double(std::atan2(dy, dx));
    const double delta =
        std::max(angle_dist(a.angle, theta), angle_dist(b.angle, theta)) * 180.0 / CV_PI;
    const cv::Point2d gap = b.end0 - a.end1;
    const double dist = std::sqrt(gap.x * gap.x + gap.y * gap.y);
    if (dist > EDGE_MAX_LENGTH || overlap > EDGE_MAX_OVERLAP || delta > EDGE_MAX_ANGLE)
        edge.score = -1;
    else
        edge.score = dist + delta * EDGE_ANGLE_COST;
}

void assemble_span(const std::string &, const cv::Mat &, const cv::Mat &,
                   std::vector<ContourInfo> &contours, std::vector<Span> &spans)
{
    std::stable_sort(contours.begin(), contours.end(),
                     [](const ContourInfo &a, const ContourInfo &b) { return a.rect.y < b.rect.y; });

    std::vector<Edge> candidates;
    for (size_t i = 1; i < contours.size(); ++i)
        for (size_t j = 0; j < i; ++j) {
            Edge e;
            e.a = &contours[i];
            e.b = &contours[j];
            generate_candidate_edge(e);
            if (e.score != -1)
                candidates.push_back(e);
        }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Edge &x, const Edge &y) { return x.score < y.score; });
    for (const Edge &e : candidates)
        if (!e.a->next && !e.b->prev) {
            e.a->next = e.b;
            e.b->prev = e.a;
        }

    for (ContourInfo &c : contours) {
        ContourInfo *head = &c;
        while (head->prev)
            head = head->prev;
        Span span;
        double width = 0;
        for (ContourInfo *cur = head; cur && !cur->used; cur = cur->next) {
            span.push_back(cur);
            cur->used = true;
            width += cur->local_range.second - cur->local_range.first;
        }
        if (width > SPAN_MIN_WIDTH)
            spans.push_back(std::move(span));
    }
}

void sample_spans(const cv::Size &shape, const std::vector<Span> &spans,
                  std::vector<std::vector<cv::Point2d>> &span_points)
{
    for (const Span &span : spans) {
        std::vector<cv::Point2d> points;
        for (const ContourInfo *c : span) {
            const cv::Mat &m = c->mask;
            const int w = m.cols;
            const int start = ((w - 1) % SPAN_PX_PER_STEP) / 2;
            for (int x = start; x < w; x += SPAN_PX_PER_STEP) {
                double sum = 0, count = 0;
                for (int y = 0; y < m.rows; ++y)
                    if (m.at<uchar>(y, x)) {
                        sum += y;
                        count += 1;
                    }
                points.emplace_back(x + c->rect.x, sum / count + c->rect.y);
            }
        }
        pix2norm(shape, points);
        span_points.push_back(std::move(points));
    }
}

void pix2norm(const cv::Size &shape, std::vector<cv::Point2d> &points)
{
    const double scl = 2.0 / std::max(shape.width, shape.height);
    const double ox = shape.width * 0.5, oy = shape.height * 0.5;
    for (cv::Point2d &p : points)
        p = cv::Point2d((p.x - ox) * scl, (p.y - oy) * scl);
}

void norm2pix(const cv::Size &shape, std::vector<cv::Point2d> &points)
{
    const double scl = std::max(shape.width, shape.height) * 0.5;
    const double ox = shape.width * 0.5, oy = shape.height * 0.5;
    for (cv::Point2d &p : points)
        p = cv::Point2d(p.x * scl + ox, p.y * scl + oy);
}

// ---- page model ----

void Params::set(const cv::Mat &rvec, const cv::Mat &tvec, const std::vector<double> &slopes,
                 const std::vector<double> &ycoords,
                 const std::vector<std::vector<double>> &xcoords)
{
    span_counts.clear();
    npts = 0;
    for (const auto &xs : xcoords) {
        span_counts.push_back(int(xs.size()));
        npts += int(xs.size());
    }
    nspans = int(ycoords.size());
    total = rvec_size + tvec_size + slopes_size + nspans + npts;
    data.assign(size_t(total), 0.0);
    for (int i = 0; i < 3; ++i) {
        data[size_t(RVEC_BEGIN + i)] = rvec.at<double>(i);
        data[size_t(TVEC_BEGIN + i)] = tvec.at<double>(i);
    }
    data[size_t(SLOPES_BEGIN)] = slopes.at(0);
    data[size_t(SLOPES_BEGIN + 1)] = slopes.at(1);
    size_t k = size_t(Y_BEGIN);
    for (double y : ycoords)
        data[k++] = y;
    for (const auto &xs : xcoords)
        for (double x : xs)
            data[k++] = x;
}

void keypoints_from_samples(const std::string &, const cv::Mat &, const cv::Mat &pagemask,
                            const std::vector<cv::Point> &outline,
                            const std::vector<std::vector<cv::Point2d>> &span_points,
                            std::vector<cv::Point2d> &corners, std::vector<double> &ycoords,
                            std::vector<std::vector<double>> &xcoords)
{
    cv::Point2d all(0, 0);
    double total = 0;
    for (const auto &points : span_points) {
        cv::Mat data(int(points.size()), 2, CV_64F);
        for (int i = 0; i < data.rows; ++i) {
            data.at<double>(i, 0) = points[size_t(i)].x;
            data.at<double>(i, 1) = points[size_t(i)].y;
        }
        const cv::PCA pca(data, cv::Mat(), cv::PCA::DATA_AS_ROW, 1);
        const cv::Point2d evec(pca.eigenvectors.at<double>(0, 0), pca.eigenvectors.at<double>(0, 1));
        const cv::Point2d d = points.back() - points.front();
        const double weight = std::sqrt(d.x * d.x + d.y * d.y);
        all += evec * weight;
        total += weight;
    }
    if (!(total > 0))
        throw std::runtime_error("text lines have no length");
    cv::Point2d x_dir = all / total;
    if (x_dir.x < 0)
        x_dir = -x_dir;
    const cv::Point2d y_dir(-x_dir.y, x_dir.x);

    std::vector<cv::Point> hullPix;
    cv::convexHull(outline, hullPix);
    std::vector<cv::Point2d> hull(hullPix.begin(), hullPix.end());
    pix2norm(pagemask.size(), hull);

    double px0 = 0, px1 = 0, py0 = 0, py1 = 0;
    for (size_t i = 0; i < hull.size(); ++i) {
        const double px = hull[i].dot(x_dir), py = hull[i].dot(y_dir);
        if (i == 0 || px < px0) px0 = px;
        if (i == 0 || px > px1) px1 = px;
        if (i == 0 || py < py0) py0 = py;
        if (i == 0 || py > py1) py1 = py;
    }
    corners.push_back(x_dir * px0 + y_dir * py0);
    corners.push_back(x_dir * px1 + y_dir * py0);
    corners.push_back(x_dir * px1 + y_dir * py1);
    corners.push_back(x_dir * px0 + y_dir * py1);

    for (const auto &points : span_points) {
        double sumY = 0;
        std::vector<double> xs;
        for (const cv::Point2d &p : points) {
            sumY += p.dot(y_dir);
            xs.push_back(p.dot(x_dir) - px0);
        }
        ycoords.push_back(sumY / double(points.size()) - py0);
        xcoords.push_back(std::move(xs));
    }
}

void get_default_params(const std::vector<cv::Point2d> &corners,
                        std::vector<cv::Point2d> &rough_dims, const std::vector<double> &ycoords,
                        const std::vector<std::vector<double>> &xcoords, Params &params)
{
    const cv::Point2d dw = corners[1] - corners[0], dh = corners[3] - corners[0];
    const double width = std::sqrt(dw.x * dw.x + dw.y * dw.y);
    const double height = std::sqrt(dh.x * dh.x + dh.y * dh.y);
    rough_dims.emplace_back(width, height);

    const std::vector<cv::Point3d> corners_object3d{
        {0, 0, 0}, {width, 0, 0}, {width, height, 0}, {0, height, 0}};
    cv::Mat rvec, tvec;
    cv::solvePnP(corners_object3d, corners, cv::Mat(K()), cv::Mat(), rvec, tvec, false,
                 cv::SOLVEPNP_ITERATIVE);
    params.set(rvec, tvec, {0.0, 0.0}, ycoords, xcoords);
}

namespace {

// The camera projection of cv::projectPoints for the model's camera (K, no distortion),
// written out with the same operations in the same order so that it gives the same bits
// without the per-call set-up of the general function (matrix checks, distortion terms that
// are all zero here, Jacobian buffers). The rotation matrix comes from cv::Rodrigues, as there.
void projectModelPoints(const double *xs, const double *ys, size_t n, const double *data,
                        cv::Point2d *out)
{
    const double alpha = data[SLOPES_BEGIN], beta = data[SLOPES_BEGIN + 1];
    cv::Matx33d R;
    cv::Rodrigues(cv::Vec3d(data[RVEC_BEGIN], data[RVEC_BEGIN + 1], data[RVEC_BEGIN + 2]), R);
    const double *r = R.val;
    const double t0 = data[TVEC_BEGIN], t1 = data[TVEC_BEGIN + 1], t2 = data[TVEC_BEGIN + 2];
    const double fx = FOCAL_LENGTH, fy = FOCAL_LENGTH, cx = 0, cy = 0;
    for (size_t i = 0; i < n; ++i) {
        const double X = xs[i], Y = ys[i];
        const double Z = ((X * (alpha + beta) - 2 * alpha - beta) * X + alpha) * X;
        double x = r[0] * X + r[1] * Y + r[2] * Z + t0;
        double y = r[3] * X + r[4] * Y + r[5] * Z + t1;
        double z = r[6] * X + r[7] * Y + r[8] * Z + t2;
        z = z ? 1. / z : 1;
        x *= z;
        y *= z;
        out[i].x = x * fx + cx;
        out[i].y = y * fy + cy;
    }
}

} // namespace

void project_xy(const std::vector<double> &xs, const std::vector<double> &ys, const double *data,
                std::vector<cv::Point2d> &points)
{
    points.resize(xs.size());
    projectModelPoints(xs.data(), ys.data(), xs.size(), data, points.data());
}

void project_xy_reference(const std::vector<double> &xs, const std::vector<double> &ys,
                          const double *data, std::vector<cv::Point2d> &points)
{
    const double alpha = data[SLOPES_BEGIN], beta = data[SLOPES_BEGIN + 1];
    std::vector<cv::Point3d> objpoints(xs.size());
    for (size_t i = 0; i < xs.size(); ++i) {
        const double x = xs[i];
        const double z = ((x * (alpha + beta) - 2 * alpha - beta) * x + alpha) * x;
        objpoints[i] = cv::Point3d(x, ys[i], z);
    }
    const cv::Mat rvec(1, 3, CV_64F, const_cast<double *>(data + RVEC_BEGIN));
    const cv::Mat tvec(1, 3, CV_64F, const_cast<double *>(data + TVEC_BEGIN));
    cv::projectPoints(objpoints, rvec, tvec, cv::Mat(K()), cv::Mat(), points);
}

double objective(double *x, int, const std::vector<cv::Point2d> &dst, Params &params)
{
    ++params.evaluations;
    const size_t n = size_t(params.npts) + 1;
    std::vector<double> &xs = params.scratch_xs;
    std::vector<double> &ys = params.scratch_ys;
    xs.resize(n);
    ys.resize(n);
    xs[0] = 0;
    ys[0] = 0;
    size_t k = 1;
    const double *xblock = x + Y_BEGIN + params.nspans;
    for (int i = 0; i < params.nspans; ++i)
        for (int j = 0; j < params.span_counts[size_t(i)]; ++j, ++k) {
            xs[k] = xblock[k - 1];
            ys[k] = x[Y_BEGIN + i];
        }
    project_xy(xs, ys, x, params.scratch_points);
    return sum_squared_error(dst, params.scratch_points);
}

double objective2(double *dims, int, const std::vector<cv::Point2d> &target, Params &params)
{
    std::vector<cv::Point2d> proj;
    project_xy({dims[0]}, {dims[1]}, params.data.data(), proj);
    const cv::Point2d d = target[0] - proj[0];
    return d.x * d.x + d.y * d.y;
}

void get_page_dims(const std::vector<cv::Point2d> &corners, Params &params, double page_dims[2])
{
    const std::vector<cv::Point2d> target{corners[2]};
    praxis(0.001, 0.001, 2, 0, page_dims, target, params, objective2);
}

void stack_points(const std::vector<cv::Point2d> &corners,
                  const std::vector<std::vector<cv::Point2d>> &span_points, int npts,
                  std::vector<cv::Point2d> &dst)
{
    dst.clear();
    dst.reserve(size_t(npts) + 1);
    dst.push_back(corners[0]);
    for (const auto &points : span_points)
        dst.insert(dst.end(), points.begin(), points.end());
}

void optimize_params(const cv::Mat &, const std::vector<cv::Point2d> &dst, Params &params)
{
    praxis(0.001, 0.001, params.total, 0, params.data.data(), dst, params, objective);
}

double sum_squared_error(const std::vector<cv::Point2d> &a, const std::vector<cv::Point2d> &b)
{
    double s = 0;
    for (size_t i = 0; i < b.size(); ++i) {
        const cv::Point2d d = a[i] - b[i];
        s += d.x * d.x + d.y * d.y;
    }
    return s;
}

void polyval(const std::vector<double> &coeffs, const std::vector<double> &xs,
             std::vector<double> &out)
{
    for (size_t i = 0; i < xs.size(); ++i) {
        double v = 0;
        for (double c : coeffs)
            v = v * xs[i] + c;
        out[i] = v;
    }
}

void concat_xyz(const std::vector<double> &xs, const std::vector<double> &ys,
                const std::vector<double> &zs, std::vector<cv::Point3d> &points)
{
    for (size_t i = 0; i < xs.size(); ++i)
        points[i] = cv::Point3d(xs[i], ys[i], zs[i]);
}

int round_nearest_multiple(double value, int factor)
{
    int i = int(value);
    if (i % factor != 0)
        i += factor - i % factor;
    return i;
}

std::vector<double> linspace(double first, double last, int count)
{
    std::vector<double> out;
    if (count <= 0)
        return out;
    if (count == 1)
        return {first};
    const double step = (last - first) / (count - 1);
    double v = first;
    for (int i = 0; i < count; ++i, v += step)
        out.push_back(v);
    return out;
}

void meshgrid(const std::vector<double> &xs, const std::vector<double> &ys,
              std::vector<double> &X, std::vector<double> &Y)
{
    X.clear();
    Y.clear();
    for (double y : ys)
        for (double x : xs) {
            X.push_back(x);
            Y.push_back(y);
        }
}

void reshape(const std::vector<cv::Point2d> &points, int rows, int cols, cv::Mat &xmat,
             cv::Mat &ymat)
{
    for (size_t k = 0; k < points.size() && int(k) < rows * cols; ++k) {
        const int r = int(k) / cols, c = int(k) % cols;
        xmat.at<double>(r, c) = points[k].x;
        ymat.at<double>(r, c) = points[k].y;
    }
}

bool remap_image(const std::string &outPath, const cv::Mat &img, const cv::Mat &,
                 const double page_dims[2], const Params &params)
{
    const double w = page_dims[0], h = page_dims[1];
    const double height = img.rows * (0.5 * h * OUTPUT_ZOOM);
    const double width = height * w / h;
    // A fit gone far off gives a page of no size, or one too large to allocate.
    if (!(h > 0) || !(w > 0) || !(height >= REMAP_DECIMATE * 2) || !(width >= REMAP_DECIMATE * 2)
        || height > kMaxOutputSide || width > kMaxOutputSide
        || height * width > double(kMaxOutputPixels))
        throw std::runtime_error("the fitted page has no usable size");
    const int H = round_nearest_multiple(height, REMAP_DECIMATE);
    const int W = round_nearest_multiple(double(H) * w / h, REMAP_DECIMATE);
    if (W < 2 * REMAP_DECIMATE || W > kMaxOutputSide || double(W) * H > double(kMaxOutputPixels))
        throw std::runtime_error("the fitted page has no usable size");

    const int gw = W / REMAP_DECIMATE, gh = H / REMAP_DECIMATE;
    const std::vector<double> page_x_range = linspace(0, w, gw);
    const std::vector<double> page_y_range = linspace(0, h, gh);
    std::vector<double> X, Y;
    meshgrid(page_x_range, page_y_range, X, Y);
    std::vector<cv::Point2d> img_points;
    project_xy(X, Y, params.data.data(), img_points);
    norm2pix(img.size(), img_points);

    cv::Mat image_x_coords(gh, gw, CV_64F), image_y_coords(gh, gw, CV_64F);
    reshape(img_points, gh, gw, image_x_coords, image_y_coords);
    cv::Mat mapx, mapy;
    cv::resize(image_x_coords, mapx, cv::Size(W, H), 0, 0, cv::INTER_CUBIC);
    cv::resize(image_y_coords, mapy, cv::Size(W, H), 0, 0, cv::INTER_CUBIC);
    mapx.convertTo(mapx, CV_32F);
    mapy.convertTo(mapy, CV_32F);

    cv::Mat remapped;
    cv::remap(img, remapped, mapx, mapy, cv::INTER_CUBIC, cv::BORDER_REPLICATE);
    cv::Mat out = remapped;
    if (THRES_FLG) {
        cv::Mat gray;
        cv::cvtColor(remapped, gray, cv::COLOR_RGB2GRAY);
        cv::adaptiveThreshold(gray, out, 255, cv::ADAPTIVE_THRESH_MEAN_C, cv::THRESH_BINARY,
                              ADAPTIVE_WINSZ, 25);
    }
    return cv::imwrite(outPath, out);
}

namespace {

double secondsSince(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

} // namespace

bool dewarp_image(const std::string &inPath, const std::string &outPath, DewarpStats *stats)
{
    const std::string name;
    try {
        auto t0 = std::chrono::steady_clock::now();
        const cv::Mat img = cv::imread(inPath, cv::IMREAD_COLOR);
        if (img.empty())
            return false;
        cv::Mat small;
        resize_to_screen(img, small, WORK_MAX_WIDTH, WORK_MAX_HEIGHT);

        cv::Mat pagemask;
        std::vector<cv::Point> page_outline;
        get_page_extents(small, pagemask, page_outline);
        std::vector<ContourInfo> cinfo_list;
        get_contours(name, small, pagemask, cinfo_list);
        std::vector<Span> spans;
        assemble_span(name, small, pagemask, cinfo_list, spans);
        // One text line leaves the page's vertical shape unobserved: the fit would be free to
        // run anywhere, so such a page is skipped like a page without text.
        if (spans.size() < 2) {
            std::cout << "skipping " << name << " because only " << spans.size() << " spans"
                      << std::endl;
            return false;
        }
        std::vector<std::vector<cv::Point2d>> span_points;
        sample_spans(small.size(), spans, span_points);

        std::vector<cv::Point2d> corners;
        std::vector<double> ycoords;
        std::vector<std::vector<double>> xcoords;
        keypoints_from_samples(name, small, pagemask, page_outline, span_points, corners,
                               ycoords, xcoords);
        std::vector<cv::Point2d> rough_dims;
        Params params;
        get_default_params(corners, rough_dims, ycoords, xcoords, params);
        std::vector<cv::Point2d> dst;
        stack_points(corners, span_points, params.npts, dst);
        if (stats) {
            stats->spansSeconds = secondsSince(t0);
            stats->spans = int(spans.size());
            stats->parameters = params.total;
        }

        t0 = std::chrono::steady_clock::now();
        optimize_params(small, dst, params);
        if (stats) {
            stats->fitSeconds = secondsSince(t0);
            stats->fitEvaluations = params.evaluations;
        }

        t0 = std::chrono::steady_clock::now();
        double page_dims[2] = {rough_dims[0].x, rough_dims[0].y};
        get_page_dims(corners, params, page_dims);
        if (stats)
            stats->dimsSeconds = secondsSince(t0);

        t0 = std::chrono::steady_clock::now();
        const bool written = remap_image(outPath, img, small, page_dims, params);
        if (stats)
            stats->remapSeconds = secondsSince(t0);
        return written;
    } catch (...) {
        return false;
    }
}

} // namespace page_dewarp
