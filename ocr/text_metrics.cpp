#include "text_metrics.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstring>
#include <map>

namespace ocr {

FixDpiSize fixdpi_target_size(int width, int height, int textHeight)
{
    FixDpiSize s{width, height, false};
    if (textHeight == 0 || width <= 0 || height <= 0)
        return s;
    const int longSide = std::max(width, height);
    int n =
        static_cast<int>(static_cast<float>(longSide) * (30.0f / static_cast<float>(textHeight)));
    n = std::min(n, 6144);
    n = std::max(n, 1024);
    if (height < width) {
        s.width = n;
        s.height = static_cast<int>(static_cast<long long>(height) * n / width);
    } else {
        s.width = static_cast<int>(static_cast<long long>(width) * n / height);
        s.height = n;
    }
    s.enlarge = longSide < n;
    return s;
}

int text_ppi(int textHeight)
{
    if (textHeight <= 0)
        return 0;
    return std::max(70, std::min(1200, textHeight * 300 / kTextHeightAt300Ppi));
}

namespace {

// The ink of a black-and-white image (ink 255) that lies on horizontal runs at least `minLen`
// pixels long: the opening with a minLen x 1 rectangle, found in one pass over the rows instead
// of an erosion and a dilation that each look minLen pixels around every pixel.
cv::Mat longRuns(const cv::Mat &bw, int minLen)
{
    cv::Mat out(bw.size(), CV_8UC1, cv::Scalar(0));
    for (int y = 0; y < bw.rows; ++y) {
        const uchar *in = bw.ptr<uchar>(y);
        uchar *o = out.ptr<uchar>(y);
        int x = 0;
        while (x < bw.cols) {
            if (!in[x]) {
                ++x;
                continue;
            }
            const int start = x;
            while (x < bw.cols && in[x])
                ++x;
            if (x - start >= minLen)
                std::memset(o + start, 255, static_cast<size_t>(x - start));
        }
    }
    return out;
}

// The value most of `values` lie within `tol` of (the smallest such when there is a tie).
int crowdedValue(std::vector<int> &values, int tol)
{
    std::sort(values.begin(), values.end());
    int best = values.front(), most = 0;
    size_t lo = 0, hi = 0;
    for (size_t i = 0; i < values.size(); ++i) {
        while (values[lo] < values[i] - tol)
            ++lo;
        while (hi < values.size() && values[hi] <= values[i] + tol)
            ++hi;
        if (int(hi - lo) > most) {
            most = int(hi - lo);
            best = values[i];
        }
    }
    return best;
}

// Counts the marks rising above and hanging below the text lines (see ocr::LineShapes). `ink`
// is the page's ink without ruling lines, `smeared` the same smeared along the lines.
LineShapes countLineShapes(const cv::Mat &ink, const cv::Mat &smeared)
{
    // Line-shaped blobs, each painted with its number so that a mark finds its line.
    std::vector<std::vector<cv::Point>> blobs;
    cv::findContours(smeared, blobs, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);
    cv::Mat owner(smeared.size(), CV_32SC1, cv::Scalar(-1));
    std::vector<cv::Rect> lines;
    for (size_t i = 0; i < blobs.size(); ++i) {
        const cv::Rect r = cv::boundingRect(blobs[i]);
        if (r.height < 8 || r.width < 5 * r.height)
            continue;
        cv::drawContours(owner, blobs, int(i), cv::Scalar(double(lines.size())), cv::FILLED);
        lines.push_back(r);
    }
    // Marks (connected pieces of ink) by line and by stretch of line: a stretch is ten line
    // heights long, short enough for a line still sloping by a few tenths of a degree to keep
    // one baseline along it.
    struct Mark
    {
        int top, bottom;
    };
    std::map<std::pair<int, int>, std::vector<Mark>> stretches;
    std::vector<std::vector<cv::Point>> marks;
    cv::findContours(ink, marks, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);
    for (const auto &m : marks) {
        const int line = owner.at<int>(m.front()); // a pixel of the mark, inside its smear
        if (line < 0)
            continue;
        const cv::Rect b = cv::boundingRect(m);
        const cv::Rect &l = lines[size_t(line)];
        const int stretch = (b.x + b.width / 2 - l.x) / (10 * l.height);
        stretches[{line, stretch}].push_back({b.y, b.y + b.height - 1});
    }

    LineShapes out;
    std::vector<int> tops, bottoms;
    for (const auto &s : stretches) {
        const std::vector<Mark> &ms = s.second;
        if (ms.size() < 5)
            continue;
        const int lineHeight = lines[size_t(s.first.first)].height;
        const int tol = std::max(1, lineHeight / 25);
        tops.clear();
        bottoms.clear();
        for (const Mark &m : ms) {
            tops.push_back(m.top);
            bottoms.push_back(m.bottom);
        }
        // Most marks of a line stand on its baseline, and the small letters end at its
        // x-height. Upside down the two trade places, which the count does not need to know.
        const int xTop = crowdedValue(tops, tol);
        const int base = crowdedValue(bottoms, tol);
        const int core = base - xTop;
        if (core < 4)
            continue;
        int aligned = 0;
        for (const Mark &m : ms)
            aligned += (std::abs(m.top - xTop) <= tol) + (std::abs(m.bottom - base) <= tol);
        // A stretch where marks do not line up, or whose x-height is not a plausible part of
        // its height, is not a line of text (letters of a page lying sideways, smeared across
        // its lines, make such blobs).
        if (aligned < int(ms.size()) /* half the tops and bottoms */ ||
            core * 100 < 30 * lineHeight || core * 100 > 85 * lineHeight)
            continue;
        const int margin = std::max(2, core * 35 / 100);
        for (const Mark &m : ms) {
            const bool rises = m.top < xTop - margin;
            const bool hangs = m.bottom > base + margin;
            if (rises && !hangs)
                ++out.up;
            else if (hangs && !rises)
                ++out.down;
        }
    }
    return out;
}

} // namespace

// The line blobs of a grey page: characters are smeared horizontally into one blob per text
// line and the median blob height is taken. Ruling lines (longer than a fifteenth of the page
// width) are removed first so that table borders do not pass for text.
// With `countShapes`, the marks rising above and hanging below the lines are counted as well.
LineBlobs line_blobs(const cv::Mat &gray, bool countShapes)
{
    cv::Mat bw;
    cv::adaptiveThreshold(~gray, bw, 255, cv::ADAPTIVE_THRESH_MEAN_C, cv::THRESH_BINARY, 15, -2);

    const int lineLen = bw.cols / 15;
    cv::Mat lines = longRuns(bw, lineLen);
    cv::Mat transposed, vertical;
    cv::transpose(bw, transposed);
    cv::transpose(longRuns(transposed, lineLen), vertical);
    lines |= vertical;

    cv::Mat text;
    cv::threshold(gray, text, 0, 255, cv::THRESH_BINARY_INV | cv::THRESH_OTSU);
    cv::subtract(text, lines, text);

    cv::Mat smeared;
    cv::dilate(text, smeared, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(35, 1)));

