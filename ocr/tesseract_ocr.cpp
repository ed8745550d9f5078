#include "tesseract_ocr.h"

#include "pix_guard.h"

#include <leptonica/allheaders.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <tesseract/baseapi.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

bool tesseract_fixdpi(const char *srcPath, const char *dstPath, bool gray, bool binary,
                      std::string *err, std::string *info)
{
    return tesseract_fixdpi(srcPath, dstPath, gray, binary, err, info, ocr::UprightOptions(),
                            nullptr);
}

// A height of 0 or less means unknown and leaves the size alone. Heights inside the band from
// kReadingHeightMin to kReadingHeightMax also stay; others are scaled towards its nearer edge,
// with enlargement capped.
double ocr::reading_scale(int charHeight)
{
    if (charHeight <= 0)
        return 1;
    if (charHeight < kReadingHeightMin)
        return std::min(kMaxEnlargement, kReadingHeightMin / charHeight);
    if (charHeight > kReadingHeightMax)
        return kReadingHeightMax / charHeight;
    return 1;
}

double ocr::scale_to_reading_size(cv::Mat &img, cv::Mat &grey, int charHeight)
{
    const double longSide = std::max(grey.cols, grey.rows);
    // The limit on the long side wins: a large page with small letters may be enlarged less than
    // they need, or even shrunk.
    const double scale = std::min(reading_scale(charHeight), double(kMaxReadingSide) / longSide);
    // Within 2 percent nothing is resampled, and the returned 1 matches the untouched pixels.
    if (std::abs(scale - 1) <= 0.02)
        return 1;
    const cv::Size size(std::max(1, int(std::lround(grey.cols * scale))),
                        std::max(1, int(std::lround(grey.rows * scale))));
    const int interp = scale > 1 ? cv::INTER_CUBIC : cv::INTER_AREA;
    cv::resize(grey, grey, size, 0, 0, interp);
    if (img.channels() == 1) // the grey copy itself
        img = grey;
    else
        cv::resize(img, img, size, 0, 0, interp);
    return scale;
}

cv::Mat ocr::smoothed_for_engine(const cv::Mat &page, int charHeight)
{
    // charHeight is in pixels of page, after scaling. The blur grows with the letters; an unknown
    // height is taken as the smallest reading height. The empty kernel size lets OpenCV derive it
    // from sigma.
    const double height = charHeight > 0 ? charHeight : kReadingHeightMin;
    cv::Mat smoothed;
    cv::GaussianBlur(page, smoothed, cv::Size(), kSmoothingPerCharHeight * height, 0,
                     cv::BORDER_REPLICATE);
    return smoothed;
}

