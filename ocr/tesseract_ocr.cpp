#include "tesseract_ocr.h"

#include "pix_guard.h"

#include <leptonica/allheaders.h>
#include <omp.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <cmath>
#include <cctype>
#include <cstdarg>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace ocr {

bool image_file_size(const char *path, int *width, int *height)
{
    struct stat st {};
    if (!path || ::stat(path, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0)
        return false;
    l_int32 format = 0, w = 0, h = 0, bps = 0, spp = 0, cmap = 0;
    if (pixReadHeader(path, &format, &w, &h, &bps, &spp, &cmap) != 0)
        return false;
    *width = w;
    *height = h;
    return true;
}

namespace {

// The languages of an engine language string ("eng+deu") that the engine loads: empty pieces are
// skipped by it, and "~code" asks it not to load a language.
std::vector<std::string> languages_to_load(const std::string &codes)
{
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= codes.size()) {
        size_t end = codes.find('+', start);
        if (end == std::string::npos)
            end = codes.size();
        std::string code = codes.substr(start, end - start);
        if (!code.empty() && code[0] != '~')
            out.push_back(std::move(code));
        start = end + 1;
    }
    return out;
}

} // namespace

bool all_languages_loaded(tesseract::TessBaseAPI &api, const char *lang)
{
    std::vector<std::string> loaded;
    api.GetLoadedLanguagesAsVector(&loaded);
    for (const std::string &code : languages_to_load(lang ? lang : ""))
        if (std::find(loaded.begin(), loaded.end(), code) == loaded.end())
            return false;
    return true;
}

void engine_init(tesseract::TessBaseAPI &api, const char *tessdataDir, const char *lang,
                 tesseract::OcrEngineMode oem)
{
    if (api.Init(tessdataDir, lang, oem, nullptr, 0, nullptr, nullptr, false) < 0
        || !all_languages_loaded(api, lang))
        throw std::runtime_error("TessBaseAPI init failed.");
}

void image_processing_on_calling_thread()
{
    cv::setNumThreads(1);
}

namespace {

struct KeptEngine
{
    std::string key; // folder, languages and mode it was loaded with
    std::unique_ptr<tesseract::TessBaseAPI> api;
    bool inUse = false;
};

KeptEngine &kept_engine(EngineKind kind)
{
    thread_local KeptEngine engines[2];
    return engines[kind == EngineKind::Page ? 0 : 1];
}

} // namespace

EngineLease::EngineLease(EngineKind kind, const char *tessdataDir, const char *lang,
                         tesseract::OcrEngineMode oem)
{
    KeptEngine &k = kept_engine(kind);
    if (k.inUse)
        throw std::logic_error("engine already in use on this thread");
    const std::string key = std::string(tessdataDir ? tessdataDir : "") + '\n'
                            + (lang ? lang : "") + '\n' + std::to_string(int(oem));
    if (!k.api || k.key != key) {
        k.api.reset();
        k.key.clear();
        auto api = std::make_unique<tesseract::TessBaseAPI>();
        engine_init(*api, tessdataDir, lang, oem);
        k.api = std::move(api);
        k.key = key;
        m_loaded = true;
    }
    k.inUse = true;
    m_inUse = &k.inUse;
    m_api = k.api.get();
}

EngineLease::~EngineLease()
{
    m_api->Clear();
    *m_inUse = false;
}

std::string language_data_problem(const std::string &dir, const std::string &code)
{
    const std::string path = dir + "/" + code + ".traineddata";
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return "the file is missing";
    if (!S_ISREG(st.st_mode) || ::access(path.c_str(), R_OK) != 0)
        return "the file cannot be read";
    if (st.st_size == 0)
        return "the file is empty";
    tesseract::TessBaseAPI api;
    try {
        engine_init(api, dir.c_str(), code.c_str());
    } catch (const std::exception &) {
        return "the recognition engine cannot load it";
    }
    api.End();
    return std::string();
}

void engine_use_calling_thread_only()
{
    // max-active-levels 0 makes every parallel region of this thread run with a team of one,
    // whatever thread count the region asks for. It is a per-thread setting in libgomp, so each
    // worker sets it for itself before its engine run.
    omp_set_max_active_levels(0);
}