    std::vector<std::vector<cv::Point>> contours;
    // Only the blobs' extents are used, and a simplified outline keeps its extreme points.
    cv::findContours(smeared, contours, cv::RETR_LIST, cv::CHAIN_APPROX_SIMPLE);

    // (height, width) of every line-shaped blob.
    std::vector<std::pair<int, int>> blobs;
    std::vector<cv::Rect> rects;
    long long totalWidth = 0;
    for (const auto &c : contours) {
        if (c.empty())
            continue;
        int xmin = c[0].x, xmax = c[0].x, ymin = c[0].y, ymax = c[0].y;
        for (const cv::Point &p : c) {
            xmin = std::min(xmin, p.x);
            xmax = std::max(xmax, p.x);
            ymin = std::min(ymin, p.y);
            ymax = std::max(ymax, p.y);
        }
        const int w = xmax - xmin;
        const int h = ymax - ymin;
        if (h != 0 && w >= 5 * h) {
            blobs.emplace_back(h, w);
            rects.emplace_back(xmin, ymin, w + 1, h + 1);
            totalWidth += w;
        }
    }
    LineBlobs out;
    out.totalWidth = totalWidth;
    out.lines = std::move(rects);
    if (countShapes)
        out.shapes = countLineShapes(text, smeared);
    if (blobs.empty())
        return out;
    // The median is taken over the blobs' length, not their count: the smear also turns every
    // dot of an i or j, and the thin holes between a line's ascenders, into small flat blobs,
    // which on ordinary prose outnumber the lines and would drag a plain median down to a few
    // pixels. Weighted by width, the long line blobs decide. When the middle falls exactly
    // between two blobs, the two heights are averaged.
    std::sort(blobs.begin(), blobs.end());
    long long acc = 0;
    for (size_t i = 0; i < blobs.size(); ++i) {
        acc += blobs[i].second;
        if (2 * acc > totalWidth) {
            out.height = blobs[i].first;
            return out;
        }
        if (2 * acc == totalWidth && i + 1 < blobs.size()) {
            out.height = (blobs[i].first + blobs[i + 1].first) / 2;
            return out;
        }
    }
    out.height = blobs.back().first;
    return out;
}

