// Page dewarping: the cubic sheet model, and a line field where the sheet model does not fit.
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
// the photo's grey is scaled so that letters are WORK_LETTER_HEIGHT (7) pixels high, enlarged at
// most twice and within WORK_MAX_PIXELS: the blob and span limits below are made for letters of
// that size, whatever resolution the page arrives at. There letters are whole and the lines of
// text apart.
//
// Text detection. On the working image an adaptive
// threshold marks dark ink; a horizontal dilation (9 x 1) joins the letters of a word and a
// vertical erosion (1 x 3) separates lines that touch. Each outer contour of that mask that is
// wide, flat and thin (at most 10 pixels in any column) is a text blob, described by its
// centroid, its principal axis (the first singular vector of its second central moments) and
// its extent along that axis. Blobs are linked left to right into spans: every pair closer than
// 100 pixels, overlapping by at most a pixel and turning by at most 7.5 degrees is a candidate
// link scored by gap + 10 * angle; the best links are taken greedily, one successor and one
// predecessor per blob. Each span is sampled every 20 columns at the mean row of its blobs over
// the 20 columns round the sample (a single column follows the letters' shapes).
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
// The line field. A bend that deepens down the page without the perspective that would explain
// it in the model, or a warp in the image plane, drives the sheet model to a far-fetched pose
// whose lines stay bent. The line field assumes no camera: the spans' vertical displacement from
// straight, horizontal lines is one polynomial d(x, y) of the photo (up to degree 4 across and 3
// down, no terms in y alone), fitted by linear least squares together with one height per span,
// with points and spans far off dropped twice over (fit_line_field). The page is flattened by
// moving every column up or down by d; the photo's size stays.
//
// Rendering. A flattening is a grid of input positions, one for every 16 x 16 output pixels: the
// sheet model's output is as high as the input times half the page height (the longer side of
// the input spans 2 normalised units), as wide as the page's aspect asks; the line field's is the
// input's size; both rounded up to multiples of 16. The grid is upsampled bilinearly into remap
// tables a strip at a time (output-sized tables are never made whole), the grey remapped, and
// the sides moved in until each runs mostly on the page found. The page is then evenly lit: its
// grey divided by the paper's brightness nearby (the brightest level within four letter
// heights), so light falling off toward a fold or an edge leaves the paper as bright as
// anywhere; the engine binarises that grey page better than an adaptive threshold here would
// (which loses thin strokes: a few characters a page). What lies off the page turns paper-white
// after that (white beside paper darkening toward its edge would have made that paper look like
// ink).
//
// Keeping the result. Two figures are measured on the photo's working image and, with the same
// detection, on each flattening rendered from it: the straightness of the text lines
// (line_straightness: the RMS distance of the span points from parallel straight lines, in
// letter heights as measured on each image: a line's bounding box grows with its bend, so box
// heights would measure a bent page flatter than it is) and the spread of the lines' ink
// thickness (its coefficient of variation, which perspective raises; only its part above 0.15,
// which text alone gives, counts). The sheet model is tried first; unless its lines come out
// straight (under 0.1 letter heights) the line field is tried too. A flattening qualifies when
// the sum is clearly lower than the photo's (at most 0.75 of it and at least 0.05 lower), its
// lines are no less straight and it shows at least half as many lines; of those that qualify the
// lowest sum is rendered from the input at its own size. When none does, the page is recognised
// as photographed, which is never worse than it was, and the note says why.
//
// Reference for the model and the method: M. Zucker, "Page dewarping" (2016), after which this
// module's steps and settings are named.

#include "page_dewarp.h"

#include "praxis.h"

#include <opencv2/calib3d.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <iostream>
#include <memory>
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
    return end0.x == other.end0.x && end0.y == other.end0.y && end1.x == other.end1.x &&
           end1.y == other.end1.y;
}