FixDpiSize fixdpi_target_size(int width, int height, int textHeight)
{
    FixDpiSize s{width, height, false};
    if (textHeight == 0 || width <= 0 || height <= 0)
        return s;
    const int longSide = std::max(width, height);
    int n = static_cast<int>(static_cast<float>(longSide) * (30.0f / static_cast<float>(textHeight)));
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

std::string image_size_problem(int w, int h, int minSide)
{
    if (w <= 0 || h <= 0)
        return string_format("image has no pixels (%dx%d)", w, h);
    if (w > kMaxImageSide || h > kMaxImageSide
        || static_cast<long long>(w) * h > kMaxImagePixels)
        return string_format(
            "image too large (%dx%d pixels; at most %d pixels per side and %lld megapixels)", w, h,
            kMaxImageSide, kMaxImagePixels / 1000000);
    if (w < minSide || h < minSide)
        return string_format("image too small (%dx%d pixels; at least %dx%d needed)", w, h,
                             minSide, minSide);
    return std::string();
}

std::string file_problem(const char *path)
{
    struct stat st {};
    if (!path || ::stat(path, &st) != 0)
        return string_format("image file not found: %s", path ? path : "");
    if (!S_ISREG(st.st_mode))
        return string_format("not an image file: %s", path);
    if (st.st_size == 0)
        return string_format("image file is empty: %s", path);
    return std::string();
}

// Formats whose header the image library cannot read are left to the decoder, whose own limit
// still bounds the allocation, and are checked once decoded.
std::string header_size_problem(const char *path, int minSide)
{
    int w = 0, h = 0;
    if (image_file_size(path, &w, &h))
        return image_size_problem(w, h, minSide);
    return std::string();
}

std::string image_file_problem(const char *path, int minSide)
{
    const std::string problem = file_problem(path);
    return problem.empty() ? header_size_problem(path, minSide) : problem;
}

// Skew is found by the projection-profile method: the ink of a page whose text lines run
// along a direction piles up into sharp peaks when projected across that direction, so the
// direction whose profile has the largest sum of squared bin counts is the lines' direction.
// The search runs on a copy about 1200 pixels long, over -10..10 degrees in half-degree steps,
// then refines around the best step in tenths of a degree.
double estimate_skew(const cv::Mat &gray)
{
    if (gray.empty() || gray.channels() != 1)
        return 0;
    const int longSide = std::max(gray.cols, gray.rows);
    cv::Mat small;
    if (longSide > 1200) {
        const double f = 1200.0 / longSide;
        cv::resize(gray, small, cv::Size(), f, f, cv::INTER_AREA);
    } else {
        small = gray;
    }
    cv::Mat bw;
    cv::threshold(small, bw, 0, 255, cv::THRESH_BINARY_INV | cv::THRESH_OTSU);
    std::vector<cv::Point> ink;
    cv::findNonZero(bw, ink);
    // Too little ink to have lines, or so much that it is a picture rather than text.
    if (ink.size() < 500 || ink.size() > bw.total() / 3)
        return 0;
    const size_t stride = std::max<size_t>(1, ink.size() / 150000);

    const int offset = bw.cols + 1;
    std::vector<int> hist(static_cast<size_t>(bw.rows + 2 * offset + 2));
    auto score = [&](double deg) {
        const double a = deg * CV_PI / 180.0;
        const double sn = std::sin(a), cs = std::cos(a);
        std::fill(hist.begin(), hist.end(), 0);
        // r is constant along a line falling to the right at angle `a`.
        for (size_t i = 0; i < ink.size(); i += stride) {
            const int r = static_cast<int>(ink[i].y * cs - ink[i].x * sn) + offset;
            ++hist[static_cast<size_t>(r)];
        }
        double sum = 0;
        for (int h : hist)
            sum += double(h) * h;
        return sum;
    };

    std::vector<double> coarse;
    double best = 0, bestScore = -1;
    for (double d = -kMaxSkewDegrees; d <= kMaxSkewDegrees + 1e-9; d += 0.5) {
        const double sc = score(d);
        coarse.push_back(sc);
        if (sc > bestScore) {
            bestScore = sc;
            best = d;
        }
    }
    const double centre = best;
    for (double d = centre - 0.4; d <= centre + 0.4 + 1e-9; d += 0.1) {
        const double sc = score(d);
        if (sc > bestScore) {
            bestScore = sc;
            best = d;
        }
    }
    // A page of text has one clear peak; a picture or noise gives a flat curve.
    std::sort(coarse.begin(), coarse.end());
    const double median = coarse[coarse.size() / 2];
    if (bestScore < 1.15 * median)
        return 0;
    if (std::abs(best) < 0.3 || std::abs(best) > kMaxSkewDegrees)
        return 0;
    return std::round(best * 10.0) / 10.0;
}

bool has_colour(const cv::Mat &bgr)
{
    constexpr int kTolerance = 6;
    if (bgr.channels() != 3 || bgr.depth() != CV_8U)
        return bgr.channels() > 1;
    for (int y = 0; y < bgr.rows; ++y) {
        const uchar *p = bgr.ptr<uchar>(y);
        // |a - b| > tol as one unsigned comparison, gathered without a branch and checked once
        // per row: a grey page is read whole, so the loop is kept tight.
        unsigned far = 0;
        for (int x = 0; x < bgr.cols; ++x, p += 3) {
            far |= unsigned(p[0] - p[1] + kTolerance) > 2u * kTolerance;
            far |= unsigned(p[1] - p[2] + kTolerance) > 2u * kTolerance;
        }
        if (far)
            return true;
    }
    return false;
}

namespace {

// A copy of an 8-bit grey or BGR image for the engine (8 or 32 bits per pixel) with the
// resolution `ppi` when it is positive; null for any other image or when memory runs out.
PixPtr pix_from_mat(const cv::Mat &img, int ppi)
{
    if (img.empty() || img.depth() != CV_8U || (img.channels() != 1 && img.channels() != 3))
        return PixPtr();
    const bool grey = img.channels() == 1;
    PixPtr out(pixCreate(img.cols, img.rows, grey ? 8 : 32));
    Pix *pix = out.get();
    if (!pix)
        return out;
    l_uint32 *data = pixGetData(pix);
    const int wpl = pixGetWpl(pix);
    for (int y = 0; y < img.rows; ++y) {
        const uchar *row = img.ptr<uchar>(y);
        l_uint32 *line = data + static_cast<size_t>(y) * wpl;
        if (grey) {
            for (int x = 0; x < img.cols; ++x)
                SET_DATA_BYTE(line, x, row[x]);
        } else {
            for (int x = 0; x < img.cols; ++x, row += 3) {
                l_uint32 px = 0;
                composeRGBPixel(row[2], row[1], row[0], &px); // OpenCV keeps blue first
                line[x] = px;
            }
        }
    }
    if (ppi > 0)
        pixSetResolution(pix, ppi, ppi);
    return out;
}

} // namespace

int detect_upright_turn(const std::string &tessdataDir, const cv::Mat &gray, float *conf,
                        std::string *note)
{
    auto say = [note](const char *why) {
        if (note)
            *note = why;
        return 0;
    };
    if (conf)
        *conf = 0;
    if (gray.empty() || gray.channels() != 1)
        return say("no image");
    const std::string osd = tessdataDir + "/osd.traineddata";
    if (!file_problem(osd.c_str()).empty())
        return say("no orientation data (osd.traineddata)");

    // Orientation is told from a sample of characters on a half-size copy: enough for a clear
    // answer on a page of text, at a fraction of the cost of a full-size detection.
    cv::Mat sample = gray;
    int ppi = 300;
    const int longSide = std::max(gray.cols, gray.rows);
    if (longSide > kOsdLongSide) {
        const double f = double(kOsdLongSide) / longSide;
        cv::resize(gray, sample, cv::Size(), f, f, cv::INTER_AREA);
        ppi = std::max(70, static_cast<int>(300 * f));
    }
    const ocr::PixPtr image = pix_from_mat(sample, ppi);
    Pix *pix = image.get();
    if (!pix)
        return say("out of memory");
    int deg = 0;
    float c = 0;
    bool found = false;
    try {
        // Declared after the image: the lease clears the engine before the image goes.
        ocr::EngineLease lease(ocr::EngineKind::Orientation, tessdataDir.c_str(), "osd",
                               tesseract::OEM_TESSERACT_ONLY);
        tesseract::TessBaseAPI &api = lease.api();
        api.SetVariable("min_characters_to_try", "25");
        api.SetPageSegMode(tesseract::PSM_OSD_ONLY);
        api.SetImage(pix);
        found = api.DetectOrientationScript(&deg, &c, nullptr, nullptr);
    } catch (const std::runtime_error &) {
        return say("orientation data does not load");
    }
    if (conf)
        *conf = c;
    if (!found)
        return say("too little text to tell the orientation");
    if (c < kMinOrientConf)
        return say("orientation unsure");
    // `deg` is how far the text stands turned clockwise; turning the page by the rest of a full
    // turn sets it upright (a page turned 90 degrees clockwise reports 90 and is turned 270).
    return (360 - ((deg % 360) + 360) % 360) % 360;
}

cv::Mat turn_image(const cv::Mat &img, int clockwiseDegrees)
{
    cv::Mat out;
    switch (((clockwiseDegrees % 360) + 360) % 360) {
    case 90:
        cv::rotate(img, out, cv::ROTATE_90_CLOCKWISE);
        return out;
    case 180:
        cv::rotate(img, out, cv::ROTATE_180);
        return out;
    case 270:
        cv::rotate(img, out, cv::ROTATE_90_COUNTERCLOCKWISE);
        return out;
    default:
        return img;
    }
}

cv::Mat deskew_image(const cv::Mat &img, double clockwiseSkew)
{
    if (clockwiseSkew == 0 || img.empty())
        return img;
    const cv::Point2f centre(img.cols / 2.0f, img.rows / 2.0f);
    // OpenCV's positive angles turn counter-clockwise on screen (y down): that undoes a
    // clockwise skew.
    cv::Mat m = cv::getRotationMatrix2D(centre, clockwiseSkew, 1.0);
    const cv::Rect2f box = cv::RotatedRect(centre, img.size(), float(clockwiseSkew)).boundingRect2f();
    const cv::Size size(static_cast<int>(std::ceil(box.width)), static_cast<int>(std::ceil(box.height)));
    m.at<double>(0, 2) += size.width / 2.0 - centre.x;
    m.at<double>(1, 2) += size.height / 2.0 - centre.y;
    cv::Mat out;
    cv::warpAffine(img, out, m, size, cv::INTER_LINEAR, cv::BORDER_CONSTANT,
                   cv::Scalar::all(255));
    return out;
}

int text_ppi(int textHeight)
{
    if (textHeight <= 0)
        return 0;
    return std::max(70, std::min(1200, textHeight * 300 / kTextHeightAt300Ppi));
}

int jpeg_file_ppi(const char *path)
{
    if (!path || getImpliedFileFormat(path) != IFF_JFIF_JPEG)
        return 0;
    FILE *f = std::fopen(path, "rb");
    if (!f)
        return 0;
    l_int32 x = 0, y = 0;
    const bool ok = fgetJpegResolution(f, &x, &y) == 0;
    std::fclose(f);
    return ok ? y : 0;
}

bool write_image(const char *path, const cv::Mat &img, int jpegQuality, int ppi)
{
    const std::string p = path ? path : "";
    const size_t dot = p.rfind('.');
    std::string ext = dot == std::string::npos ? std::string() : p.substr(dot);
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (ext != ".jpg" && ext != ".jpeg")
        return cv::imwrite(p, img);
    std::vector<uchar> buf;
    if (!cv::imencode(".jpg", img, buf, {cv::IMWRITE_JPEG_QUALITY, jpegQuality}))
        return false;
    // The encoder writes a JFIF header without a resolution (unit 0, density 1:1). The engine
    // takes such a page for 70 ppi until it has found the text lines, and at that resolution
    // its ruling-line removal misses table borders, which then swallow the table's text.
    // Bytes 13..17 of the header are the unit (1: per inch) and the two densities.
    static const uchar jfif[] = {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0};
    if (ppi > 0 && buf.size() > 18 && std::equal(jfif, jfif + sizeof jfif, buf.begin())) {
        buf[13] = 1;
        buf[14] = buf[16] = static_cast<uchar>(ppi >> 8);
        buf[15] = buf[17] = static_cast<uchar>(ppi & 0xFF);
    }
    FILE *f = std::fopen(p.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(buf.data(), 1, buf.size(), f) == buf.size();
    return std::fclose(f) == 0 && ok;
}

namespace {

void throwIf(const std::string &problem)
{
    if (!problem.empty())
        throw std::runtime_error(problem);
}

} // namespace
} // namespace ocr

namespace {

struct LineBlobs
{
    int height = 0;            // median height, weighted by length; 0 when there is none
    long long totalWidth = 0;  // summed length of the line-shaped blobs
    ocr::LineShapes shapes;    // counted only when asked for
};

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
ocr::LineShapes countLineShapes(const cv::Mat &ink, const cv::Mat &smeared)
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

    ocr::LineShapes out;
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
        if (aligned < int(ms.size()) /* half the tops and bottoms */ || core * 100 < 30 * lineHeight
            || core * 100 > 85 * lineHeight)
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

// The line blobs of a grey page: characters are smeared horizontally into one blob per text
// line and the median blob height is taken. Ruling lines (longer than a fifteenth of the page
// width) are removed first so that table borders do not pass for text.
// With `countShapes`, the marks rising above and hanging below the lines are counted as well.
LineBlobs lineBlobs(const cv::Mat &gray, bool countShapes = false)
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
            totalWidth += w;
        }
    }
    LineBlobs out;
    out.totalWidth = totalWidth;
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

