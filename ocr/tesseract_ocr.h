#pragma once

// One engine run per page image and resolution normalisation, over the pieces declared in the
// headers included here (engine, image input, text metrics, orientation, reading order).
//
// Failures are reported through the optional `err` out-parameter, whose text starts with a
// fixed prefix ("tesseract_transimg failed.", "tesseract_img2html failed. "), and through the
// optional `kind` out-parameter, which gets the kind of failure (platform::ErrorCode: the
// engine could not start, the picture is missing, out of reach, unreadable or too small, a
// working copy could not be written...); nothing here throws. Every call owns its engine instance
// and images, so calls for different pages may run on different threads at once. Each engine run is
// limited to the calling thread: the engine's own OpenMP loops would otherwise oversubscribe the
// cores when several pages run in parallel.

#include "engine.h"
#include "image_input.h"
#include "orientation.h"
#include "reading_order.h"
#include "string_format.h"
#include "tesseract_result.h"
#include "text_metrics.h"

#include <opencv2/core/mat.hpp>
#include <tesseract/publictypes.h>

#include <string>

namespace ocr {

// Page segmentation for whole pages and the text around tables: automatic, as the engine's
// command line does it. Table cells are read as one uniform block of text each (see
// tesseract_table.cpp for how that was chosen).
constexpr tesseract::PageSegMode kPagePsm = tesseract::PSM_AUTO;
constexpr tesseract::PageSegMode kCellPsm = tesseract::PSM_SINGLE_BLOCK;

// Characters (character_height) are read best between these heights in pixels: smaller ones
// are enlarged to the least, larger ones reduced to the greatest (which also saves time).
constexpr double kReadingHeightMin = 19;
constexpr double kReadingHeightMax = 32;
// Enlargement stops at this factor, and the page at this many pixels on its long side.
constexpr double kMaxEnlargement = 4;
constexpr int kMaxReadingSide = 8000;
// The character height of ordinary 10 to 12 point type at 300 ppi; the engine is told the
// resolution the page's characters stand for.
constexpr int kCharHeightAt300Ppi = 26;

// The factor that brings characters `charHeight` pixels high into the reading band; 1 when
// they are in it or were not measured (0).
double reading_scale(int charHeight);

// Scales a page (`img`, and `grey`, its grey copy) so that its characters, `charHeight` pixels
// high, come into the reading band (reading_scale, the long side kept within kMaxReadingSide);
// a change under 2 % is left out. Returns the factor applied (1 when none).
double scale_to_reading_size(cv::Mat &img, cv::Mat &grey, int charHeight);

// A page made ready for the engine: its characters of a size the engine reads well, turned
// upright and straight.
struct NormalisedPage
{
    cv::Mat image;       // BGR; grey (8 bits) when grey or black and white was asked for
                         // or the page has no colour
    int ppi = 0;         // the resolution its characters stand for, 0 when unmeasured
    int sourceWidth = 0; // the size of the picture as read
    int sourceHeight = 0;
    double scale = 1;   // image size over the picture's size (before turning)
    int charHeight = 0; // the picture's character height (character_height), 0 if unknown
    // The page may hold light letters on dark ground (may_hold_light_text), so the engine also
    // reads its unsure lines inverted.
    bool lightOnDark = true;
    UprightResult upright;
    // The page as shown, turned and straightened, when normalise_page wrote it: turnedPath,
    // or the same with ".png" for a black-and-white picture, which stays black and white.
    std::string shownPath;

    // "(oldW,oldH)->(newW,newH)"
    std::string sizeChange() const
    {
        return "(" + std::to_string(sourceWidth) + "," + std::to_string(sourceHeight) + ")->(" +
               std::to_string(image.cols) + "," + std::to_string(image.rows) + ")";
    }
};

// Reads srcPath and normalises it in memory as tesseract_fixdpi() does (which writes the
// result to a file). False with `err` ("tesseract_transimg failed." and the reason) when the
// picture cannot be read or is out of bounds, or `turnedPath` cannot be written. When the page
// was turned or straightened it is written at its own size and resolution to `turnedPath`
// (NormalisedPage::shownPath).
bool normalise_page(const char *srcPath, bool gray, bool binary, const UprightOptions &upright,
                    NormalisedPage *page, std::string *err, const char *turnedPath = nullptr,
                    platform::ErrorCode *kind = nullptr);

} // namespace ocr

// Rescales srcPath so that its text lines are about 30 pixels high, optionally to grey or to
// black and white (binary implies grey; a page without colour becomes grey in any case), and
// writes it to dstPath (JPEG quality 100 for .jpg).
// On success `info` gets "(oldW,oldH)->(newW,newH)".
bool tesseract_fixdpi(const char *srcPath, const char *dstPath, bool gray, bool binary,
                      std::string *err, std::string *info);

// The same, first turning the page upright and straightening it as `upright` asks; `turned`
// (may be null) says what was done. When `turnedPath` is given and the page was turned or
// straightened, the turned page is also written there at its own resolution, for showing.
bool tesseract_fixdpi(const char *srcPath, const char *dstPath, bool gray, bool binary,
                      std::string *err, std::string *info, const ocr::UprightOptions &upright,
                      ocr::UprightResult *turned, const char *turnedPath = nullptr,
                      platform::ErrorCode *kind = nullptr);

// Recognises one page image with the languages `lang` ("eng", "deu+fra", ...) whose data files
// are in tessdataDir, with automatic page segmentation. Returns one TesseractBlockResult per
// layout block in the engine's order (one without words when the page has no text), or an
// empty set on failure. The returned set owns its results.
TesseractResultSet tesseract_img2html(const char *tessdataDir, const char *lang,
                                      const char *imgPath, std::string *err,
                                      platform::ErrorCode *kind = nullptr);

namespace ocr {

// The picture the engine reads of a normalised page whose characters are `charHeight` pixels
// high (0: not measured): smoothed with a Gaussian of a twenty-fifth of that height (0.8 to 1.3
// pixels in the reading band) before the engine's own threshold. Real scans carry JPEG ringing,
// speckle and dither at the level of single pixels; smoothed away, the threshold keeps cleaner
// letter shapes. Measured on 40 real receipts: mean word recall 0.695 to 0.731, precision 0.684
// to 0.723; generated pages still read without a character error. Only the engine's copy of a
// page read from memory (tesseract_page2html) is smoothed: the page shown, flattened or searched
// for tables stays sharp, and pages read through a file (tesseract_img2html) are read as they are.
constexpr double kSmoothingPerCharHeight = 0.04;
cv::Mat smoothed_for_engine(const cv::Mat &page, int charHeight);

} // namespace ocr

// The same for a page normalised in memory: the engine reads the image without the round trip
// through a file (which costs an encoding and a decoding per page), smoothed_for_engine().
// Failures carry the same prefix as tesseract_img2html's.
TesseractResultSet tesseract_page2html(const char *tessdataDir, const char *lang,
                                       const ocr::NormalisedPage &page, std::string *err,
                                       platform::ErrorCode *kind = nullptr);
