/*
 * Finds the ruled tables of a page image and writes a copy of the page with the rulings taken out.
 * Ink is thresholded, long strokes are isolated by direction and scanned into segments, and the
 * segments are snapped, merged, grouped by crossing and cut into cells. The order matters: the
 * grid compares coordinates with ==, which works only after snapping has pulled nearly equal
 * values together. Everything travels through arguments and results, so nothing is kept between
 * calls.
 */
#include "tabla.h"

#include "tesseract_ocr.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

namespace {

// Lines closer than this (pixels) are one line; a run must be longer than it to be a line.
constexpr int kTolerance = 35;

// A run of line pixels from first to last must span at least this many pixels.
constexpr int kMinRunSpan = 36;

// Sign of the cross product of a->b and b->c: 0 when the three points are collinear, 1 or 2 for
// the two turning directions. The products are taken in long long so that large coordinates do not
// overflow int.
int orientation(int ay, int ax, int by, int bx, int cy, int cx)
{
    const long long v =
        static_cast<long long>(by - ay) * (cx - bx) - static_cast<long long>(bx - ax) * (cy - by);
    return v == 0 ? 0 : (v > 0 ? 1 : 2);
}

// Tests only whether q lies in the bounding box of p and r, so the answer means "on the segment"
// only when the three points are already known to be collinear.
bool onSegment(int py, int px, int qy, int qx, int ry, int rx)
{
    return qx <= std::max(px, rx) && qx >= std::min(px, rx) && qy <= std::max(py, ry) &&
           qy >= std::min(py, ry);
}

// `sorted` must be ascending: counting starts at its smallest value and stops at the first one out
// of tolerance. With {10, 12, 14, 300} and tolerance 35, 11 becomes 12, the middle of the three
// taken, while 300 is too far from 10 and stays 300.
int snapFirstPass(int v, const std::vector<int> &sorted, int tolerance)
{
    size_t taken = 0;
    while (taken < sorted.size() && std::abs(sorted[taken] - v) <= tolerance)
        ++taken;
    return taken > 0 ? sorted[taken / 2] : v;
}

// The earliest representative within tolerance wins, not the nearest: with {100, 136}, 120 becomes
// 100. A value is added only when it is more than 35 from all the others, so representatives stay
// that far apart. Equal inputs get equal results, which keeps a horizontal line horizontal.
int snapToRepresentative(int v, std::vector<int> &reps)
{
    for (int r : reps)
        if (std::abs(r - v) <= kTolerance)
            return r;
    reps.push_back(v);
    return v;
}

// A merged line and its table group; label 0 means that it has crossed no line of the other
// direction.
struct Labelled
{
    ImgLine line;
    int label = 0;
};

// A ruling several pixels thick arrives as one segment per pixel row or column. After snapping
// these share a coordinate and overlap, so they fold into one line: x 100..300 and 200..400 at the
// same y become 100..400.
void mergeInto(std::vector<Labelled> &merged, const ImgLine &s, bool horizontal)
{
    for (Labelled &m : merged) {
        const int d = horizontal ? m.line.y0 - s.y0 : m.line.x0 - s.x0;
        if (std::abs(d) <= kTolerance && isIntersect(m.line, s)) {
            if (horizontal) {
                m.line.x0 = std::min(m.line.x0, s.x0);
                m.line.x1 = std::max(m.line.x1, s.x1);
            } else {
                m.line.y0 = std::min(m.line.y0, s.y0);
                m.line.y1 = std::max(m.line.y1, s.y1);
            }
            return;
        }
    }
    merged.push_back({s, 0});
}

// Called for two crossing lines. A label once given is never overwritten, and `next` advances only
// when neither line has one, so every number below `next` is held by at least one line of each
// direction.
void labelPair(Labelled &a, Labelled &b, int &next)
{
    if (a.label == 0) {
        if (b.label == 0) {
            a.label = next;
            b.label = next;
            ++next;
        } else {
            a.label = b.label;
        }
    } else if (b.label == 0) {
        b.label = a.label;
    }
}

void widen(TbStruct &t, const ImgLine &l)
{
    // -1 marks an unset side; pixel coordinates are not negative, so it cannot be mistaken for a
    // real one. Without the check, min would keep -1 for ever.
    auto minSet = [](int &box, int v) { box = box == -1 ? v : std::min(box, v); };
    auto maxSet = [](int &box, int v) { box = box == -1 ? v : std::max(box, v); };
    minSet(t.top, std::min(l.y0, l.y1));
    minSet(t.left, std::min(l.x0, l.x1));
    maxSet(t.bottom, std::max(l.y0, l.y1));
    maxSet(t.right, std::max(l.x0, l.x1));
}

// Each value is compared with the last one kept, not the last one seen: {100, 130, 140} gives
// {100, 140}. The set supplies the ascending order this needs.
std::vector<int> thinned(const std::set<int> &values)
{
    std::vector<int> out;
    for (int v : values)
        if (out.empty() || v - out.back() > kTolerance)
            out.push_back(v);
    return out;
}

// Builds the grid; false when the candidate has fewer than two rows or two columns.
bool buildGrid(TbStruct &t)
{
    std::set<int> ys, xs;
    for (const auto *lines : {&t.hlines, &t.vlines})
        for (const ImgLine &l : *lines) {
            ys.insert(l.y0);
            ys.insert(l.y1);
            xs.insert(l.x0);
            xs.insert(l.x1);
        }
    t.rowYs = thinned(ys);
    t.colXs = thinned(xs);
    // Three boundaries enclose two intervals, so fewer than three means fewer than two rows or
    // columns.
    if (t.rowYs.size() < 3 || t.colXs.size() < 3)
        return false;

    const int nR = static_cast<int>(t.rowYs.size());
    const int nC = static_cast<int>(t.colXs.size());
    t.rows.assign(static_cast<size_t>(nR - 1), TbTr());

    // A single line has to cover the whole interval. Exact equality on x is enough because line
    // ends and grid boundaries come from the same snapped values.
    auto verticalAt = [&t](int x, int top, int bottom) {
        return std::any_of(t.vlines.begin(), t.vlines.end(), [&](const ImgLine &v) {
            return v.x0 == x && v.y0 <= top && v.y1 >= bottom;
        });
    };
    auto horizontalAt = [&t](int y, int left, int right) {
        return std::any_of(t.hlines.begin(), t.hlines.end(), [&](const ImgLine &h) {
            return h.y0 == y && h.x0 <= left && h.x1 >= right;
        });
    };

    for (int r = 0; r <= nR - 2; ++r) {
        TbTr &row = t.rows[static_cast<size_t>(r)];
        int k = 0;
        while (k <= nC - 2) {
            // This interval belongs to a cell that began in a higher row, which marked it when its
            // row span was worked out.
            if (row.occupied.count(k)) {
                ++k;
                continue;
            }
            TbTd td;
            td.top = t.rowYs[static_cast<size_t>(r)];
            td.left = t.colXs[static_cast<size_t>(k)];

            td.colspan = 1;
            td.right = t.colXs[static_cast<size_t>(k + 1)];
            // The cell grows right until a vertical line closes it. With boundaries 0, 100, 200,
            // 300 and no line at 100 but one at 200, colspan becomes 2 and right 200. The last
            // boundary ends the cell even without a line there.
            for (int b = k + 1; b <= nC - 1; ++b) {
                if (verticalAt(t.colXs[static_cast<size_t>(b)], t.rowYs[static_cast<size_t>(r)],
                               t.rowYs[static_cast<size_t>(r + 1)]))
                    break;
                if (b + 1 <= nC - 1) {
                    ++td.colspan;
                    td.right = t.colXs[static_cast<size_t>(b + 1)];
                }
            }

            td.rowspan = 1;
            td.bottom = t.rowYs[static_cast<size_t>(r + 1)];
            // Grows the cell downwards in the same way, after colspan is final; the line below the
            // cell's first column interval decides for its whole width.
            for (int l = r + 1; l <= nR - 2; ++l) {
                if (horizontalAt(t.rowYs[static_cast<size_t>(l)], t.colXs[static_cast<size_t>(k)],
                                 t.colXs[static_cast<size_t>(k + 1)]))
                    break;
                ++td.rowspan;
                td.bottom = t.rowYs[static_cast<size_t>(l + 1)];
                // Rows are handled top to bottom, so these marks are in place before the lower
                // rows are filled.
                for (int c = k; c < k + td.colspan; ++c)
                    t.rows[static_cast<size_t>(l)].occupied.insert(c);
            }

            row.cells.push_back(td);
            k += td.colspan;
        }
    }
    return true;
}

// Compares the distance of the centres with half the summed sizes on both axes. The test is
// strict, so boxes that only touch do not overlap: 0..100 and 100..200 have centres 100 apart and
// a half sum of 100.
bool overlaps(const TbStruct &a, const TbStruct &b)
{
    const int ay = (a.top + a.bottom) / 2, by = (b.top + b.bottom) / 2;
    const int ax = (a.left + a.right) / 2, bx = (b.left + b.right) / 2;
    return std::abs(ay - by) < ((a.bottom - a.top) + (b.bottom - b.top)) / 2 &&
           std::abs(ax - bx) < ((a.right - a.left) + (b.right - b.left)) / 2;
}

// Opening (erode, then dilate) with a line-shaped element keeps only runs at least that long.
cv::Mat openWith(const cv::Mat &bw, cv::Size element)
{
    // A cv::Mat copy shares its pixels, and the caller opens the same `bw` twice, so the work is
    // done on a clone.
    cv::Mat out = bw.clone();
    const cv::Mat k = cv::getStructuringElement(cv::MORPH_RECT, element);
    cv::erode(out, out, k);
    cv::dilate(out, out, k);
    return out;
}

} // namespace

