#pragma once

// One engine run per page image, resolution normalisation and word harvesting.
//
// Failures are reported through the optional `err` out-parameter, whose text starts with a
// fixed prefix ("tesseract_transimg failed.", "tesseract_img2html failed. "); nothing here
// throws. Every call owns its engine instance and images, so calls for different pages may run
// on different threads at once. Each engine run is limited to the calling thread: the engine's
// own OpenMP loops would otherwise oversubscribe the cores when several pages run in parallel.

#include "tesseract_result.h"

#include <opencv2/core/mat.hpp>
#include <tesseract/publictypes.h>

#include <functional>
#include <string>
#include <vector>

namespace tesseract {
class TessBaseAPI;
}

namespace ocr {

// Images are refused outside these bounds before anything large is allocated: the engine
// accepts at most 32767 pixels per side, and the image libraries refuse buffers of 2 GiB.
constexpr int kMaxImageSide = 32767;
constexpr long long kMaxImagePixels = 100000000LL; // 100 megapixels
// Resolution normalisation needs room for its line-detection kernel (width / 15 >= 1).
constexpr int kMinNormaliseSide = 15;
// The engine refuses images narrower or lower than this.
constexpr int kMinEngineSide = 3;

// Width and height of the image in a file, read from its header where the format allows.
// False when the file is missing or its header cannot be read.
bool image_file_size(const char *path, int *width, int *height);

// True when every language of `lang` ("eng+deu") was loaded by the engine. The engine itself
// only fails when none loads, and would silently recognise without the missing ones.
bool all_languages_loaded(tesseract::TessBaseAPI &api, const char *lang);

// Why an image cannot be processed, or an empty string: the file is missing, empty or not a
// regular file (file_problem), or its size is outside the bounds above (image_size_problem;
// header_size_problem reads the size from the file's header where the format allows).
// image_file_problem checks both.
std::string file_problem(const char *path);
std::string image_size_problem(int width, int height, int minSide);
std::string header_size_problem(const char *path, int minSide);
std::string image_file_problem(const char *path, int minSide);

// Initialises an engine in engine mode `oem` (the default unless given), with no configuration
// and no variables, and checks that every requested language loaded; throws
// std::runtime_error("TessBaseAPI init failed.") otherwise.
void engine_init(tesseract::TessBaseAPI &api, const char *tessdataDir, const char *lang,
                 tesseract::OcrEngineMode oem = tesseract::OEM_DEFAULT);

// Makes image processing (OpenCV) run on the calling thread, for the whole process. Pages are
// read in parallel, one per worker and core; OpenCV's own helper threads would only compete
// with the other workers and spin between their tasks (about 0.15 s of processor time per page
// measured). Call once before the first page run.
void image_processing_on_calling_thread();

// Engines kept by each thread, one of each kind: loading a language model costs a good part of
// a page's time (about 0.1 s for English, 0.23 s for the orientation model), so the pages a
// worker reads one after another share one loaded engine.
enum class EngineKind { Page, Orientation };

// The calling thread's engine of `kind`, loaded with `lang` from `tessdataDir` in engine mode
// `oem` on first use and again whenever the folder, the languages or the mode differ from the
// last use; kept until the thread ends. Loading checks every language as engine_init() does and
// throws std::runtime_error("TessBaseAPI init failed.") leaving no engine behind. The lease
// clears the engine's image and results when it ends, so nothing of one page reaches the next;
// settings (page segmentation mode, variables) must be set by every use. One lease of a kind per
// thread at a time (a second one throws std::logic_error).
class EngineLease
{
public:
    EngineLease(EngineKind kind, const char *tessdataDir, const char *lang,
                tesseract::OcrEngineMode oem = tesseract::OEM_DEFAULT);
    ~EngineLease();
    EngineLease(const EngineLease &) = delete;
    EngineLease &operator=(const EngineLease &) = delete;