void resize_to_screen(const cv::Mat &src, cv::Mat &dst, int maxWidth, int maxHeight)
{
    const double scale =
        std::ceil(std::max(double(src.rows) / maxHeight, double(src.cols) / maxWidth));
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
        cv::erode(
            pagemask, pagemask,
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
        const double screen = std::ceil(
            std::max(double(size.height) / WORK_MAX_HEIGHT, double(size.width) / WORK_MAX_WIDTH));
        return screen > 1 ? 1.0 / screen : 1.0;
    }
    double scale = std::min(WORK_MAX_ENLARGE, WORK_LETTER_HEIGHT / letterHeight);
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
    cv::Mat gray = small;
    if (small.channels() != 1)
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
        if (rect.width < TEXT_MIN_WIDTH || rect.height < TEXT_MIN_HEIGHT ||
            double(rect.height) * TEXT_MIN_ASPECT > double(rect.width))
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
    std::stable_sort(
        contours.begin(), contours.end(),
        [](const ContourInfo &a, const ContourInfo &b) { return a.rect.y < b.rect.y; });

    std::vector<Edge> candidates;
    for (size_t i = 1; i < contours.size(); ++i)
        for (size_t j = 0; j < i; ++j) {
            // Blobs further apart in height than the longest link (with room for their own
            // size, which bounds how far their ends can lie from their rectangles) cannot link.
            const cv::Rect &ri = contours[i].rect, &rj = contours[j].rect;
            if (ri.y - (rj.y + rj.height) >
                EDGE_MAX_LENGTH +
                    std::max(std::max(ri.width, ri.height), std::max(rj.width, rj.height)))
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
                // The mean row of the columns from half a step before x to half a step after
                // (within the blob): one column alone follows the letters' shapes (an
                // ascender lifts it), the step's columns together follow the line.
                const int x0 = std::max(0, x - SPAN_PX_PER_STEP / 2);
                const int x1 = std::min(w, x + (SPAN_PX_PER_STEP + 1) / 2);
                double sum = 0, count = 0;
                for (int y = 0; y < m.rows; ++y) {
                    const uchar *row = m.ptr<uchar>(y);
                    for (int xx = x0; xx < x1; ++xx)
                        if (row[xx]) {
                            sum += y;
                            count += 1;
                        }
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
        const cv::Point2d evec(pca.eigenvectors.at<double>(0, 0),
                               pca.eigenvectors.at<double>(0, 1));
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
        if (i == 0 || px < px0)
            px0 = px;
        if (i == 0 || px > px1)
            px1 = px;
        if (i == 0 || py < py0)
            py0 = py;
        if (i == 0 || py > py1)
            py1 = py;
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

void meshgrid(const std::vector<double> &xs, const std::vector<double> &ys, std::vector<double> &X,
              std::vector<double> &Y)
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

cv::Mat page_grid(const cv::Size &imgSize, const double page_dims[2], const Params &params)
{
    const double w = page_dims[0], h = page_dims[1];
    const double height = imgSize.height * (0.5 * h * OUTPUT_ZOOM);
    const double width = height * w / h;
    // A fit gone far off gives a page of no size, or one too large to allocate.
    if (!(h > 0) || !(w > 0) || !(height >= REMAP_DECIMATE * 2) || !(width >= REMAP_DECIMATE * 2) ||
        height > kMaxOutputSide || width > kMaxOutputSide ||
        height * width > double(kMaxOutputPixels))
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
    norm2pix(imgSize, img_points);
    cv::Mat grid(gh, gw, CV_32FC2);
    for (int j = 0; j < gh; ++j)
        for (int i = 0; i < gw; ++i) {
            const cv::Point2d &p = img_points[size_t(j) * size_t(gw) + size_t(i)];
            grid.at<cv::Vec2f>(j, i) = cv::Vec2f(float(p.x), float(p.y));
        }
    return grid;
}

void render_grid_strips(
    const cv::Mat &grid, const cv::Rect &cells,
    const std::function<void(int y0, const cv::Mat &mapx, const cv::Mat &mapy)> &strip)
{
    const int d = REMAP_DECIMATE;
    constexpr int kStripCells = 8;
    for (int r0 = cells.y; r0 < cells.y + cells.height; r0 += kStripCells) {
        const int r1 = std::min(r0 + kStripCells, cells.y + cells.height);
        // One grid point of margin all round, where the grid has it: the output pixels inside
        // then take the same neighbours as in an upsampling of the whole grid.
        const int a0 = std::max(0, r0 - 1), a1 = std::min(grid.rows, r1 + 1);
        const int b0 = std::max(0, cells.x - 1),
                  b1 = std::min(grid.cols, cells.x + cells.width + 1);
        std::vector<cv::Mat> xy;
        cv::split(grid(cv::Range(a0, a1), cv::Range(b0, b1)), xy);
        cv::Mat mapx, mapy;
        cv::resize(xy[0], mapx, cv::Size((b1 - b0) * d, (a1 - a0) * d), 0, 0, cv::INTER_LINEAR);
        cv::resize(xy[1], mapy, cv::Size((b1 - b0) * d, (a1 - a0) * d), 0, 0, cv::INTER_LINEAR);
        const cv::Rect part((cells.x - b0) * d, (r0 - a0) * d, cells.width * d, (r1 - r0) * d);
        strip((r0 - cells.y) * d, mapx(part), mapy(part));
    }
}

cv::Mat render_grid(const cv::Mat &img, const cv::Mat &grid, cv::Rect cells, cv::Mat *mapxOut,
                    cv::Mat *mapyOut)
{
    if (cells.area() == 0)
        cells = cv::Rect(0, 0, grid.cols, grid.rows);
    const int d = REMAP_DECIMATE;
    const cv::Size out(cells.width * d, cells.height * d);
    cv::Mat flat(out, img.type());
    if (mapxOut)
        mapxOut->create(out, CV_32F);
    if (mapyOut)
        mapyOut->create(out, CV_32F);
    render_grid_strips(grid, cells, [&](int y0, const cv::Mat &mapx, const cv::Mat &mapy) {
        cv::Mat part = flat.rowRange(y0, y0 + mapx.rows);
        // Bilinear: bicubic costs four times the reads for no difference the engine sees.
        cv::remap(img, part, mapx, mapy, cv::INTER_LINEAR, cv::BORDER_REPLICATE);
        if (mapxOut)
            mapx.copyTo(mapxOut->rowRange(y0, y0 + mapx.rows));
        if (mapyOut)
            mapy.copyTo(mapyOut->rowRange(y0, y0 + mapy.rows));
    });
    return flat;
}

cv::Mat render_page(const cv::Mat &img, const double page_dims[2], const Params &params,
                    cv::Mat *mapxOut, cv::Mat *mapyOut)
{
    return render_grid(img, page_grid(img.size(), page_dims, params), cv::Rect(), mapxOut, mapyOut);
}

// ---- line field ----

namespace {

double clamp_unit(double t)
{
    return std::max(-1.0, std::min(1.0, t));
}

} // namespace

double LineField::offset(double x, double y) const
{
    if (coeffs.empty())
        return 0;
    const double u = clamp_unit((x - centre.x) / half.x), v = clamp_unit((y - centre.y) / half.y);
    double sum = 0, uj = 1;
    for (int j = 1; j <= degX; ++j) {
        uj *= u;
        double vk = 1;
        for (int k = 0; k <= degY; ++k, vk *= v)
            sum += coeffs[size_t((j - 1) * (degY + 1) + k)] * uj * vk;
    }
    return sum;
}

LineField fit_line_field(const std::vector<std::vector<cv::Point2d>> &span_points, double unit)
{
    // Least squares over the points p of the spans s in use:
    //     p.y = b_s + sum_jk c_jk u(p)^j v(p)^k,
    // unknowns c (the field) and b (one constant per span). Points further off their line than
    // three times the RMS residual (and a tenth of a letter), and whole spans whose own RMS is
    // more than half a letter (a span that runs across two lines), are dropped and the fit
    // repeated.
    LineField field;
    std::vector<size_t> spans;
    for (size_t i = 0; i < span_points.size(); ++i)
        if (span_points[i].size() >= 3)
            spans.push_back(i);
    if (spans.size() < 2)
        return field;
    std::vector<std::vector<char>> usePoint(span_points.size());
    for (size_t i : spans)
        usePoint[i].assign(span_points[i].size(), 1);

    for (int round = 0; round < 3; ++round) {
        // Spans with at least three points in use, and their box.
        std::vector<size_t> live;
        double x0 = 1e9, x1 = -1e9, y0 = 1e9, y1 = -1e9;
        std::vector<int> counts;
        for (size_t i : spans) {
            int n = 0;
            for (size_t k = 0; k < span_points[i].size(); ++k)
                if (usePoint[i][k]) {
                    const cv::Point2d &p = span_points[i][k];
                    x0 = std::min(x0, p.x);
                    x1 = std::max(x1, p.x);
                    y0 = std::min(y0, p.y);
                    y1 = std::max(y1, p.y);
                    ++n;
                }
            if (n >= 3) {
                live.push_back(i);
                counts.push_back(n);
            }
        }
        if (live.size() < 2)
            return LineField();
        std::vector<int> sorted = counts;
        std::nth_element(sorted.begin(), sorted.begin() + long(sorted.size() / 2), sorted.end());
        const int perSpan = sorted[sorted.size() / 2];
        LineField f;
        f.centre = cv::Point2d((x0 + x1) / 2, (y0 + y1) / 2);
        f.half = cv::Point2d(std::max(1e-6, (x1 - x0) / 2), std::max(1e-6, (y1 - y0) / 2));
        f.degX = perSpan >= 6 ? 4 : perSpan >= 4 ? 2 : 1;
        const int nl = int(live.size());
        f.degY = nl >= 12 ? 3 : nl >= 6 ? 2 : nl >= 3 ? 1 : 0;
        const int nc = f.degX * (f.degY + 1);
        int rows = 0;
        for (int c : counts)
            rows += c;
        cv::Mat A = cv::Mat::zeros(rows, nc + nl, CV_64F), b(rows, 1, CV_64F);
        int r = 0;
        for (int s = 0; s < nl; ++s) {
            const auto &pts = span_points[live[size_t(s)]];
            for (size_t k = 0; k < pts.size(); ++k) {
                if (!usePoint[live[size_t(s)]][k])
                    continue;
                const double u = (pts[k].x - f.centre.x) / f.half.x;
                const double v = (pts[k].y - f.centre.y) / f.half.y;
                double *row = A.ptr<double>(r);
                double uj = 1;
                for (int j = 1; j <= f.degX; ++j) {
                    uj *= u;
                    double vk = 1;
                    for (int q = 0; q <= f.degY; ++q, vk *= v)
                        row[(j - 1) * (f.degY + 1) + q] = uj * vk;
                }
                row[nc + s] = 1;
                b.at<double>(r) = pts[k].y;
                ++r;
            }
        }
        cv::Mat x;
        if (!cv::solve(A, b, x, cv::DECOMP_SVD))
            return LineField();
        f.coeffs.assign(x.ptr<double>(), x.ptr<double>() + nc);
        f.spansUsed = nl;

        // Residuals, overall and per span.
        double sum2 = 0;
        std::vector<double> spanRms(size_t(nl), 0);
        std::vector<std::vector<double>> res(static_cast<size_t>(nl));
        for (int s = 0; s < nl; ++s) {
            const size_t i = live[size_t(s)];
            const auto &pts = span_points[i];
            const double bs = x.at<double>(nc + s);
            double own = 0;
            int n = 0;
            res[size_t(s)].assign(pts.size(), 0);
            for (size_t k = 0; k < pts.size(); ++k) {
                const double e = pts[k].y - bs - f.offset(pts[k].x, pts[k].y);
                res[size_t(s)][k] = e;
                if (usePoint[i][k]) {
                    own += e * e;
                    ++n;
                }
            }
            sum2 += own;
            spanRms[size_t(s)] = std::sqrt(own / std::max(1, n));
        }
        f.residual = std::sqrt(sum2 / std::max(1, rows));
        field = f;
        if (round == 2)
            break;
        const double limit = std::max(3 * f.residual, 0.1 * unit);
        bool changed = false;
        for (int s = 0; s < nl; ++s) {
            const size_t i = live[size_t(s)];
            const bool dropSpan = spanRms[size_t(s)] > 0.5 * unit;
            for (size_t k = 0; k < span_points[i].size(); ++k) {
                const bool keep = !dropSpan && std::fabs(res[size_t(s)][k]) <= limit;
                if (usePoint[i][k] && !keep) {
                    usePoint[i][k] = 0;
                    changed = true;
                }
            }
        }
        if (!changed)
            break;
    }
    return field;
}

cv::Mat line_field_grid(const cv::Size &imgSize, const LineField &field)
{
    if (imgSize.width <= 0 || imgSize.height <= 0 || !field.valid())
        throw std::runtime_error("no line field to render");
    const int d = REMAP_DECIMATE;
    const int W = round_nearest_multiple(imgSize.width, d);
    const int H = round_nearest_multiple(imgSize.height, d);
    const int gw = W / d, gh = H / d;
    // The input row of each grid point: y_in = y_out + d(x, y_in), solved by iteration (the
    // field changes slowly down the page, so it settles in a few rounds). The grid points sit
    // at the centres of the output's cells, as the upsampling takes them.
    const double scl = 2.0 / std::max(imgSize.width, imgSize.height);
    const double ox = imgSize.width * 0.5, oy = imgSize.height * 0.5;
    cv::Mat grid(gh, gw, CV_32FC2);
    for (int j = 0; j < gh; ++j)
        for (int i = 0; i < gw; ++i) {
            const double px = (i + 0.5) * d - 0.5, py = (j + 0.5) * d - 0.5;
            const double xn = (px - ox) * scl, yo = (py - oy) * scl;
            double yn = yo;
            for (int it = 0; it < 6; ++it)
                yn = yo + field.offset(xn, yn);
            grid.at<cv::Vec2f>(j, i) = cv::Vec2f(float(px), float(yn / scl + oy));
        }
    return grid;
}

cv::Mat render_line_field(const cv::Mat &img, const LineField &field, cv::Mat *mapxOut,
                          cv::Mat *mapyOut)
{
    return render_grid(img, line_field_grid(img.size(), field), cv::Rect(), mapxOut, mapyOut);
}

cv::Rect on_page_rect(const cv::Mat &onPage, int least)
{
    // From the bounding box of the page's part, each side moves in, the poorest first, until
    // every side runs at least kOnPageSide of its length on the page.
    constexpr double kOnPageSide = 0.9;
    const cv::Rect box = cv::boundingRect(onPage);
    cv::Mat sums;
    cv::integral(onPage != 0, sums, CV_32S);
    auto count = [&](int x0, int y0, int x1, int y1) { // [x0, x1) x [y0, y1), in 255s
        return double(sums.at<int>(y1, x1) - sums.at<int>(y0, x1) - sums.at<int>(y1, x0) +
                      sums.at<int>(y0, x0)) /
               255.0;
    };
    int x0 = box.x, y0 = box.y, x1 = box.x + box.width, y1 = box.y + box.height;
    while (x1 - x0 > least && y1 - y0 > least) {
        const double w = x1 - x0, h = y1 - y0;
        const double side[4] = {count(x0, y0, x1, y0 + 1) / w, count(x0, y1 - 1, x1, y1) / w,
                                count(x0, y0, x0 + 1, y1) / h, count(x1 - 1, y0, x1, y1) / h};
        const int worst = int(std::min_element(side, side + 4) - side);
        if (side[worst] >= kOnPageSide)
            break;
        switch (worst) {
        case 0:
            ++y0;
            break;
        case 1:
            --y1;
            break;
        case 2:
            ++x0;
            break;
        default:
            --x1;
            break;
        }
    }
    if (x1 - x0 < least || y1 - y0 < least)
        throw std::runtime_error("the fitted page misses the page found");
    return cv::Rect(x0, y0, x1 - x0, y1 - y0);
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

cv::Mat evenly_lit(const cv::Mat &page, double letterPx)
{
    // The paper's brightness: the brightest level within about four letter heights (which
    // covers the letters and the gaps between lines), taken on a copy about 400 pixels across
    // and smoothed, so the cost stays small whatever the page's size.
    cv::Mat grey = page;
    if (page.channels() != 1)
        cv::cvtColor(page, grey, cv::COLOR_BGR2GRAY);
    const double s = std::min(1.0, 400.0 / std::max(grey.cols, grey.rows));
    cv::Mat small, paper;
    cv::resize(grey, small, cv::Size(), s, s, cv::INTER_AREA);
    const int k = std::max(3, int(std::lround(4 * letterPx * s)) | 1);
    cv::dilate(small, paper, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(k, k)));
    cv::GaussianBlur(paper, paper, cv::Size(0, 0), k / 2.0);
    cv::resize(paper, paper, grey.size(), 0, 0, cv::INTER_LINEAR);
    cv::max(paper, 1, paper);
    cv::Mat out;
    cv::divide(grey, paper, out, kEvenPaper);
    return out;
}

cv::Mat output_page(const cv::Mat &flat, double letterPx)
{
    return THRES_FLG ? threshold_page(flat) : evenly_lit(flat, letterPx);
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
    const std::string tmp =
        path + ".part" + std::to_string(counter++) + "-" +
        std::to_string(std::hash<std::thread::id>()(std::this_thread::get_id())) + ext;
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
// their sample points; how thick the lines' ink is (the median number of mask pixels in a column
// of a span's blobs, working pixels) and how much that differs between the lines.
struct TextLines
{
    std::vector<ContourInfo> blobs;
    std::vector<Span> spans;
    std::vector<std::vector<cv::Point2d>> points;
    double thickness = 0;
    double thicknessSpread = 0; // coefficient of variation of the spans' own thickness
};

// Median of the column sums of a span's blob masks: the height of the line's ink where it is,
// which a bent line keeps (its bounding box grows with the bend instead).
double span_thickness(const Span &span, std::vector<int> *all)
{
    std::vector<int> own;
    for (const ContourInfo *c : span) {
        const cv::Mat &m = c->mask;
        for (int x = 0; x < m.cols; ++x) {
            int n = 0;
            for (int y = 0; y < m.rows; ++y)
                n += m.at<uchar>(y, x) != 0;
            own.push_back(n);
        }
    }
    if (own.empty())
        return 0;
    if (all)
        all->insert(all->end(), own.begin(), own.end());
    std::nth_element(own.begin(), own.begin() + long(own.size() / 2), own.end());
    return own[own.size() / 2];
}

void find_text_lines(const cv::Mat &small, const cv::Mat &pagemask, TextLines &lines)
{
    const std::string name;
    get_contours(name, small, pagemask, lines.blobs);
    assemble_span(name, small, pagemask, lines.blobs, lines.spans);
    sample_spans(small.size(), lines.spans, lines.points);
    std::vector<int> all;
    std::vector<double> own;
    for (const Span &span : lines.spans)
        own.push_back(span_thickness(span, &all));
    if (own.size() >= 2) {
        double sum = 0, sum2 = 0;
        for (double h : own) {
            sum += h;
            sum2 += h * h;
        }
        const double mean = sum / own.size();
        const double var = std::max(0.0, sum2 / own.size() - mean * mean);
        lines.thicknessSpread = mean > 0 ? std::sqrt(var) / mean : 0;
    }
    if (!all.empty()) {
        std::nth_element(all.begin(), all.begin() + long(all.size() / 2), all.end());
        lines.thickness = all[all.size() / 2];
    }
}

// Straightness of the lines in units of `letterPx` working pixels (the normalised points' unit
// converted); the lines' own thickness stands in when the letters were not measured.
double straightness(const TextLines &lines, const cv::Size &size, double letterPx)
{
    const double unit = letterPx > 0 ? letterPx : lines.thickness;
    return line_straightness(lines.points, unit * 2.0 / std::max(size.width, size.height));
}

constexpr double kEvenSpread = 0.15;
// A flattening whose lines deviate less than this (letter heights) is kept without trying the
// line field.
constexpr double kStraightEnough = 0.1;

std::string fixed2(double v)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f", v);
    return buf;
}

// The remap grid of a flattening for an image of the given size (the input at any scale: the
// flattenings work in normalised coordinates); see page_grid.
using GridMaker = std::function<cv::Mat(const cv::Size &imgSize)>;

// One flattening of the page: how to render it, and the figures of its lines measured on a
// rendering of the working image.
struct Flattening
{
    const char *method = "";
    GridMaker grid;
    double straight = -1;
    double spread = 0;
    int spans = 0;
    double letter = 0; // letter height on the rendering of the working image (0: unknown)
    // Deviation from straight plus the spread of line thickness beyond what letters alone give.
    double badness() const { return straight + std::max(0.0, spread - kEvenSpread); }
};

// A flattened page cut to the page found.
struct CutPage
{
    cv::Mat flat;                     // as rendered, surround included
    cv::Mat onPage;                   // 8-bit, flat's size: 255 where it shows the page
    std::vector<cv::Point2d> corners; // input pixels of the corners: TL, TR, BR, BL
    cv::Mat outputMap;                // as DewarpStats::outputMap
};

// Renders `grid` from `img`, which is `scale` times the image find_page saw, keeping only the
// page: the output's sides move in until each runs mostly on the page found (a model's rectangle
// reaches past a bent page's edges, and past the photo's where the page fills it), and onPage
// tells what is left of the surround (which turns white only once the page is evenly lit or
// thresholded: white beside paper that darkens toward its edge would make that paper look like
// ink). A page that is the whole picture keeps the grid's size. With `details`, the corners and
// the output map are filled.
CutPage render_cut(const cv::Mat &img, const cv::Mat &grid, const PageRegion &region, double scale,
                   bool details)
{
    const int d = REMAP_DECIMATE;
    const double inset = kEdgeInset * region.precision * scale;
    cv::Rect cells(0, 0, grid.cols, grid.rows);
    if (region.kind == PageRegion::Found) {
        std::vector<cv::Point2f> outline;
        for (const cv::Point2d &p : region.outline)
            outline.emplace_back(float((p.x + 0.5) * scale - 0.5),
                                 float((p.y + 0.5) * scale - 0.5));
        cv::Mat onPage(grid.size(), CV_8UC1);
        for (int j = 0; j < grid.rows; ++j)
            for (int i = 0; i < grid.cols; ++i) {
                const cv::Vec2f &p = grid.at<cv::Vec2f>(j, i);
                const bool in =
                    std::isfinite(p[0]) && std::isfinite(p[1]) &&
                    cv::pointPolygonTest(outline, cv::Point2f(p[0], p[1]), true) >= inset;
                onPage.at<uchar>(j, i) = in ? 255 : 0;
            }
        cells = on_page_rect(onPage, 2);
    }
    // Off the page is told at a resolution of about a thousand pixels, plenty for a border a
    // few pixels in from an edge found at a sixth of that.
    const double ms = std::min(1.0, 1024.0 / std::max(img.cols, img.rows));
    const cv::Size lowSize(std::max(1, int(std::lround(img.cols * ms))),
                           std::max(1, int(std::lround(img.rows * ms))));
    cv::Mat lowMask;
    std::vector<cv::Point> lowOutline;
    page_mask_of(region, lowSize, scale * ms,
                 region.kind == PageRegion::Found ? int(std::ceil(inset * ms)) : 0, lowMask,
                 lowOutline);

    CutPage out;
    out.flat.create(cells.height * d, cells.width * d, img.type());
    out.onPage.create(out.flat.size(), CV_8UC1);
    const int W = out.flat.cols, H = out.flat.rows;
    if (details) {
        out.corners.assign(4, cv::Point2d());
        out.outputMap.create((H + kOutputMapStep - 1) / kOutputMapStep,
                             (W + kOutputMapStep - 1) / kOutputMapStep, CV_32FC2);
    }
    render_grid_strips(grid, cells, [&](int y0, const cv::Mat &mapx, const cv::Mat &mapy) {
        cv::Mat part = out.flat.rowRange(y0, y0 + mapx.rows);
        cv::remap(img, part, mapx, mapy, cv::INTER_LINEAR, cv::BORDER_REPLICATE);
        cv::Mat lx, ly;
        mapx.convertTo(lx, CV_32F, ms, 0.5 * ms - 0.5);
        mapy.convertTo(ly, CV_32F, ms, 0.5 * ms - 0.5);
        cv::Mat on = out.onPage.rowRange(y0, y0 + mapx.rows);
        cv::remap(lowMask, on, lx, ly, cv::INTER_NEAREST, cv::BORDER_CONSTANT, 0);
        if (!details)
            return;
        const int y1 = y0 + mapx.rows;
        auto at = [&](int x, int y) {
            return cv::Point2d(mapx.at<float>(y - y0, x), mapy.at<float>(y - y0, x));
        };
        if (y0 == 0) {
            out.corners[0] = at(0, 0);
            out.corners[1] = at(W - 1, 0);
        }
        if (y1 == H) {
            out.corners[2] = at(W - 1, H - 1);
            out.corners[3] = at(0, H - 1);
        }
        for (int y = (y0 + kOutputMapStep - 1) / kOutputMapStep * kOutputMapStep; y < y1;
             y += kOutputMapStep)
            for (int x = 0; x < W; x += kOutputMapStep) {
                const cv::Point2d p = at(x, y);
                out.outputMap.at<cv::Vec2f>(y / kOutputMapStep, x / kOutputMapStep) =
                    cv::Vec2f(float(p.x), float(p.y));
            }
    });
    return out;
}

// Renders the working image's grey flat, cut to the page, and measures its lines, found as the
// photo's were, at the scale its own letters ask for (rendering may change their size).
void measure_flattening(Flattening &f, const cv::Mat &smallGray, const PageRegion &region,
                        double workScale)
{
    CutPage cut = render_cut(smallGray, f.grid(smallGray.size()), region, workScale, false);
    cv::Mat flat = cut.flat, mask = cut.onPage;
    PageRegion whole;
    const double letter = measure_letter_height(flat, whole);
    const double scale = letter > 0 ? working_scale(flat.size(), letter) : 1.0;
    // (Scale 1 give or take a little: the flattening is rendered from the working image.)
    if (std::fabs(scale - 1) > 0.05) {
        cv::resize(flat, flat, cv::Size(), scale, scale,
                   scale < 1 ? cv::INTER_AREA : cv::INTER_CUBIC);
        cv::resize(mask, mask, flat.size(), 0, 0, cv::INTER_NEAREST);
    }
    TextLines lines;
    find_text_lines(flat, mask, lines);
    f.spans = int(lines.spans.size());
    f.straight = straightness(lines, flat.size(), letter * scale);
    f.letter = letter;
    f.spread = lines.thicknessSpread;
}

} // namespace

std::string not_flattened_note(const std::string &status)
{
    const size_t at = status.find(kNotFlattenedPrefix);
    return at == std::string::npos ? std::string() : status.substr(at);
}

bool dewarp_image(const std::string &inPath, const std::string &outPath, DewarpStats *stats)
{
    const std::string name;
    DewarpStats local;
    DewarpStats &st = stats ? *stats : local;
    st = DewarpStats();
    try {
        auto t0 = std::chrono::steady_clock::now();
        // The page is found, measured, fitted and rendered in grey: the output is black and
        // white.
        cv::Mat gray = cv::imread(inPath, cv::IMREAD_GRAYSCALE);
        if (gray.empty()) {
            st.note = std::string(kNotFlattenedPrefix) + "the image cannot be read.";
            return false;
        }
        const PageRegion region = find_page(gray);
        st.page = region.kind;
        if (region.kind == PageRegion::NoPage) {
            std::cout << "skipping " << name << " because no page was found: " << region.reason
                      << std::endl;
            st.outcome = DewarpStats::NoPage;
            st.note = std::string(kNotFlattenedPrefix) + "no page found in the picture (" +
                      region.reason + ").";
            st.pageSeconds = secondsSince(t0);
            return false;
        }
        st.letterHeight = measure_letter_height(gray, region);
        st.workScale = working_scale(gray.size(), st.letterHeight);
        st.pageSeconds = secondsSince(t0);

        t0 = std::chrono::steady_clock::now();
        cv::Mat small;
        if (st.workScale != 1)
            cv::resize(gray, small, cv::Size(), st.workScale, st.workScale,
                       st.workScale < 1 ? cv::INTER_AREA : cv::INTER_CUBIC);
        else
            small = gray;
        st.workSize = small.size();
        cv::Mat pagemask;
        std::vector<cv::Point> page_outline;
        const int inset = int(std::ceil(
            std::max(WORK_LETTER_HEIGHT / 2, kEdgeInset * region.precision * st.workScale)));
        page_mask_of(region, small.size(), st.workScale, inset, pagemask, page_outline);
        TextLines before;
        find_text_lines(small, pagemask, before);
        st.spans = int(before.spans.size());
        // One text line leaves the page's vertical shape unobserved: the fit would be free to
        // run anywhere, so such a page is skipped like a page without text.
        if (before.spans.size() < 2) {
            std::cout << "skipping " << name << " because only " << before.spans.size() << " spans"
                      << std::endl;
            st.outcome = DewarpStats::NoText;
            st.note = std::string(kNotFlattenedPrefix) + "fewer than two text lines found.";
            st.spansSeconds = secondsSince(t0);
            return false;
        }
        const double workLetter =
            st.letterHeight > 0 ? st.letterHeight * st.workScale : before.thickness;
        st.straightBefore = straightness(before, small.size(), workLetter);
        st.spreadBefore = before.thicknessSpread;
        const double badBefore = st.straightBefore + std::max(0.0, st.spreadBefore - kEvenSpread);
        st.spansSeconds = secondsSince(t0);

        // A flattening is better when it shows most of the lines, none less straight, and the
        // sum of deviation and spread clearly lower; otherwise the photo is recognised as it is,
        // which is never worse than it was.
        auto better = [&](const Flattening &f) {
            return f.spans >= std::max(2, (st.spans + 1) / 2) && f.straight >= 0 &&
                   f.straight <= st.straightBefore + 0.02 && f.badness() <= 0.75 * badBefore &&
                   badBefore - f.badness() >= 0.05;
        };
        std::vector<Flattening> tried;
        std::string failure;

        // First the cubic sheet seen through a pinhole camera.
        try {
            t0 = std::chrono::steady_clock::now();
            std::vector<std::vector<cv::Point2d>> span_points = before.points;
            thin_span_points(span_points);
            st.fitSpans = int(span_points.size());
            std::vector<cv::Point2d> corners;
            std::vector<double> ycoords;
            std::vector<std::vector<double>> xcoords;
            keypoints_from_samples(name, small, pagemask, page_outline, span_points, corners,
                                   ycoords, xcoords);
            std::vector<cv::Point2d> rough_dims;
            auto params = std::make_shared<Params>();
            get_default_params(corners, rough_dims, ycoords, xcoords, *params);
            std::vector<cv::Point2d> dst;
            stack_points(corners, span_points, params->npts, dst);
            st.parameters = params->total;
            optimize_params(small, dst, *params);
            st.fitEvaluations = params->evaluations;
            std::array<double, 2> dims{rough_dims[0].x, rough_dims[0].y};
            get_page_dims(corners, *params, dims.data());
            st.fitSeconds += secondsSince(t0);

            t0 = std::chrono::steady_clock::now();
            Flattening f;
            f.method = "sheet model";
            f.grid = [params, dims](const cv::Size &size) {
                return page_grid(size, dims.data(), *params);
            };
            measure_flattening(f, small, region, st.workScale);
            st.checkSeconds += secondsSince(t0);
            tried.push_back(std::move(f));
        } catch (const std::exception &e) {
            failure = e.what();
        }

        // Then, unless that came out straight, the line field, which assumes no camera.
        if (tried.empty() || !better(tried.back()) || tried.back().straight > kStraightEnough) {
            try {
                t0 = std::chrono::steady_clock::now();
                const LineField field = fit_line_field(
                    before.points, workLetter * 2.0 / std::max(small.cols, small.rows));
                st.fieldSpans = field.spansUsed;
                st.fitSeconds += secondsSince(t0);
                if (field.valid()) {
                    t0 = std::chrono::steady_clock::now();
                    Flattening f;
                    f.method = "line field";
                    f.grid = [field](const cv::Size &size) { return line_field_grid(size, field); };
                    measure_flattening(f, small, region, st.workScale);
                    st.checkSeconds += secondsSince(t0);
                    tried.push_back(std::move(f));
                }
            } catch (const std::exception &e) {
                if (failure.empty())
                    failure = e.what();
            }
        }

        const Flattening *best = nullptr, *bestTried = nullptr;
        for (const Flattening &f : tried) {
            if (!bestTried || (f.straight >= 0 && f.badness() < bestTried->badness()))
                bestTried = &f;
            if (better(f) && (!best || f.badness() < best->badness()))
                best = &f;
        }
        if (!best) {
            if (!bestTried) {
                st.outcome = DewarpStats::Failed;
                st.note =
                    kNotFlattenedPrefix +
                    (failure.empty() ? std::string("the page could not be fitted") : failure) + ".";
                return false;
            }
            st.straightAfter = bestTried->straight;
            st.spreadAfter = bestTried->spread;
            st.spansAfter = bestTried->spans;
            st.outcome = DewarpStats::NotBetter;
            if (badBefore < kStraightEnough)
                st.note = std::string(kNotFlattenedPrefix) +
                          "the text lines are already straight and even (deviation " +
                          fixed2(st.straightBefore) + " letter heights).";
            else
                st.note = std::string(kNotFlattenedPrefix) +
                          "flattening would not make the text lines straighter or more even "
                          "(line deviation " +
                          fixed2(st.straightBefore) + " before, " + fixed2(st.straightAfter) +
                          " after, in letter heights; spread of "
                          "line thickness " +
                          fixed2(st.spreadBefore) + " before, " + fixed2(st.spreadAfter) +
                          " after; " + std::to_string(st.spans) + " lines before, " +
                          std::to_string(st.spansAfter) + " after).";
            return false;
        }
        st.method = best->method;
        st.straightAfter = best->straight;
        st.spreadAfter = best->spread;
        st.spansAfter = best->spans;

        // The page kept, rendered from the input at its own size.
        t0 = std::chrono::steady_clock::now();
        small.release();
        CutPage page = render_cut(gray, best->grid(gray.size()), region, 1.0, true);
        gray.release();
        st.outputCorners = page.corners;
        st.outputMap = page.outputMap;
        st.remapSeconds = secondsSince(t0);

        t0 = std::chrono::steady_clock::now();
        // Rendered from the input, the page is 1 / workScale times its working rendering.
        const double letterOut =
            best->letter > 0 ? best->letter / st.workScale : WORK_LETTER_HEIGHT / st.workScale;
        cv::Mat out = output_page(page.flat, letterOut);
        page.flat.release();
        out.setTo(cv::Scalar::all(THRES_FLG ? 255 : kEvenPaper), page.onPage == 0);
        const bool written = write_image_whole(outPath, out);
        st.writeSeconds = secondsSince(t0);
        st.outcome = written ? DewarpStats::Flattened : DewarpStats::Failed;
        if (!written)
            st.note = std::string(kNotFlattenedPrefix) + "the flattened page cannot be written.";
        return written;
    } catch (const std::exception &e) {
        st.outcome = DewarpStats::Failed;
        st.note = std::string(kNotFlattenedPrefix) + e.what() + ".";
        return false;
    } catch (...) {
        st.outcome = DewarpStats::Failed;
        st.note = std::string(kNotFlattenedPrefix) + "the page could not be fitted.";
        return false;
    }
}

} // namespace page_dewarp