bool isIntersect(const ImgLine &a, const ImgLine &b)
{
    const int o1 = orientation(a.y0, a.x0, a.y1, a.x1, b.y0, b.x0);
    const int o2 = orientation(a.y0, a.x0, a.y1, a.x1, b.y1, b.x1);
    const int o3 = orientation(b.y0, b.x0, b.y1, b.x1, a.y0, a.x0);
    const int o4 = orientation(b.y0, b.x0, b.y1, b.x1, a.y1, a.x1);
    // Each segment's ends lie on different sides of the other, or one end lies on its line. The
    // tests below are for collinear points, where all the orientations can be 0.
    if (o1 != o2 && o3 != o4)
        return true;
    if (o1 == 0 && onSegment(a.y0, a.x0, b.y0, b.x0, a.y1, a.x1))
        return true;
    if (o2 == 0 && onSegment(a.y0, a.x0, b.y1, b.x1, a.y1, a.x1))
        return true;
    if (o3 == 0 && onSegment(b.y0, b.x0, a.y0, a.x0, b.y1, b.x1))
        return true;
    if (o4 == 0 && onSegment(b.y0, b.x0, a.y1, a.x1, b.y1, b.x1))
        return true;
    return false;
}

void fixCoordinate(std::vector<ImgLine> &hlines, std::vector<ImgLine> &vlines, int tolerance)
{
    // Both directions share one list per axis, so a horizontal line's end and the vertical line it
    // meets can move to the same value. The lists are copies, so lines already moved do not affect
    // later ones.
    std::vector<int> ys, xs;
    for (const auto *lines : {&hlines, &vlines})
        for (const ImgLine &l : *lines) {
            ys.push_back(l.y0);
            ys.push_back(l.y1);
            xs.push_back(l.x0);
            xs.push_back(l.x1);
        }
    std::sort(ys.begin(), ys.end());
    std::sort(xs.begin(), xs.end());
    for (auto *lines : {&hlines, &vlines})
        for (ImgLine &l : *lines) {
            l.y0 = snapFirstPass(l.y0, ys, tolerance);
            l.x0 = snapFirstPass(l.x0, xs, tolerance);
            l.y1 = snapFirstPass(l.y1, ys, tolerance);
            l.x1 = snapFirstPass(l.x1, xs, tolerance);
        }
}