cv::Mat grey_of(const cv::Mat &img)
{
    if (img.channels() == 1)
        return img;
    cv::Mat gray;
    cv::cvtColor(img, gray, img.channels() == 4 ? cv::COLOR_BGRA2GRAY : cv::COLOR_BGR2GRAY);
    return gray;
}

LineShapes line_shapes(const cv::Mat &gray, int *textHeight)
{
    const LineBlobs lines = line_blobs(grey_of(gray), true);
    if (textHeight)
        *textHeight = lines.height;
    return lines.shapes;
}

int text_height_either_way(const cv::Mat &img)
{
    const cv::Mat gray = grey_of(img);
    const LineBlobs across = line_blobs(gray);
    cv::Mat turned;
    cv::transpose(gray, turned);
    const LineBlobs down = line_blobs(turned);
    // Lines of text make long blobs only when smeared along their own direction.
    return down.totalWidth > across.totalWidth ? down.height : across.height;
}

int character_height(const cv::Mat &img)
{
    const cv::Mat grey = grey_of(img);
    // Very large pictures are measured at half size: their letters are large enough for it.
    cv::Mat work = grey;
    int factor = 1;
    while (std::max(work.cols, work.rows) > 3200 && factor < 8) {
        cv::resize(work, work, cv::Size(work.cols / 2, work.rows / 2), 0, 0, cv::INTER_AREA);
        factor *= 2;
    }
    // Ink is what is clearly darker than its neighbourhood: a window of about a fortieth of the
    // page, large against a letter, small against shading across the sheet.
    const int window = std::max(15, std::max(work.cols, work.rows) / 40) | 1;
    const int maxHeight = std::max(work.cols, work.rows) / 15;
    // The heights of the letter-shaped pieces of ink of `page`; `darkShare`, when given, gets the
    // percentage of the page on the dark side of its threshold.
    auto letterHeights = [window, maxHeight](const cv::Mat &page, int *darkShare) {
        cv::Mat ink, dark;
        cv::adaptiveThreshold(page, ink, 255, cv::ADAPTIVE_THRESH_MEAN_C, cv::THRESH_BINARY_INV,
                              window, 12);
        // Faint marks on bright paper (the grain of a dithered or halftone background) are not
        // ink: what counts must also lie on the dark side of the page's own threshold.
        cv::threshold(page, dark, 0, 255, cv::THRESH_BINARY_INV | cv::THRESH_OTSU);
        if (darkShare)
            *darkShare = int(100.0 * cv::countNonZero(dark) / double(dark.total()));
        ink &= dark;
        cv::Mat labels, stats, centroids;
        const int n = cv::connectedComponentsWithStats(ink, labels, stats, centroids, 8, CV_32S);
        std::vector<int> heights;
        heights.reserve(size_t(std::max(0, n - 1)));
        for (int i = 1; i < n; ++i) {
            const int w = stats.at<int>(i, cv::CC_STAT_WIDTH);
            const int h = stats.at<int>(i, cv::CC_STAT_HEIGHT);
            const int area = stats.at<int>(i, cv::CC_STAT_AREA);
            // Specks, rules, frames, letters run together, and solid blots are not letters.
            if (h < 4 || h > maxHeight || w > 3 * h || area * 10 < w * h || area * 20 > 19 * w * h)
                continue;
            heights.push_back(h);
        }
        return heights;
    };
    int darkShare = 0;
    std::vector<int> heights = letterHeights(work, &darkShare);
    if (darkShare > 50) {
        // Mostly dark: a negative, or light letters on a coloured ground, whose letters are the
        // light side; or a small sheet photographed on a dark table. The reading with more
        // letter-shaped pieces tells which.
        std::vector<int> light = letterHeights(255 - work, nullptr);
        if (light.size() > heights.size())
            heights = std::move(light);
    }
    if (heights.size() < 20)
        return 0;
    std::nth_element(heights.begin(), heights.begin() + heights.size() / 2, heights.end());
    return heights[heights.size() / 2] * factor;
}