    tesseract::TessBaseAPI &api() { return *m_api; }
    // True when this lease loaded the engine (the first use, or a change of languages).
    bool loaded() const { return m_loaded; }

private:
    tesseract::TessBaseAPI *m_api = nullptr;
    bool *m_inUse = nullptr;
    bool m_loaded = false;
};

// Why the data file "<dir>/<code>.traineddata" of one language cannot be used, or an empty
// string: missing, unreadable, empty, or the engine cannot load it. Costs one engine start
// (a few hundred milliseconds and the model's memory).
std::string language_data_problem(const std::string &dir, const std::string &code);

// Limits OpenMP on the calling thread to one thread per parallel region, so that one engine
// run costs one core. Cheap and idempotent; the engine entry points call it themselves.
void engine_use_calling_thread_only();

// The new size for resolution normalisation of a W x H image whose text lines are T pixels
// high: the long side becomes about 30 / T times as long, clamped to 1024..6144. T = 0 keeps
// the size. `enlarge` tells whether the long side grows (Lanczos) or not (area resampling).
struct FixDpiSize
{
    int width = 0;
    int height = 0;
    bool enlarge = false;
};
FixDpiSize fixdpi_target_size(int width, int height, int textHeight);

// The height of the line blobs checkTextHeight measures for ordinary 10 to 12 point type at
// 300 ppi; a page's resolution is judged by its text against it.
constexpr int kTextHeightAt300Ppi = 42;
// The resolution (pixels per inch) at which measured text lines `textHeight` pixels high are
// ordinary body type; 0 when there is no measure. Clamped to 70..1200.
int text_ppi(int textHeight);

// The resolution in a JPEG file's header (pixels per inch), 0 when it has none or the file is
// not a JPEG.
int jpeg_file_ppi(const char *path);

// Writes an image; a JPEG (".jpg", ".jpeg") with the given quality and, when ppi > 0, that
// resolution in its header, so the engine does not have to guess it. False on failure.
bool write_image(const char *path, const cv::Mat &img, int jpegQuality, int ppi);

// Turning a page upright and straight, done by resolution normalisation before it measures the
// text height (a sideways or crooked page has no line-shaped blobs to measure).
// Page segmentation for whole pages and the text around tables: automatic, as the engine's
// command line does it. Table cells are read as one uniform block of text each (see
// tesseract_table.cpp for how that was chosen).
constexpr tesseract::PageSegMode kPagePsm = tesseract::PSM_AUTO;
constexpr tesseract::PageSegMode kCellPsm = tesseract::PSM_SINGLE_BLOCK;

struct UprightOptions
{
    // Turn a page that lies sideways or upside down by a quarter, half or three-quarter turn,
    // when the engine's orientation detection (osd.traineddata in tessdataDir) is confident.
    bool rotate = false;
    // Straighten text lines that slope by up to kMaxSkewDegrees.
    bool deskew = false;
    std::string tessdataDir;
    // The run's recognition languages ("eng+deu"). When every one is written in the Latin
    // alphabet and the page is both turned and straightened, a page whose text lines show it
    // upright by their shape (LineShapes) skips the orientation detection, which costs about a
    // tenth of the page's recognition.
    std::string languages;
};

struct UprightResult
{
    int rotation = 0;     // clockwise degrees the page was turned: 0, 90, 180 or 270
    float orientConf = 0; // the orientation detection's confidence (0 when it did not run)
    double skew = 0;      // clockwise degrees the page was turned to straighten it
    std::string note;     // why the orientation was left alone, if it was
    bool uprightByLines = false; // the lines' shape showed the page upright: no detection ran
    bool changed() const { return rotation != 0 || skew != 0; }
};

constexpr double kMaxSkewDegrees = 10.0;
// Orientation detections below this confidence (the margin of the best orientation over the
// next, from the engine's detection) leave the page as it is.
constexpr float kMinOrientConf = 3.0f;
// Orientation detection works on a copy whose long side is at most this many pixels.
constexpr int kOsdLongSide = 1750;

// The slope of the text lines of a grey page in clockwise degrees (lines falling to the right
// are positive), within +-kMaxSkewDegrees; 0 when there is no clear slope or it is too small
// to matter.
double estimate_skew(const cv::Mat &gray);

// The clockwise turn (0, 90, 180, 270) that makes a grey page upright, or 0 when the engine's
// orientation detection is unsure or not available (`note` then tells why). `conf` receives the
// detection's confidence.
int detect_upright_turn(const std::string &tessdataDir, const cv::Mat &gray, float *conf,
                        std::string *note);

// What the text lines lying across a grey page say of its orientation. In Latin script more
// letters rise above the small letters (capitals, digits, b d f h k l t, the dots of i and j)
// than hang below them (g j p q y): upright, the marks rising above a line's x-height outnumber
// those hanging below its baseline about three to one, and upside down the other way round.
// Lines running down the page (a page lying sideways) count nothing. Other scripts differ:
// Cyrillic hangs more below than it rises, so upside down it looks upright by this count.
struct LineShapes
{
    int up = 0;   // marks rising above their line's x-height
    int down = 0; // marks hanging below their line's baseline
    // Enough marks, clearly more of them rising: upright, for Latin script.
    bool upright() const { return up >= kMinUprightMarks && up >= 2 * down; }
    static constexpr int kMinUprightMarks = 40;
};
// `textHeight`, when given, receives checkTextHeight() of the same page, measured on the way.
LineShapes line_shapes(const cv::Mat &gray, int *textHeight = nullptr);

// Whether every language of an engine language string ("eng+deu"; "~code" pieces, which the
// engine does not load, left out) is written in the Latin alphabet (Fraktur not counted); false
// for an empty string.
bool latin_script_only(const std::string &languages);

// Whether any pixel of an 8-bit BGR image has channels further apart than the colour noise of
// a grey page stored in colour (a few levels); true for other multi-channel images.
bool has_colour(const cv::Mat &bgr);

// The image turned clockwise by a multiple of 90 degrees (exact, no resampling).
cv::Mat turn_image(const cv::Mat &img, int clockwiseDegrees);

// The image rotated counter-clockwise by `clockwiseSkew` degrees, which undoes a clockwise skew,
// on a canvas that holds all of it; uncovered corners are white.
cv::Mat deskew_image(const cv::Mat &img, double clockwiseSkew);

// The height of the text lines of an image whose lines may run across or down the page (a page
// lying sideways that was not turned upright): measured both ways, the direction in which the
// lines make the longer blobs counts. Twice the cost of checkTextHeight().
int text_height_either_way(const cv::Mat &img);

// Turns a page upright (when `upright.rotate`) and straightens it (when `upright.deskew`), as
// normalise_page() does: `img` is the page, grey or BGR, and `grey` its grey copy (the same
// matrix for a grey page); both are changed together. Returns the text height of the result
// (checkTextHeight(), or text_height_either_way() when the page may still lie sideways).
// `stepDone`, when given, is called after each step with its name ("orient", "skew",
// "height"; a step may come twice), to time them.
int set_upright(cv::Mat &img, cv::Mat &grey, const UprightOptions &upright, UprightResult *result,
                const std::function<void(const char *)> &stepDone = nullptr);

// A page made ready for the engine: turned upright and straight, its text lines about 30
// pixels high.
struct NormalisedPage
{
    cv::Mat image;        // BGR; grey (8 bits) when grey or black and white was asked for
                          // or the page has no colour
    int ppi = 0;          // the resolution its text stands for (text_ppi), 0 when unmeasured
    int sourceWidth = 0;  // the size of the picture as read
    int sourceHeight = 0;
    UprightResult upright;

