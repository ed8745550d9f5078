// Page dewarping after the cubic sheet model.
//
// Finding the page. On a copy about 600 pixels across, a grey closing wipes out the text and
// Otsu's threshold splits the picture into bright and dark. When the two differ clearly (the
// dark part under 0.6 of the bright part's brightness), the largest bright region is the page if
// it is roughly four-sided (at least 0.85 of its convex hull and 0.7 of its least enclosing
// rectangle); text is then searched only on it, a few working pixels in from its edge, and its
// outline bounds the output. Without such a contrast the picture is taken to be the page from
// edge to edge, unless nothing in it is bright enough to be paper.
//
// Working scale. The median height of the letter-sized ink blobs on the page is measured, and
// the photo is scaled so that letters are WORK_LETTER_HEIGHT (7) pixels high, never enlarged and
// within WORK_MAX_PIXELS: the blob and span limits below are made for letters of that size,
// whatever the photo's resolution.
//
// Text detection. On the working image an adaptive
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
// To keep the fit's cost bounded whatever the photo, it uses at most FIT_MAX_SPANS spans and
// FIT_MAX_POINTS_PER_SPAN points of each, spread along the span.
//
// Rendering. The output is as high as the input times half the page height (the longer side of
// the input spans 2 normalised units), as wide as the page's aspect asks, both rounded up to a
// multiple of 16. The model is projected on a grid 16 times coarser, upsampled bicubically into
// a remap table, and the input's grey is remapped and thresholded to black and white.
//
// Keeping the result. Two figures are measured on the photo and, with the same detection at the
// scale its own letters ask for, on the flattened page: the straightness of the text lines
// (line_straightness: the RMS distance of the span points from parallel straight lines, in blob
// heights) and the spread of the lines' heights (their coefficient of variation, which
// perspective raises; only its part above 0.15, which text alone gives, counts). The flattened
// page is kept only when the sum is clearly lower (at most 0.75 of the photo's and at least
// 0.05 lower), its lines are no less straight and it shows at least half as many lines;
// otherwise the page is recognised as photographed, which is never worse than it was. The kept
// page is cut to the part that shows the page found, so the surface around it stays out.
//
// Reference for the model and the method: M. Zucker, "Page dewarping" (2016), after which this
// module's steps and settings are named.

#include "page_dewarp.h"

#include "praxis.h"

#include <opencv2/calib3d.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <iostream>
#include <stdexcept>
#include <thread>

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

namespace {

// Median of an 8-bit image.
int median8(const cv::Mat &gray)
{
    int hist[256] = {0};
    for (int y = 0; y < gray.rows; ++y) {
        const uchar *row = gray.ptr<uchar>(y);
        for (int x = 0; x < gray.cols; ++x)
            ++hist[row[x]];
    }
    const long long half = (long long)gray.total() / 2;
    long long seen = 0;
    for (int v = 0; v < 256; ++v) {
        seen += hist[v];
        if (seen > half)
            return v;
    }
    return 255;
}

cv::Mat to_gray(const cv::Mat &img)
{
    if (img.channels() == 1)
        return img;
    cv::Mat gray;
    cv::cvtColor(img, gray, img.channels() == 4 ? cv::COLOR_BGRA2GRAY : cv::COLOR_BGR2GRAY);
    return gray;
}

constexpr int kPaperLeastGrey = 100; // a page's paper is at least this bright (median, 0..255)
constexpr double kEdgeInset = 3;     // page edge inset, in units of the outline's precision

} // namespace

