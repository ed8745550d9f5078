#pragma once

// Turning a page upright and straight before it is measured and read.

#include <opencv2/core/mat.hpp>

#include <functional>
#include <string>

namespace ocr {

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
// matrix for a grey page); both are changed together. Returns the text height of the result
// (checkTextHeight(), or text_height_either_way() when the page may still lie sideways).
// `stepDone`, when given, is called after each step with its name ("orient", "skew",
// "height"; a step may come twice), to time them.
int set_upright(cv::Mat &img, cv::Mat &grey, const UprightOptions &upright, UprightResult *result,
                const std::function<void(const char *)> &stepDone = nullptr);

} // namespace ocr