    // "(oldW,oldH)->(newW,newH)"
    std::string sizeChange() const
    {
        return "(" + std::to_string(sourceWidth) + "," + std::to_string(sourceHeight) + ")->("
               + std::to_string(image.cols) + "," + std::to_string(image.rows) + ")";
    }
};

// Reads srcPath and normalises it in memory as tesseract_fixdpi() does (which writes the
// result to a file). False with `err` ("tesseract_transimg failed." and the reason) when the
// picture cannot be read or is out of bounds, or `turnedPath` cannot be written.
bool normalise_page(const char *srcPath, bool gray, bool binary, const UprightOptions &upright,
                    NormalisedPage *page, std::string *err, const char *turnedPath = nullptr);

} // namespace ocr

// Estimates the height of the text lines of a BGR or grey image: removes ruling lines, smears
// characters into line blobs and returns the median height of the line-shaped blobs (0 when
// there is none). Throws cv::Exception on bad input.
int checkTextHeight(const cv::Mat &img);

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
                      ocr::UprightResult *turned, const char *turnedPath = nullptr);

// Recognises one page image with the languages `lang` ("eng", "deu+fra", ...) whose data files
// are in tessdataDir, with automatic page segmentation. Returns one TesseractBlockResult per
// layout block in the engine's order (one without words when the page has no text), or an
// empty set on failure. The returned set owns its results.
TesseractResultSet tesseract_img2html(const char *tessdataDir, const char *lang,
                                      const char *imgPath, std::string *err);

// The same for a page normalised in memory: the engine reads the image without the round trip
// through a file (which costs an encoding and a decoding per page). Failures carry the same
// prefix as tesseract_img2html's.
TesseractResultSet tesseract_page2html(const char *tessdataDir, const char *lang,
                                       const ocr::NormalisedPage &page, std::string *err);

// Recognises what the engine has and appends one TesseractBlockResult per layout block found,
// in the engine's order (tesseract_block_words).
void tesseract_add_blocks(tesseract::TessBaseAPI &api, TesseractResultSet &results);

// Recognises what the engine currently has (image and rectangle) in its current
// page-segmentation mode and appends one word list per layout block the engine finds, in the
// engine's block order (columns one after another); each list is sorted into reading order.
// Blocks without words are left out. Never throws.
void tesseract_block_words(tesseract::TessBaseAPI &api,
                           std::vector<std::vector<TesseractWord>> &blocks);

// Recognises what the engine currently has (image and rectangle), appends every word to
// `words` and sorts the whole vector into reading order. Never throws.
void tesseract_words(tesseract::TessBaseAPI &api, std::vector<TesseractWord> &words);

// Reading order: words on different lines (vertical centres further apart than their mean
// height) by vertical centre, words on one line by horizontal centre. Not a strict weak
// ordering for a slanted line; sort only with tesseract_sort_words.
bool tesseract_word_before(const TesseractWord &a, const TesseractWord &b);

// Sorts words into reading order with a merge sort that stays in bounds and terminates
// whatever the comparison answers (std::sort would be undefined behaviour here).
void tesseract_sort_words(std::vector<TesseractWord> &words);

// printf-style formatting into a std::string.
std::string string_format(const char *fmt, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;
