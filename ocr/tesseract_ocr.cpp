#include "tesseract_ocr.h"

#include <leptonica/allheaders.h>
#include <omp.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <cstdarg>
#include <memory>
#include <stdexcept>
#include <sys/stat.h>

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

bool all_languages_loaded(tesseract::TessBaseAPI &api, const char *lang)
{
    std::vector<std::string> loaded;
    api.GetLoadedLanguagesAsVector(&loaded);
    const std::string codes = lang ? lang : "";
    size_t start = 0;
    while (start <= codes.size()) {
        size_t end = codes.find('+', start);
        if (end == std::string::npos)
            end = codes.size();
        const std::string code = codes.substr(start, end - start);
        // Empty pieces are skipped by the engine; "~code" asks it not to load a language.
        if (!code.empty() && code[0] != '~'
            && std::find(loaded.begin(), loaded.end(), code) == loaded.end())
            return false;
        start = end + 1;
    }
    return true;
}

void engine_init(tesseract::TessBaseAPI &api, const char *tessdataDir, const char *lang)
{
    if (api.Init(tessdataDir, lang, tesseract::OEM_DEFAULT, nullptr, 0, nullptr, nullptr, false) < 0
        || !all_languages_loaded(api, lang))
        throw std::runtime_error("TessBaseAPI init failed.");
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

namespace {

void throwIf(const std::string &problem)
{
    if (!problem.empty())
        throw std::runtime_error(problem);
}

} // namespace
} // namespace ocr

// The estimate smears characters horizontally into one blob per text line and takes the
// median blob height. Ruling lines (longer than a fifteenth of the page width) are removed
// first so that table borders do not pass for text.
int checkTextHeight(const cv::Mat &bgr)
{
    cv::Mat gray;
    cv::cvtColor(bgr, gray, cv::COLOR_BGR2GRAY);

    cv::Mat bw;
    cv::adaptiveThreshold(~gray, bw, 255, cv::ADAPTIVE_THRESH_MEAN_C, cv::THRESH_BINARY, 15, -2);

    const int lineLen = bw.cols / 15;
    cv::Mat horizontal = bw.clone();
    const cv::Mat hKernel = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(lineLen, 1));
    cv::erode(horizontal, horizontal, hKernel);
    cv::dilate(horizontal, horizontal, hKernel);

    cv::Mat vertical = bw.clone();
    const cv::Mat vKernel = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(1, lineLen));
    cv::erode(vertical, vertical, vKernel);
    cv::dilate(vertical, vertical, vKernel);

    cv::Mat text;
    cv::threshold(gray, text, 0, 255, cv::THRESH_BINARY_INV | cv::THRESH_OTSU);
    cv::Mat lines;
    cv::add(vertical, horizontal, lines);
    cv::subtract(text, lines, text);

    cv::dilate(text, text, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(35, 1)));

    std::vector<std::vector<cv::Point>> contours;
    cv::findContours(text, contours, cv::RETR_LIST, cv::CHAIN_APPROX_NONE);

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
    if (blobs.empty())
        return 0;
    // The median is taken over the blobs' length, not their count: the smear also turns every
    // dot of an i or j, and the thin holes between a line's ascenders, into small flat blobs,
    // which on ordinary prose outnumber the lines and would drag a plain median down to a few
    // pixels. Weighted by width, the long line blobs decide. When the middle falls exactly
    // between two blobs, the two heights are averaged.
    std::sort(blobs.begin(), blobs.end());
    long long acc = 0;
    for (size_t i = 0; i < blobs.size(); ++i) {
        acc += blobs[i].second;
        if (2 * acc > totalWidth)
            return blobs[i].first;
        if (2 * acc == totalWidth && i + 1 < blobs.size())
            return (blobs[i].first + blobs[i + 1].first) / 2;
    }
    return blobs.back().first;
}

bool tesseract_fixdpi(const char *srcPath, const char *dstPath, bool gray, bool binary,
                      std::string *err, std::string *info)
{
    try {
        ocr::throwIf(ocr::image_file_problem(srcPath, ocr::kMinNormaliseSide));
        cv::Mat img = cv::imread(srcPath, cv::IMREAD_COLOR);
        if (img.empty())
            throw std::runtime_error(string_format("cannot read image: %s", srcPath));
        const int w = img.cols;
        const int h = img.rows;
        ocr::throwIf(ocr::image_size_problem(w, h, ocr::kMinNormaliseSide));

        const int t = checkTextHeight(img);
        const ocr::FixDpiSize size = ocr::fixdpi_target_size(w, h, t);
        if (t != 0) {
            cv::resize(img, img, cv::Size(size.width, size.height), 0, 0,
                       size.enlarge ? cv::INTER_LANCZOS4 : cv::INTER_AREA);
        }
        if ((gray || binary) && img.channels() >= 3)
            cv::cvtColor(img, img, cv::COLOR_BGR2GRAY);
        if (binary)
            cv::threshold(img, img, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
        if (!cv::imwrite(dstPath, img, {cv::IMWRITE_JPEG_QUALITY, 100}))
            throw std::runtime_error("imwrite failed.");
        if (info)
            *info = string_format("(%d,%d)->(%d,%d)", w, h, size.width, size.height);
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

TesseractResultSet tesseract_img2html(const char *tessdataDir, const char *lang,
                                      const char *imgPath, std::string *err)
{
    ocr::engine_use_calling_thread_only();
    TesseractResultSet results;
    auto api = std::make_unique<tesseract::TessBaseAPI>();
    Pix *pix = nullptr;
    try {
        ocr::engine_init(*api, tessdataDir, lang);
        const std::string problem = ocr::file_problem(imgPath);
        if (!problem.empty())
            throw std::runtime_error("pixRead failed: " + problem);
        ocr::throwIf(ocr::header_size_problem(imgPath, ocr::kMinEngineSide));
        pix = pixRead(imgPath);
        if (!pix)
            throw std::runtime_error(string_format("pixRead failed: not a readable image: %s", imgPath));
        ocr::throwIf(ocr::image_size_problem(pixGetWidth(pix), pixGetHeight(pix), ocr::kMinEngineSide));
        api->SetImage(pix);
        auto block = std::make_unique<TesseractBlockResult>();
        tesseract_words(*api, block->words);
        results.push_back(block.release());
    } catch (const std::exception &e) {
        if (err)
            *err = std::string("tesseract_img2html failed. ") + e.what();
        tesseract_resultset_del(results);
    } catch (...) {
        if (err)
            *err = "tesseract_img2html failed. ";
        tesseract_resultset_del(results);
    }
    api->End();
    if (pix)
        pixDestroy(&pix);
    return results;
}

void tesseract_words(tesseract::TessBaseAPI &api, std::vector<TesseractWord> &words)
{
    ocr::engine_use_calling_thread_only();
    try {
        api.Recognize(nullptr);
        std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
        if (it) {
            const tesseract::PageIteratorLevel level = tesseract::RIL_WORD;
            it->Begin();
            do {
                std::unique_ptr<char[]> text(it->GetUTF8Text(level));
                if (!text)
                    continue;
                TesseractWord w;
                w.text = text.get();
                w.conf = it->Confidence(level);
                it->BoundingBox(level, &w.left, &w.top, &w.right, &w.bottom);
                words.push_back(std::move(w));
            } while (it->Next(level));
        }
    } catch (...) {
        return;
    }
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