bool ocr::normalise_page(const char *srcPath, bool gray, bool binary, const UprightOptions &upright,
                         NormalisedPage *page, std::string *err, const char *turnedPath,
                         platform::ErrorCode *kind)
{
    try {
        ocr::fail_if(ocr::image_file_problem(srcPath, ocr::kMinNormaliseSide));
        cv::Mat img = ocr::read_image(srcPath);
        const int w = img.cols;
        const int h = img.rows;
        ocr::fail_if(ocr::image_size_problem(w, h, ocr::kMinNormaliseSide));

        // The grey copy follows every change of the page. A page without colour (scanners and
        // PDF renderers often store grey pages in colour) goes on as grey alone: it is turned,
        // scaled and thresholded by the engine in one channel instead of three, and reads the
        // same.
        cv::Mat grey;
        cv::cvtColor(img, grey, cv::COLOR_BGR2GRAY);
        const cv::Mat source = has_colour(img) ? img : grey;
        // Asked for grey, the page is scaled and turned in one channel from here on; the page
        // as shown keeps its colour.
        img = gray || binary ? grey : source;

        // Scaled first, so that the characters are of a size the engine reads well, and turning
        // upright decides on letters of that size.
        const int charHeight = ocr::character_height(grey);
        // Told on the picture as it came: the measure is made for letters of its size.
        const bool lightOnDark = ocr::may_hold_light_text(grey, charHeight);
        const double scale = ocr::scale_to_reading_size(img, grey, charHeight);
        ocr::UprightResult done;
        ocr::set_upright(img, grey, upright, &done, nullptr, int(std::lround(charHeight * scale)));
        if (done.changed() && turnedPath && *turnedPath) {
            // The page as shown is the picture turned the same way, at its own size and
            // resolution; a black-and-white picture stays black and white (and lossless).
            cv::Mat shown = deskew_image(turn_image(source, done.rotation), done.skew);
            std::string shownPath = turnedPath;
            if (source.channels() == 1 && ocr::is_bilevel(source)) {
                cv::threshold(shown, shown, 127, 255, cv::THRESH_BINARY);
                const size_t dot = shownPath.rfind('.');
                const size_t slash = shownPath.rfind('/');
                if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
                    shownPath.erase(dot);
                shownPath += ".png";
            }
            // A JPEG's picture costs about what the JPEG did; others are kept at quality 95.
            const int ppi = ocr::image_file_ppi(srcPath);
            const bool jpeg = ocr::jpeg_file_quality(srcPath) > 0;
            const std::string ext =
                shownPath.substr(std::min(shownPath.size(), shownPath.rfind('.')));
            const bool written = jpeg && (ext == ".jpg" || ext == ".jpeg")
                                     ? ocr::write_jpeg_like(shownPath.c_str(), shown, srcPath, ppi)
                                     : ocr::write_image(shownPath.c_str(), shown, 95, ppi);
            if (!written)
                throw ocr::Failure(platform::ErrorCode::WorkCopyNotWritten, "imwrite failed.");
            page->shownPath = shownPath;
        }
        grey.release();
        if (binary)
            cv::threshold(img, img, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
        page->image = img;
        page->ppi = charHeight == 0
                        ? 0
                        : std::max(70, std::min(1200, int(std::lround(charHeight * scale * 300.0 /
                                                                      kCharHeightAt300Ppi))));
        page->sourceWidth = w;
        page->sourceHeight = h;
        page->scale = scale;
        page->charHeight = charHeight;
        page->lightOnDark = lightOnDark;
        page->upright = done;
        return true;
    } catch (const std::exception &e) {
        if (err)
            *err = std::string("tesseract_transimg failed.") + e.what();
        if (kind)
            *kind = ocr::failure_code(e, platform::ErrorCode::Unknown);
    } catch (...) {
        if (err)
            *err = "tesseract_transimg failed.";
        if (kind)
            *kind = platform::ErrorCode::Unknown;
    }
    return false;
}

bool tesseract_fixdpi(const char *srcPath, const char *dstPath, bool gray, bool binary,
                      std::string *err, std::string *info, const ocr::UprightOptions &upright,
                      ocr::UprightResult *turned, const char *turnedPath, platform::ErrorCode *kind)
{
    ocr::NormalisedPage page;
    if (!ocr::normalise_page(srcPath, gray, binary, upright, &page, err, turnedPath, kind))
        return false;
    // info and turned are set only once the page is written; on failure here, the turned picture
    // may already have been written.
    if (!ocr::write_image(dstPath, page.image, 100, page.ppi)) {
        if (err)
            *err = "tesseract_transimg failed.imwrite failed.";
        if (kind)
            *kind = platform::ErrorCode::WorkCopyNotWritten;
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
template <typename Load>
TesseractResultSet recognise_page(const char *tessdataDir, const char *lang, std::string *err,
                                  platform::ErrorCode *kind, Load load, bool lightOnDark = true)
{
    ocr::engine_use_calling_thread_only();
    TesseractResultSet results;
    ocr::PixPtr image; // released after the lease has cleared the engine
    try {
        ocr::EngineLease lease(ocr::EngineKind::Page, tessdataDir, lang);
        tesseract::TessBaseAPI *api = &lease.api();
        ocr::read_light_on_dark(*api, lightOnDark);
        image = load();
        // The engine reads the words from the page's luminance in any case; only its layout
        // thresholds a colour page channel by channel, which costs up to a quarter of its time,
        // finds the same words on tinted paper, and turns a highlighter's mark (light, but dark
        // in one channel) into a block of ink that hides the words under it. It is given the
        // luminance (with the page's resolution).
        if (pixGetDepth(image.get()) == 32) {
            image = ocr::PixPtr(pixConvertRGBToLuminance(image.get()));
            if (!image)
                throw std::runtime_error("out of memory");
        }
        Pix *pix = image.get();
        ocr::fail_if(
            ocr::image_size_problem(pixGetWidth(pix), pixGetHeight(pix), ocr::kMinEngineSide));
        api->SetImage(pix);
        std::vector<TesseractBlockResult> blocks;
        tesseract_read_page(*api, blocks);
        for (TesseractBlockResult &b : blocks)
            results.add(std::make_unique<TesseractBlockResult>(std::move(b)));
        if (results.empty())
            results.add(std::make_unique<TesseractBlockResult>());
    } catch (const std::exception &e) {
        if (err)
            *err = std::string("tesseract_img2html failed. ") + e.what();
        if (kind)
            *kind = ocr::failure_code(e, platform::ErrorCode::RecognitionFailed);
        tesseract_resultset_del(results);
    } catch (...) {
        if (err)
            *err = "tesseract_img2html failed. ";
        if (kind)
            *kind = platform::ErrorCode::RecognitionFailed;
        tesseract_resultset_del(results);
    }
    return results;
}

} // namespace

TesseractResultSet tesseract_img2html(const char *tessdataDir, const char *lang,
                                      const char *imgPath, std::string *err,
                                      platform::ErrorCode *kind)
{
    // The lambda runs before recognise_page() returns, so the captured pointer stays valid. The
    // header's size is checked before pixRead() decodes the pixels, which keeps an unsuitable
    // image from being unpacked first.
    return recognise_page(tessdataDir, lang, err, kind, [imgPath] {
        const ocr::Problem problem = ocr::file_problem(imgPath);
        if (!problem.empty())
            throw ocr::Failure(problem.code, "pixRead failed: " + problem.text);
        ocr::fail_if(ocr::header_size_problem(imgPath, ocr::kMinEngineSide));
        ocr::PixPtr pix(pixRead(imgPath));
        if (!pix)
            throw ocr::Failure(platform::ErrorCode::ImageUnreadable,
                               string_format("pixRead failed: not a readable image: %s", imgPath));
        return pix;
    });
}

TesseractResultSet tesseract_page2html(const char *tessdataDir, const char *lang,
                                       const ocr::NormalisedPage &page, std::string *err,
                                       platform::ErrorCode *kind)
{
    return recognise_page(
        tessdataDir, lang, err, kind,
        [&page] {
            ocr::fail_if(
                ocr::image_size_problem(page.image.cols, page.image.rows, ocr::kMinEngineSide));
            ocr::PixPtr pix =
                ocr::pix_from_mat(ocr::smoothed_for_engine(
                                      page.image, int(std::lround(page.charHeight * page.scale))),
                                  page.ppi);
            if (!pix)
                throw std::runtime_error("out of memory");
            return pix;
        },
        page.lightOnDark);
}