cv::Mat grayOf(const cv::Mat &img)
{
    if (img.channels() == 1)
        return img;
    cv::Mat gray;
    cv::cvtColor(img, gray, img.channels() == 4 ? cv::COLOR_BGRA2GRAY : cv::COLOR_BGR2GRAY);
    return gray;
}

} // namespace

int checkTextHeight(const cv::Mat &img)
{
    return lineBlobs(grayOf(img)).height;
}

ocr::LineShapes ocr::line_shapes(const cv::Mat &gray, int *textHeight)
{
    const LineBlobs lines = lineBlobs(grayOf(gray), true);
    if (textHeight)
        *textHeight = lines.height;
    return lines.shapes;
}

bool ocr::latin_script_only(const std::string &languages)
{
    // The engine's language codes for languages written in the Latin alphabet.
    static const char *const latin[] = {
        "afr", "aze", "bos", "bre", "cat", "ceb", "ces", "cos", "cym", "dan", "deu", "eng",
        "enm", "epo", "est", "eus", "fao", "fil", "fin", "fra", "frm", "fry", "gla", "gle",
        "glg", "hat", "hrv", "hun", "ind", "isl", "ita", "ita_old", "jav", "lat", "lav", "lit",
        "ltz", "mlt", "mri", "msa", "nld", "nor", "oci", "pol", "por", "que", "ron", "slk",
        "slv", "spa", "spa_old", "sqi", "swa", "swe", "tgl", "ton", "tur", "uzb", "vie", "yor",
        "script/Latin", "script/Vietnamese"};
    const std::vector<std::string> codes = languages_to_load(languages);
    return !codes.empty()
           && std::all_of(codes.begin(), codes.end(), [](const std::string &code) {
                  return std::find_if(std::begin(latin), std::end(latin),
                                      [&code](const char *l) { return code == l; })
                         != std::end(latin);
              });
}