bool may_hold_light_text(const cv::Mat &grey, int charHeight)
{
    if (charHeight <= 0 || grey.empty())
        return true;
    // Judged with characters 12 to 23 pixels high: enough to tell a stroke from an area. A large
    // scan is reduced by a whole factor, which costs a few milliseconds instead of tens.
    constexpr int kJudgedHeight = 12;
    cv::Mat work = grey;
    int height = charHeight;
    const int factor = charHeight / kJudgedHeight;
    if (factor > 1) {
        cv::resize(grey, work,
                   cv::Size(std::max(1, grey.cols / factor), std::max(1, grey.rows / factor)), 0, 0,
                   cv::INTER_AREA);
        height = charHeight / factor;
    }
    cv::Mat dark;
    cv::threshold(work, dark, 0, 255, cv::THRESH_BINARY_INV | cv::THRESH_OTSU);
    const int stroke = std::max(2, height / 4);
    cv::morphologyEx(dark, dark, cv::MORPH_OPEN,
                     cv::getStructuringElement(cv::MORPH_RECT, cv::Size(stroke, stroke)));
    // Outlines rather than labelled pieces: what is left is mostly blank, and tracing it costs
    // a small part of labelling every pixel. An area's ink is its outline's less its holes'.
    std::vector<std::vector<cv::Point>> outlines;
    std::vector<cv::Vec4i> tree;
    cv::findContours(dark, outlines, tree, cv::RETR_CCOMP, cv::CHAIN_APPROX_SIMPLE);
    for (size_t i = 0; i < outlines.size(); ++i) {
        if (tree[i][3] >= 0) // a hole
            continue;
        const cv::Rect box = cv::boundingRect(outlines[i]);
        if (box.height < height || box.width < 3 * height)
            continue;
        double area = cv::contourArea(outlines[i]);
        for (int hole = tree[i][2]; hole >= 0; hole = tree[size_t(hole)][0])
            area -= cv::contourArea(outlines[size_t(hole)]);
        if (area >= kMinDarkAreaFill * double(box.width) * double(box.height))
            return true;
    }
    return false;
}

} // namespace ocr

int checkTextHeight(const cv::Mat &img)
{
    return ocr::line_blobs(ocr::grey_of(img)).height;
}
