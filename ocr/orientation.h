#pragma once

// Turning a page upright and straight before it is measured and read.

#include "text_metrics.h"

#include <opencv2/core/mat.hpp>

#include <functional>
#include <string>

namespace ocr {

struct UprightOptions
{
    // Turn a page that lies sideways or upside down by a quarter, half or three-quarter turn,
    // when reading a few of its lines with the run's languages tells clearly which way is up
    // (read_upright_turn); the engine's orientation detection (osd.traineddata in tessdataDir)
    // decides only where those languages cannot be loaded.
    bool rotate = false;
    // Straighten text lines that slope by up to kMaxSkewDegrees.
    bool deskew = false;
    std::string tessdataDir;
    // The run's recognition languages ("eng+deu"). When every one is written in the Latin
    // alphabet and the page is both turned and straightened, a page whose text lines show it
    // upright by their shape (LineShapes) is not read for its orientation.
    std::string languages;
};

struct UprightResult
{
    int rotation = 0;     // clockwise degrees the page was turned: 0, 90, 180 or 270
    float orientConf = 0; // the orientation's confidence (read_upright_turn; 0 when not asked)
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
// detection's confidence. Used where read_upright_turn cannot load the run's languages.
int detect_upright_turn(const std::string &tessdataDir, const cv::Mat &gray, float *conf,
                        std::string *note);

// The clockwise turn (0, 90, 180 or 270) that makes a grey page upright, told by reading a few
// of its text lines (characters `charHeight` high) with the page engine of the run's languages:
// as they lie (`across`, found by line_blobs on `grey`; the best line alone first, the others
// when it does not read clearly enough by itself), and when that reads poorly, upside
// down and turned a quarter either way. Text read the wrong way round is read with far less
// confidence. 0 when unsure (`note` says why); `conf` gets the reading confidence of the lines as
// they lie when that was enough, else how much better the chosen way read.
int read_upright_turn(const UprightOptions &upright, const cv::Mat &grey, const LineBlobs &across,
                      int charHeight, float *conf, std::string *note);

// Lines the engine reads with at least this confidence are taken to lie the right way up.
// Of the lines read as they lie and upside down, one way reads clearly as text when it reads with
// the first confidence and by the second better than the other. Otherwise all four ways are
// read: the page is turned the way that reads best when that reads kTurnReadingMargin better
// than as it lies, half that better than the next best way, and with kTurnedReadingConf.
constexpr double kUprightReadingConf = 70;
constexpr double kClearReadingConf = 55;
constexpr double kClearReadingMargin = 20;
constexpr double kTurnReadingMargin = 10;
constexpr double kTurnedReadingConf = 40;

// Whether every language of an engine language string ("eng+deu"; "~code" pieces, which the
// engine does not load, left out) is written in the Latin alphabet (Fraktur not counted); false
// for an empty string.
bool latin_script_only(const std::string &languages);

// The image turned clockwise by a multiple of 90 degrees (exact, no resampling).
cv::Mat turn_image(const cv::Mat &img, int clockwiseDegrees);

// The image rotated counter-clockwise by `clockwiseSkew` degrees, which undoes a clockwise skew,
// on a canvas that holds all of it; uncovered corners are white.
cv::Mat deskew_image(const cv::Mat &img, double clockwiseSkew);

// Turns a page upright (when `upright.rotate`) and straightens it (when `upright.deskew`), as
// normalise_page() does: `img` is the page, grey or BGR, and `grey` its grey copy (the same
// matrix for a grey page); both are changed together. `stepDone`, when given, is called after
// each step with its name ("orient", "skew", "lines"; a step may come twice), to time them.
// `charHeight` is the page's character height when known (character_height; 0: measured here
// when needed).
void set_upright(cv::Mat &img, cv::Mat &grey, const UprightOptions &upright, UprightResult *result,
                 const std::function<void(const char *)> &stepDone = nullptr, int charHeight = 0);

} // namespace ocr