int ocr::text_height_either_way(const cv::Mat &img)
{
    const cv::Mat gray = grayOf(img);
    const LineBlobs across = lineBlobs(gray);
    cv::Mat turned;
    cv::transpose(gray, turned);
    const LineBlobs down = lineBlobs(turned);
    // Lines of text make long blobs only when smeared along their own direction.
    return down.totalWidth > across.totalWidth ? down.height : across.height;
}

int ocr::set_upright(cv::Mat &img, cv::Mat &grey, const UprightOptions &upright,
                     UprightResult *result, const std::function<void(const char *)> &stepDone)
{
    auto step = [&stepDone](const char *name) {
        if (stepDone)
            stepDone(name);
    };
    const bool colour = img.channels() > 1;
    UprightResult done;
    if (upright.rotate && upright.deskew && latin_script_only(upright.languages)) {
        // Most pages lie upright, and their lines show it at a fraction of the orientation
        // detection's cost: straightened, the page is measured once for its text height and
        // the shape of its lines. A page they do not show upright goes the long way below.
        const double skew = estimate_skew(grey);
        cv::Mat straight = deskew_image(grey, skew);
        step("skew");
        const LineBlobs lines = lineBlobs(straight, true);
        step("height");
        if (lines.shapes.upright()) {
            done.skew = skew;
            done.uprightByLines = true;
            grey = straight;
            img = colour ? deskew_image(img, skew) : grey;
            if (result)
                *result = done;
            return lines.height;
        }
    }
    if (upright.rotate) {
        done.rotation = detect_upright_turn(upright.tessdataDir, grey, &done.orientConf, &done.note);
        if (done.rotation != 0) {
            grey = turn_image(grey, done.rotation);
            img = colour ? turn_image(img, done.rotation) : grey;
        }
        step("orient");
    }
    if (upright.deskew) {
        done.skew = estimate_skew(grey);
        grey = deskew_image(grey, done.skew);
        img = colour ? deskew_image(img, done.skew) : grey;
        step("skew");
    }
    // A page a run asked to set upright but left as it was (turning switched off, or its
    // orientation unsure) may lie sideways: its lines are then measured down the page, not
    // taken for tiny ones across it (which would enlarge it three times over).
    const bool mayLieSideways = (upright.rotate || upright.deskew)
                                && !(upright.rotate && done.orientConf >= kMinOrientConf);
    const int t = mayLieSideways ? text_height_either_way(grey) : checkTextHeight(grey);
    step("height");
    if (result)
        *result = done;
    return t;
}