PageRegion find_page(const cv::Mat &img)
{
    PageRegion region;
    if (img.cols < 64 || img.rows < 64)
        return region;
    const double ps = std::min(1.0, 600.0 / std::max(img.cols, img.rows));
    cv::Mat gray = to_gray(img), small;
    cv::resize(gray, small, cv::Size(), ps, ps, cv::INTER_AREA);

    // Text and other small dark marks closed over: what is left is paper and its surroundings.
    const int k = std::max(3, int(std::lround(std::max(small.cols, small.rows) / 50.0))) | 1;
    cv::Mat closed;
    cv::morphologyEx(small, closed, cv::MORPH_CLOSE,
                     cv::getStructuringElement(cv::MORPH_RECT, cv::Size(k, k)));
    cv::GaussianBlur(closed, closed, cv::Size(5, 5), 0);
    cv::Mat bright;
    cv::threshold(closed, bright, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
    const double total = double(closed.total());
    const double brightShare = cv::countNonZero(bright) / total;
    const double mBright = brightShare > 0 ? cv::mean(closed, bright)[0] : 0;
    const double mDark = brightShare < 1 ? cv::mean(closed, ~bright)[0] : mBright;
    const bool distinct = brightShare < 0.97 && mDark < 0.6 * mBright && mBright - mDark > 50;
    if (!distinct) {
        cv::GaussianBlur(small, small, cv::Size(5, 5), 0);
        if (median8(small) < kPaperLeastGrey) {
            region.kind = PageRegion::NoPage;
            region.reason = "nothing in the picture is bright enough to be paper";
        }
        return region;
    }

    // Otsu's level splits paper from paper where the light falls off across a fold; the page
    // reaches down to 0.4 of the way from the surround to the lit paper.
    const double level = mDark + 0.4 * (mBright - mDark);
    cv::threshold(closed, bright, level, 255, cv::THRESH_BINARY);
    // The closing also fills narrow wedges of surround along the page's edge; the picture as it
    // is draws that edge (the text's holes it leaves inside are closed by taking the outer
    // contour).
    cv::Mat raw;
    cv::GaussianBlur(small, raw, cv::Size(3, 3), 0);
    bright &= raw > level;
    cv::morphologyEx(bright, bright, cv::MORPH_OPEN,
                     cv::getStructuringElement(cv::MORPH_RECT, cv::Size(5, 5)));
    std::vector<std::vector<cv::Point>> contours;
    cv::findContours(bright, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);
    double bestArea = 0;
    const std::vector<cv::Point> *best = nullptr;
    for (const auto &c : contours) {
        const double a = cv::contourArea(c);
        if (a > bestArea) {
            bestArea = a;
            best = &c;
        }
    }
    if (!best || bestArea < 0.08 * total) {
        region.kind = PageRegion::NoPage;
        region.reason = "no bright region large enough to be a page";
        return region;
    }
    std::vector<cv::Point> hull;
    cv::convexHull(*best, hull);
    const double solidity = bestArea / std::max(1.0, cv::contourArea(hull));
    const double rectFill = bestArea / std::max(1.0f, cv::minAreaRect(*best).size.area());
    if (solidity < 0.85 || rectFill < 0.7) {
        region.kind = PageRegion::NoPage;
        region.reason = "no bright four-sided region";
        return region;
    }
    region.kind = PageRegion::Found;
    std::vector<cv::Point> poly;
    cv::approxPolyDP(*best, poly, 1.0, true);
    for (const cv::Point &p : poly)
        region.outline.emplace_back((p.x + 0.5) / ps - 0.5, (p.y + 0.5) / ps - 0.5);
    region.precision = 1 / ps;
    return region;
}

void page_mask_of(const PageRegion &region, const cv::Size &size, double scale, int inset,
                  cv::Mat &pagemask, std::vector<cv::Point> &outline)
{
    outline.clear();
    if (region.kind != PageRegion::Found) {
        get_page_extents(cv::Mat(size, CV_8UC1), pagemask, outline);
        return;
    }
    for (const cv::Point2d &p : region.outline)
        outline.emplace_back(int(std::lround((p.x + 0.5) * scale - 0.5)),
                             int(std::lround((p.y + 0.5) * scale - 0.5)));
    pagemask = cv::Mat::zeros(size, CV_8UC1);
    cv::fillPoly(pagemask, std::vector<std::vector<cv::Point>>{outline}, cv::Scalar(255),
                 cv::LINE_8);
    if (inset > 0)
        cv::erode(pagemask, pagemask,
                  cv::getStructuringElement(cv::MORPH_RECT, cv::Size(2 * inset + 1, 2 * inset + 1)));
}

double measure_letter_height(const cv::Mat &img, const PageRegion &region)
{
    const cv::Mat gray = to_gray(img);
    // Coarse first; where letters have run together at that size, look closer.
    const double first = std::min(1.0, 1600.0 / std::max(img.cols, img.rows));
    for (double p = first;; p = std::min(1.0, p * 2)) {
        cv::Mat small;
        if (p < 1)
            cv::resize(gray, small, cv::Size(), p, p, cv::INTER_AREA);
        else
            small = gray;
        cv::Mat mask;
        std::vector<cv::Point> outline;
        page_mask_of(region, small.size(), p, 2, mask, outline);
        cv::Mat ink;
        cv::adaptiveThreshold(small, ink, 255, cv::ADAPTIVE_THRESH_MEAN_C, cv::THRESH_BINARY_INV,
                              31, 15);
        ink &= mask;
        cv::Mat labels, st, centroids;
        const int n = cv::connectedComponentsWithStats(ink, labels, st, centroids, 8, CV_32S);
        std::vector<int> heights;
        for (int i = 1; i < n; ++i) {
            const int w = st.at<int>(i, cv::CC_STAT_WIDTH), h = st.at<int>(i, cv::CC_STAT_HEIGHT);
            const int area = st.at<int>(i, cv::CC_STAT_AREA);
            if (h >= 3 && h <= 120 && w <= 2 * h && area * 6 >= w * h)
                heights.push_back(h);
        }
        if (heights.size() >= 30) {
            std::nth_element(heights.begin(), heights.begin() + long(heights.size() / 2),
                             heights.end());
            return heights[heights.size() / 2] / p;
        }
        if (p >= 1 || p > first) // looked twice: too few letters to tell
            return 0;
    }
}

double working_scale(const cv::Size &size, double letterHeight)
{
    if (size.width <= 0 || size.height <= 0)
        return 1;
    if (!(letterHeight > 0)) {
        const double screen = std::ceil(std::max(double(size.height) / WORK_MAX_HEIGHT,
                                                 double(size.width) / WORK_MAX_WIDTH));
        return screen > 1 ? 1.0 / screen : 1.0;
    }
    double scale = std::min(1.0, WORK_LETTER_HEIGHT / letterHeight);
    const double pixels = double(size.width) * size.height;
    if (pixels * scale * scale > WORK_MAX_PIXELS)
        scale = std::sqrt(WORK_MAX_PIXELS / pixels);
    return scale;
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
            // Blobs further apart in height than the longest link (with room for their own
            // size, which bounds how far their ends can lie from their rectangles) cannot link.
            const cv::Rect &ri = contours[i].rect, &rj = contours[j].rect;
            if (ri.y - (rj.y + rj.height)
                > EDGE_MAX_LENGTH + std::max(std::max(ri.width, ri.height),
                                             std::max(rj.width, rj.height)))
                continue;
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

void thin_span_points(std::vector<std::vector<cv::Point2d>> &span_points)
{
    if (int(span_points.size()) > FIT_MAX_SPANS) {
        std::vector<size_t> order(span_points.size());
        for (size_t i = 0; i < order.size(); ++i)
            order[i] = i;
        std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
            return span_points[a].size() > span_points[b].size();
        });
        order.resize(size_t(FIT_MAX_SPANS));
        std::sort(order.begin(), order.end());
        std::vector<std::vector<cv::Point2d>> kept;
        for (size_t i : order)
            kept.push_back(std::move(span_points[i]));
        span_points = std::move(kept);
    }
    for (auto &points : span_points) {
        const size_t n = points.size(), m = size_t(FIT_MAX_POINTS_PER_SPAN);
        if (n <= m)
            continue;
        std::vector<cv::Point2d> kept;
        for (size_t i = 0; i < m; ++i)
            kept.push_back(points[(i * (n - 1) + (m - 1) / 2) / (m - 1)]);
        points = std::move(kept);
    }
}