std::vector<ImgLine> tabla_hsegments(const cv::Mat &img)
{
    // Pixels are read below as single bytes, so any other type has to be refused; CV_Assert throws
    // cv::Exception.
    CV_Assert(img.type() == CV_8UC1);
    std::vector<ImgLine> out;
    for (int y = 0; y < img.rows; ++y) {
        const uchar *p = img.ptr<uchar>(y);
        int x = 0;
        while (x < img.cols) {
            if (p[x] != 255) {
                ++x;
                continue;
            }
            const int first = x;
            while (x < img.cols && p[x] == 255)
                ++x;
            const int last = x - 1;
            // The span is one less than the pixel count: a run from 10 to 46 spans 36 and is kept,
            // one from 10 to 45 is dropped.
            if (last - first >= kMinRunSpan)
                out.push_back({y, first, y, last});
        }
    }
    return out;
}

std::vector<ImgLine> tabla_vsegments(const cv::Mat &img)
{
    CV_Assert(img.type() == CV_8UC1);
    // Column by column, top to bottom: transposing makes the columns contiguous rows.
    cv::Mat t;
    cv::transpose(img, t);
    std::vector<ImgLine> out = tabla_hsegments(t);
    // In the transposed image a row number is the original x and a column number the original y,
    // so the pairs are swapped back.
    for (ImgLine &l : out)
        l = ImgLine{l.x0, l.y0, l.x1, l.y1};
    return out;
}