bool tesseract_fixdpi(const char *srcPath, const char *dstPath, bool gray, bool binary,
                      std::string *err, std::string *info)
{
    return tesseract_fixdpi(srcPath, dstPath, gray, binary, err, info, ocr::UprightOptions(),
                            nullptr);
}

bool ocr::normalise_page(const char *srcPath, bool gray, bool binary, const UprightOptions &upright,
                         NormalisedPage *page, std::string *err, const char *turnedPath)
{
    try {
        ocr::throwIf(ocr::image_file_problem(srcPath, ocr::kMinNormaliseSide));
        cv::Mat img = cv::imread(srcPath, cv::IMREAD_COLOR);
        if (img.empty())
            throw std::runtime_error(string_format("cannot read image: %s", srcPath));
        const int w = img.cols;
        const int h = img.rows;
        ocr::throwIf(ocr::image_size_problem(w, h, ocr::kMinNormaliseSide));

        // The grey copy follows every turn of the page; the text height is measured on it. A
        // page without colour (scanners and PDF renderers often store grey pages in colour)
        // goes on as grey alone: it is turned, scaled and thresholded by the engine in one
        // channel instead of three, and reads the same.
        cv::Mat grey;
        cv::cvtColor(img, grey, cv::COLOR_BGR2GRAY);
        if (!has_colour(img))
            img = grey;
        ocr::UprightResult done;
        const int t = ocr::set_upright(img, grey, upright, &done);
        if (done.changed() && turnedPath && *turnedPath
            && !ocr::write_image(turnedPath, img, 95, 0))
            throw std::runtime_error("imwrite failed.");
        grey.release();
        const ocr::FixDpiSize size = ocr::fixdpi_target_size(img.cols, img.rows, t);
        int outText = t;
        if (t != 0) {
            outText = static_cast<int>(static_cast<long long>(t) * std::max(size.width, size.height)
                                       / std::max(img.cols, img.rows));
            cv::resize(img, img, cv::Size(size.width, size.height), 0, 0,
                       size.enlarge ? cv::INTER_LANCZOS4 : cv::INTER_AREA);
        }
        if ((gray || binary) && img.channels() >= 3)
            cv::cvtColor(img, img, cv::COLOR_BGR2GRAY);
        if (binary)
            cv::threshold(img, img, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
        page->image = img;
        page->ppi = ocr::text_ppi(outText);
        page->sourceWidth = w;
        page->sourceHeight = h;
        page->upright = done;
        return true;
    } catch (const std::exception &e) {
        if (err)
            *err = std::string("tesseract_transimg failed.") + e.what();
    } catch (...) {
        if (err)
            *err = "tesseract_transimg failed.";
    }
    return false;
}

bool tesseract_fixdpi(const char *srcPath, const char *dstPath, bool gray, bool binary,
                      std::string *err, std::string *info, const ocr::UprightOptions &upright,
                      ocr::UprightResult *turned, const char *turnedPath)
{
    ocr::NormalisedPage page;
    if (!ocr::normalise_page(srcPath, gray, binary, upright, &page, err, turnedPath))
        return false;
    if (!ocr::write_image(dstPath, page.image, 100, page.ppi)) {
        if (err)
            *err = "tesseract_transimg failed.imwrite failed.";
        return false;
    }
    if (info)
        *info = page.sizeChange();
    if (turned)
        *turned = page.upright;
    return true;
}

namespace {

// Runs the page engine over the image `load` gives (called with the engine leased), with the
// failure prefix of tesseract_img2html.
template<typename Load>
TesseractResultSet recognise_page(const char *tessdataDir, const char *lang, std::string *err,
                                  Load load)
{
    ocr::engine_use_calling_thread_only();
    TesseractResultSet results;
    ocr::PixPtr image; // released after the lease has cleared the engine
    try {
        ocr::EngineLease lease(ocr::EngineKind::Page, tessdataDir, lang);
        tesseract::TessBaseAPI *api = &lease.api();
        image = load();
        Pix *pix = image.get();
        ocr::throwIf(ocr::image_size_problem(pixGetWidth(pix), pixGetHeight(pix), ocr::kMinEngineSide));
        api->SetImage(pix);
        api->SetPageSegMode(ocr::kPagePsm);
        tesseract_add_blocks(*api, results);
        if (results.empty())
            results.push_back(new TesseractBlockResult);
    } catch (const std::exception &e) {
        if (err)
            *err = std::string("tesseract_img2html failed. ") + e.what();
        tesseract_resultset_del(results);
    } catch (...) {
        if (err)
            *err = "tesseract_img2html failed. ";
        tesseract_resultset_del(results);
    }
    return results;
}

} // namespace

TesseractResultSet tesseract_img2html(const char *tessdataDir, const char *lang,
                                      const char *imgPath, std::string *err)
{
    return recognise_page(tessdataDir, lang, err, [imgPath] {
        const std::string problem = ocr::file_problem(imgPath);
        if (!problem.empty())
            throw std::runtime_error("pixRead failed: " + problem);
        ocr::throwIf(ocr::header_size_problem(imgPath, ocr::kMinEngineSide));
        ocr::PixPtr pix(pixRead(imgPath));
        if (!pix)
            throw std::runtime_error(string_format("pixRead failed: not a readable image: %s", imgPath));
        return pix;
    });
}

TesseractResultSet tesseract_page2html(const char *tessdataDir, const char *lang,
                                       const ocr::NormalisedPage &page, std::string *err)
{
    return recognise_page(tessdataDir, lang, err, [&page] {
        ocr::throwIf(ocr::image_size_problem(page.image.cols, page.image.rows, ocr::kMinEngineSide));
        ocr::PixPtr pix = ocr::pix_from_mat(page.image, page.ppi);
        if (!pix)
            throw std::runtime_error("out of memory");
        return pix;
    });
}

namespace {

// Recognises and walks the words in the engine's order; a new list starts at every layout
// block. `upright` (may be null) gets, for every list, whether the engine found its block
// upright on the page. Exceptions end the walk, keeping the words read so far.
void harvest(tesseract::TessBaseAPI &api, std::vector<std::vector<TesseractWord>> &blocks,
             std::vector<bool> *upright = nullptr)
{
    try {
        api.Recognize(nullptr);
        std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
        if (!it)
            return;
        const tesseract::PageIteratorLevel level = tesseract::RIL_WORD;
        it->Begin();
        bool newBlock = true;
        bool blockUpright = true;
        do {
            if (it->IsAtBeginningOf(tesseract::RIL_BLOCK)) {
                newBlock = true;
                tesseract::Orientation orientation = tesseract::ORIENTATION_PAGE_UP;
                tesseract::WritingDirection direction = tesseract::WRITING_DIRECTION_LEFT_TO_RIGHT;
                tesseract::TextlineOrder order;
                float deskew = 0;
                it->Orientation(&orientation, &direction, &order, &deskew);
                // A page lying sideways is reported upright with its words written top to
                // bottom.
                blockUpright = orientation == tesseract::ORIENTATION_PAGE_UP
                               && direction != tesseract::WRITING_DIRECTION_TOP_TO_BOTTOM;
            }
            std::unique_ptr<char[]> text(it->GetUTF8Text(level));
            // The engine reports blank "words" on rules and specks; they hold no text.
            if (!text || std::all_of(text.get(), text.get() + std::strlen(text.get()),
                                     [](char c) { return std::isspace(static_cast<unsigned char>(c)); }))
                continue;
            TesseractWord w;
            w.text = text.get();
            w.conf = it->Confidence(level);
            it->BoundingBox(level, &w.left, &w.top, &w.right, &w.bottom);
            if (newBlock || blocks.empty()) {
                blocks.emplace_back();
                if (upright)
                    upright->push_back(blockUpright);
                newBlock = false;
            }
            blocks.back().push_back(std::move(w));
        } while (it->Next(level));
    } catch (...) {
    }
}

} // namespace

void tesseract_add_blocks(tesseract::TessBaseAPI &api, TesseractResultSet &results)
{
    std::vector<std::vector<TesseractWord>> blocks;
    tesseract_block_words(api, blocks);
    for (std::vector<TesseractWord> &words : blocks) {
        auto block = std::make_unique<TesseractBlockResult>();
        block->words = std::move(words);
        results.add(std::move(block));
    }
}

void tesseract_block_words(tesseract::TessBaseAPI &api,
                           std::vector<std::vector<TesseractWord>> &blocks)
{
    ocr::engine_use_calling_thread_only();
    const size_t first = blocks.size();
    std::vector<bool> upright;
    harvest(api, blocks, &upright);
    // The line rule is made for lines across the page. A block whose text runs down the page
    // (a page left lying sideways) keeps the engine's own order, which follows its lines.
    for (size_t i = first; i < blocks.size(); ++i)
        if (upright[i - first])
            tesseract_sort_words(blocks[i]);
}

void tesseract_words(tesseract::TessBaseAPI &api, std::vector<TesseractWord> &words)
{
    ocr::engine_use_calling_thread_only();
    std::vector<std::vector<TesseractWord>> blocks;
    harvest(api, blocks);
    for (std::vector<TesseractWord> &b : blocks)
        for (TesseractWord &w : b)
            words.push_back(std::move(w));
    tesseract_sort_words(words);
}

bool tesseract_word_before(const TesseractWord &a, const TesseractWord &b)
{
    const long long ca = a.centerY();
    const long long cb = b.centerY();
    const long long s = (a.height() + b.height()) / 2;
    const long long d = ca > cb ? ca - cb : cb - ca;
    if (d > s)
        return ca < cb;
    return a.centerX() < b.centerX();
}

// Bottom-up merge sort. Every access is bounded by the run limits alone, never by what the
// comparison answered, so an inconsistent comparison can only give an unexpected order.
// Stable: words the comparison does not separate keep the engine's order.
void tesseract_sort_words(std::vector<TesseractWord> &words)
{
    const size_t n = words.size();
    if (n < 2)
        return;
    std::vector<TesseractWord> buf(n);
    std::vector<TesseractWord> *src = &words;
    std::vector<TesseractWord> *dst = &buf;
    for (size_t width = 1; width < n; width *= 2) {
        for (size_t lo = 0; lo < n; lo += 2 * width) {
            const size_t mid = std::min(lo + width, n);
            const size_t hi = std::min(lo + 2 * width, n);
            size_t i = lo, j = mid, k = lo;
            while (i < mid && j < hi) {
                if (tesseract_word_before((*src)[j], (*src)[i]))
                    (*dst)[k++] = std::move((*src)[j++]);
                else
                    (*dst)[k++] = std::move((*src)[i++]);
            }
            while (i < mid)
                (*dst)[k++] = std::move((*src)[i++]);
            while (j < hi)
                (*dst)[k++] = std::move((*src)[j++]);
        }
        std::swap(src, dst);
    }
    if (src != &words)
        words = std::move(*src);
}

std::string string_format(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    va_list ap2;
    va_copy(ap2, ap);
    const int len = std::vsnprintf(nullptr, 0, fmt, ap);
    va_end(ap);
    if (len < 0) {
        va_end(ap2);
        return std::string();
    }
    std::string out(static_cast<size_t>(len) + 1, '\0');
    std::vsnprintf(&out[0], out.size(), fmt, ap2);
    va_end(ap2);
    out.resize(static_cast<size_t>(len));
    return out;
}