double line_straightness(const std::vector<std::vector<cv::Point2d>> &span_points, double unit)
{
    // y = m x + b_s: the common slope m from the pooled within-span moments, then the RMS of
    // the residuals.
    double sxy = 0, sxx = 0;
    int count = 0;
    std::vector<cv::Point2d> means;
    for (const auto &points : span_points) {
        if (points.size() < 3) {
            means.emplace_back(0, 0);
            continue;
        }
        cv::Point2d mean(0, 0);
        for (const cv::Point2d &p : points)
            mean += p;
        mean /= double(points.size());
        means.push_back(mean);
        for (const cv::Point2d &p : points) {
            sxy += (p.x - mean.x) * (p.y - mean.y);
            sxx += (p.x - mean.x) * (p.x - mean.x);
        }
        count += int(points.size());
    }
    if (count == 0 || !(sxx > 0) || !(unit > 0))
        return -1;
    const double m = sxy / sxx;
    double rss = 0;
    for (size_t i = 0; i < span_points.size(); ++i) {
        if (span_points[i].size() < 3)
            continue;
        for (const cv::Point2d &p : span_points[i]) {
            const double r = (p.y - means[i].y) - m * (p.x - means[i].x);
            rss += r * r;
        }
    }
    return std::sqrt(rss / count) / unit;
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

cv::Mat render_page(const cv::Mat &img, const double page_dims[2], const Params &params,
                    cv::Mat *mapxOut, cv::Mat *mapyOut)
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
    // Upsampled in single precision: the tables are output-sized, and a float is exact to far
    // below a pixel at any size the output may have.
    image_x_coords.convertTo(image_x_coords, CV_32F);
    image_y_coords.convertTo(image_y_coords, CV_32F);
    cv::Mat mapx, mapy;
    cv::resize(image_x_coords, mapx, cv::Size(W, H), 0, 0, cv::INTER_CUBIC);
    cv::resize(image_y_coords, mapy, cv::Size(W, H), 0, 0, cv::INTER_CUBIC);

    cv::Mat remapped;
    // Bilinear: the page is thresholded to black and white next, and bicubic costs four times
    // the reads for no difference there.
    cv::remap(img, remapped, mapx, mapy, cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    if (mapxOut)
        *mapxOut = mapx;
    if (mapyOut)
        *mapyOut = mapy;
    return remapped;
}

cv::Rect crop_to_page(cv::Mat &flat, const cv::Mat &onPage)
{
    // From the bounding box of the page's part, each side moves in, the poorest first, until
    // every side runs at least kOnPageSide of its length on the page; then the sides go in to
    // multiples of REMAP_DECIMATE, as the output's own sides are.
    constexpr double kOnPageSide = 0.9;
    cv::Rect box = cv::boundingRect(onPage);
    cv::Mat sums;
    cv::integral(onPage != 0, sums, CV_32S);
    auto count = [&](int x0, int y0, int x1, int y1) { // [x0, x1) x [y0, y1), in 255s
        return double(sums.at<int>(y1, x1) - sums.at<int>(y0, x1) - sums.at<int>(y1, x0)
                      + sums.at<int>(y0, x0)) / 255.0;
    };
    int x0 = box.x, y0 = box.y, x1 = box.x + box.width, y1 = box.y + box.height;
    while (x1 - x0 > 2 * REMAP_DECIMATE && y1 - y0 > 2 * REMAP_DECIMATE) {
        const double w = x1 - x0, h = y1 - y0;
        const double side[4] = {count(x0, y0, x1, y0 + 1) / w, count(x0, y1 - 1, x1, y1) / w,
                                count(x0, y0, x0 + 1, y1) / h, count(x1 - 1, y0, x1, y1) / h};
        const int worst = int(std::min_element(side, side + 4) - side);
        if (side[worst] >= kOnPageSide)
            break;
        switch (worst) {
        case 0: ++y0; break;
        case 1: --y1; break;
        case 2: ++x0; break;
        default: --x1; break;
        }
    }
    const int d = REMAP_DECIMATE;
    x0 = (x0 + d - 1) / d * d;
    y0 = (y0 + d - 1) / d * d;
    x1 = x1 / d * d;
    y1 = y1 / d * d;
    if (x1 - x0 < 2 * d || y1 - y0 < 2 * d)
        throw std::runtime_error("the fitted page misses the page found");
    const cv::Rect keep(x0, y0, x1 - x0, y1 - y0);
    flat.setTo(cv::Scalar::all(255), onPage == 0);
    flat = flat(keep).clone();
    return keep;
}

cv::Mat threshold_page(const cv::Mat &page)
{
    if (!THRES_FLG)
        return page;
    cv::Mat gray = page, out;
    if (page.channels() != 1)
        cv::cvtColor(page, gray, cv::COLOR_RGB2GRAY);
    cv::adaptiveThreshold(gray, out, 255, cv::ADAPTIVE_THRESH_MEAN_C, cv::THRESH_BINARY,
                          ADAPTIVE_WINSZ, 25);
    return out;
}

bool write_image_whole(const std::string &path, const cv::Mat &img)
{
    // The temporary name keeps the extension, which chooses the format.
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    const std::string ext =
        (dot != std::string::npos && (slash == std::string::npos || dot > slash)) ? path.substr(dot)
                                                                                   : std::string();
    static std::atomic<unsigned> counter{0};
    const std::string tmp = path + ".part" + std::to_string(counter++) + "-"
                            + std::to_string(std::hash<std::thread::id>()(std::this_thread::get_id()))
                            + ext;
    bool ok = false;
    try {
        ok = cv::imwrite(tmp, img);
    } catch (...) {
        ok = false;
    }
    if (ok && std::rename(tmp.c_str(), path.c_str()) == 0)
        return true;
    std::remove(tmp.c_str());
    return false;
}

bool remap_image(const std::string &outPath, const cv::Mat &img, const cv::Mat &,
                 const double page_dims[2], const Params &params)
{
    return write_image_whole(outPath, threshold_page(render_page(img, page_dims, params)));
}

namespace {

double secondsSince(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The text lines of a working image: the blobs (which the spans point into), the spans and
// their sample points; the median blob height of the spans, working pixels.
struct TextLines
{
    std::vector<ContourInfo> blobs;
    std::vector<Span> spans;
    std::vector<std::vector<cv::Point2d>> points;
    double blobHeight = 0;
    double heightSpread = 0; // coefficient of variation of the spans' median blob heights
};

void find_text_lines(const cv::Mat &small, const cv::Mat &pagemask, TextLines &lines)
{
    const std::string name;
    get_contours(name, small, pagemask, lines.blobs);
    assemble_span(name, small, pagemask, lines.blobs, lines.spans);
    sample_spans(small.size(), lines.spans, lines.points);
    std::vector<int> heights;
    std::vector<double> spanHeights;
    for (const Span &span : lines.spans) {
        std::vector<int> own;
        for (const ContourInfo *c : span) {
            heights.push_back(c->rect.height);
            own.push_back(c->rect.height);
        }
        std::nth_element(own.begin(), own.begin() + long(own.size() / 2), own.end());
        spanHeights.push_back(own[own.size() / 2]);
    }
    if (spanHeights.size() >= 2) {
        double sum = 0, sum2 = 0;
        for (double h : spanHeights) {
            sum += h;
            sum2 += h * h;
        }
        const double mean = sum / spanHeights.size();
        const double var = std::max(0.0, sum2 / spanHeights.size() - mean * mean);
        lines.heightSpread = mean > 0 ? std::sqrt(var) / mean : 0;
    }
    if (!heights.empty()) {
        std::nth_element(heights.begin(), heights.begin() + long(heights.size() / 2),
                         heights.end());
        lines.blobHeight = heights[heights.size() / 2];
    }
}

// Straightness of the lines in blob heights (the normalised points' unit converted).
double straightness(const TextLines &lines, const cv::Size &size)
{
    return line_straightness(lines.points,
                             lines.blobHeight * 2.0 / std::max(size.width, size.height));
}

constexpr double kEvenSpread = 0.15;

std::string fixed2(double v)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f", v);
    return buf;
}

} // namespace

bool dewarp_image(const std::string &inPath, const std::string &outPath, DewarpStats *stats)
{
    const std::string name;
    DewarpStats local;
    DewarpStats &st = stats ? *stats : local;
    st = DewarpStats();
    try {
        auto t0 = std::chrono::steady_clock::now();
        const cv::Mat img = cv::imread(inPath, cv::IMREAD_COLOR);
        if (img.empty()) {
            st.note = "Not flattened: the image cannot be read.";
            return false;
        }
        // One grey for finding the page, measuring the letters and rendering.
        cv::Mat gray;
        cv::cvtColor(img, gray, cv::COLOR_BGR2GRAY);
        const PageRegion region = find_page(gray);
        st.page = region.kind;
        if (region.kind == PageRegion::NoPage) {
            std::cout << "skipping " << name << " because no page was found: " << region.reason
                      << std::endl;
            st.outcome = DewarpStats::NoPage;
            st.note = "Not flattened: no page found in the picture (" + region.reason + ").";
            st.pageSeconds = secondsSince(t0);
            return false;
        }
        st.letterHeight = measure_letter_height(gray, region);
        st.workScale = working_scale(img.size(), st.letterHeight);
        st.pageSeconds = secondsSince(t0);

        t0 = std::chrono::steady_clock::now();
        cv::Mat small;
        if (st.workScale < 1)
            cv::resize(img, small, cv::Size(), st.workScale, st.workScale, cv::INTER_AREA);
        else
            small = img.clone();
        st.workSize = small.size();
        cv::Mat pagemask;
        std::vector<cv::Point> page_outline;
        const int inset = int(std::ceil(std::max(WORK_LETTER_HEIGHT / 2,
                                                 kEdgeInset * region.precision * st.workScale)));
        page_mask_of(region, small.size(), st.workScale, inset, pagemask, page_outline);
        TextLines before;
        find_text_lines(small, pagemask, before);
        st.spans = int(before.spans.size());
        // One text line leaves the page's vertical shape unobserved: the fit would be free to
        // run anywhere, so such a page is skipped like a page without text.
        if (before.spans.size() < 2) {
            std::cout << "skipping " << name << " because only " << before.spans.size()
                      << " spans" << std::endl;
            st.outcome = DewarpStats::NoText;
            st.note = "Not flattened: fewer than two text lines found.";
            st.spansSeconds = secondsSince(t0);
            return false;
        }
        st.straightBefore = straightness(before, small.size());
        st.spreadBefore = before.heightSpread;

        std::vector<std::vector<cv::Point2d>> span_points = before.points;
        thin_span_points(span_points);
        st.fitSpans = int(span_points.size());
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
        st.parameters = params.total;
        st.spansSeconds = secondsSince(t0);

        t0 = std::chrono::steady_clock::now();
        optimize_params(small, dst, params);
        st.fitSeconds = secondsSince(t0);
        st.fitEvaluations = params.evaluations;

        t0 = std::chrono::steady_clock::now();
        double page_dims[2] = {rough_dims[0].x, rough_dims[0].y};
        get_page_dims(corners, params, page_dims);
        st.dimsSeconds = secondsSince(t0);

        t0 = std::chrono::steady_clock::now();
        cv::Mat mapx, mapy;
        cv::Mat flat = render_page(gray, page_dims, params, &mapx, &mapy);
        cv::Rect keep;
        {
            // Only the page: the model's rectangle reaches past a bent page's edges, and past
            // the photo's where the page fills it.
            cv::Mat pageFull, onPage;
            std::vector<cv::Point> outlineFull;
            page_mask_of(region, img.size(), 1.0, int(std::ceil(kEdgeInset * region.precision)),
                         pageFull, outlineFull);
            cv::remap(pageFull, onPage, mapx, mapy, cv::INTER_NEAREST, cv::BORDER_CONSTANT, 0);
            if (region.kind == PageRegion::Found) {
                keep = crop_to_page(flat, onPage);
            } else {
                // The page is the whole picture: its size stays, what lies outside the photo
                // turns paper white instead of repeating the photo's edge.
                keep = cv::Rect(0, 0, flat.cols, flat.rows);
                flat.setTo(cv::Scalar::all(255), onPage == 0);
            }
        }
        {
            const int x0 = keep.x, y0 = keep.y;
            const int x1 = keep.x + keep.width - 1, y1 = keep.y + keep.height - 1;
            const cv::Point at[4] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
            st.outputCorners.clear();
            for (const cv::Point &p : at)
                st.outputCorners.emplace_back(mapx.at<float>(p), mapy.at<float>(p));
        }
        mapx.release();
        mapy.release();
        st.remapSeconds = secondsSince(t0);

        // The flattened page's lines, found as the photo's were, at the scale its own letters
        // ask for (rendering changes their size).
        t0 = std::chrono::steady_clock::now();
        const double flatLetter = measure_letter_height(flat, PageRegion());
        const double flatScale =
            flatLetter > 0 ? working_scale(flat.size(), flatLetter) : st.workScale;
        cv::Mat flatSmall;
        if (flatScale < 1)
            cv::resize(flat, flatSmall, cv::Size(), flatScale, flatScale, cv::INTER_AREA);
        else
            flatSmall = flat;
        cv::cvtColor(flatSmall, flatSmall, cv::COLOR_GRAY2BGR);
        cv::Mat flatMask;
        std::vector<cv::Point> flatOutline;
        get_page_extents(flatSmall, flatMask, flatOutline);
        TextLines after;
        find_text_lines(flatSmall, flatMask, after);
        st.spansAfter = int(after.spans.size());
        st.straightAfter = straightness(after, flatSmall.size());
        st.spreadAfter = after.heightSpread;
        st.checkSeconds = secondsSince(t0);
        // Letters alone make line heights differ by up to about kEvenSpread.
        const double badBefore = st.straightBefore + std::max(0.0, st.spreadBefore - kEvenSpread);
        const double badAfter = st.straightAfter + std::max(0.0, st.spreadAfter - kEvenSpread);
        const bool better = st.spansAfter >= std::max(2, (st.spans + 1) / 2)
                            && st.straightAfter >= 0
                            && st.straightAfter <= st.straightBefore + 0.02
                            && badAfter <= 0.75 * badBefore && badBefore - badAfter >= 0.05;
        if (!better) {
            st.outcome = DewarpStats::NotBetter;
            st.note = "Not flattened: flattening would not make the text lines straighter or "
                      "more even (line deviation " + fixed2(st.straightBefore) + " before, "
                      + fixed2(st.straightAfter) + " after, in letter heights; spread of line "
                      "heights " + fixed2(st.spreadBefore) + " before, "
                      + fixed2(st.spreadAfter) + " after; " + std::to_string(st.spans)
                      + " lines before, " + std::to_string(st.spansAfter) + " after).";
            return false;
        }

        t0 = std::chrono::steady_clock::now();
        const bool written = write_image_whole(outPath, threshold_page(flat));
        st.writeSeconds = secondsSince(t0);
        st.outcome = written ? DewarpStats::Flattened : DewarpStats::Failed;
        if (!written)
            st.note = "Not flattened: the flattened page cannot be written.";
        return written;
    } catch (const std::exception &e) {
        st.outcome = DewarpStats::Failed;
        st.note = std::string("Not flattened: ") + e.what() + ".";
        return false;
    } catch (...) {
        st.outcome = DewarpStats::Failed;
        st.note = "Not flattened: the page could not be fitted.";
        return false;
    }
}

} // namespace page_dewarp