std::vector<TbStruct> tabla_tables(std::vector<ImgLine> hsegs, std::vector<ImgLine> vsegs)
{
    fixCoordinate(hsegs, vsegs, kTolerance);

    std::vector<int> yReps, xReps;
    for (auto *lines : {&hsegs, &vsegs})
        for (ImgLine &l : *lines) {
            l.y0 = snapToRepresentative(l.y0, yReps);
            l.x0 = snapToRepresentative(l.x0, xReps);
            l.y1 = snapToRepresentative(l.y1, yReps);
            l.x1 = snapToRepresentative(l.x1, xReps);
        }

    std::vector<Labelled> hs, vs;
    for (const ImgLine &s : hsegs)
        mergeInto(hs, s, true);
    for (const ImgLine &s : vsegs)
        mergeInto(vs, s, false);

    int next = 1;
    for (Labelled &h : hs)
        for (Labelled &v : vs)
            if (isIntersect(h.line, v.line))
                labelPair(h, v, next);
    for (Labelled &v : vs)
        for (Labelled &h : hs)
            if (isIntersect(h.line, v.line))
                labelPair(h, v, next);

    // Labels run from 1 to next - 1, and label n uses element n - 1. Without crossings `next` is
    // still 1 and there are no candidates.
    std::vector<TbStruct> candidates(static_cast<size_t>(next - 1));
    for (const Labelled &h : hs)
        if (h.label > 0) {
            TbStruct &t = candidates[static_cast<size_t>(h.label - 1)];
            widen(t, h.line);
            t.hlines.push_back(h.line);
        }
    for (const Labelled &v : vs)
        if (v.label > 0) {
            TbStruct &t = candidates[static_cast<size_t>(v.label - 1)];
            widen(t, v.line);
            t.vlines.push_back(v.line);
        }

    std::vector<TbStruct> tables;
    for (TbStruct &c : candidates) {
        if (!buildGrid(c))
            continue;
        // Only candidates with a valid grid reach `tables`, so a rejected one cannot displace a
        // later table.
        const bool clash = std::any_of(tables.begin(), tables.end(),
                                       [&c](const TbStruct &t) { return overlaps(c, t); });
        if (!clash)
            tables.push_back(std::move(c));
    }
    return tables;
}

void tabla(const std::string &srcPath, const std::string &outPath, std::vector<TbStruct> &tables)
{
    // Cleared before anything can throw, so a failure leaves no tables of an earlier page behind.
    tables.clear();
    ocr::fail_if(ocr::image_file_problem(srcPath.c_str(), 1));
    cv::Mat img = ocr::read_image(srcPath);
    cv::Mat gray;
    if (img.channels() == 3)
        cv::cvtColor(img, gray, cv::COLOR_BGR2GRAY);
    else
        gray = img;

    cv::Mat bw;
    // The inverted page makes ink bright. A pixel becomes 255 when it exceeds the mean of its 15 x
    // 15 neighbourhood by more than 2, so evenly coloured areas stay 0.
    cv::adaptiveThreshold(~gray, bw, 255, cv::ADAPTIVE_THRESH_MEAN_C, cv::THRESH_BINARY, 15, -2);

    // Ruling lines are at least a twelfth of the page width long. On an image too narrow for
    // such an element there are no lines.
    const int lineLen = gray.cols / 12;
    cv::Mat horizontal, vertical;
    if (lineLen >= 1) {
        horizontal = openWith(bw, cv::Size(lineLen, 1));
        vertical = openWith(bw, cv::Size(1, lineLen));
    } else {
        // Blank images of the same size and type let the later steps run unchanged and find no
        // segments.
        horizontal = cv::Mat::zeros(bw.size(), CV_8UC1);
        vertical = cv::Mat::zeros(bw.size(), CV_8UC1);
    }

    cv::Mat clean;
    cv::threshold(gray, clean, 0, 255, cv::THRESH_BINARY_INV | cv::THRESH_OTSU);
    cv::Mat lines;
    cv::add(horizontal, vertical, lines);
    // 8-bit arithmetic saturates: crossings stay 255 in the sum, and blank pixels under a line
    // stay 0 here instead of wrapping round. The inversion after it gives dark text on white.
    cv::subtract(clean, lines, clean);
    cv::bitwise_not(clean, clean);
    if (!cv::imwrite(outPath, clean))
        throw ocr::Failure(platform::ErrorCode::WorkCopyNotWritten, "imwrite failed.");

    tables = tabla_tables(tabla_hsegments(horizontal), tabla_vsegments(vertical));
}
