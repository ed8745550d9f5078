#pragma once

// How large the text of a page is: the height of its text lines, measured on the picture, and
// the size the page is scaled to for recognition.

#include <opencv2/core/mat.hpp>

#include <vector>

namespace ocr {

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

// The line blobs of a grey page: characters smeared along the lines into one blob per line.
struct LineBlobs
{
    int height = 0;              // median height, weighted by length; 0 when there is none
    long long totalWidth = 0;    // summed length of the line-shaped blobs
    std::vector<cv::Rect> lines; // the line-shaped blobs
    LineShapes shapes;           // counted only when asked for
};
// Ruling lines (longer than a fifteenth of the page width) are removed first so that table
// borders do not pass for text. With `countShapes`, the marks rising above and hanging below the
// lines are counted as well.
LineBlobs line_blobs(const cv::Mat &gray, bool countShapes = false);

// The image itself when it has one channel, else its grey copy (BGR or BGRA).
cv::Mat grey_of(const cv::Mat &img);

// `textHeight`, when given, receives checkTextHeight() of the same page, measured on the way.
LineShapes line_shapes(const cv::Mat &gray, int *textHeight = nullptr);

// The height of the text lines of an image whose lines may run across or down the page (a page
// lying sideways that was not turned upright): measured both ways, the direction in which the
// lines make the longer blobs counts. Twice the cost of checkTextHeight().
int text_height_either_way(const cv::Mat &img);

// The height of the characters of a page, in pixels: the median height of the pieces of ink
// shaped like letters and digits, found with a threshold that follows the local background (so
// shading and dark borders around a photographed page do not count) and without the long
// strokes of rules and frames. Lines need not be straight, and a page lying sideways measures
// about the same. A page mostly dark is measured on its light letters when they make more
// such pieces than its dark ones (a negative, white letters on a coloured ground). 0 when too
// few such pieces are found to tell (a picture, a blank page). Throws cv::Exception on bad input.
int character_height(const cv::Mat &grey);

// Whether a grey page whose characters are `charHeight` pixels high (character_height) has dark
// ground that may carry light letters: a solid dark area at least a character high and three
// wide, filled for at least kMinDarkAreaFill of its box once strokes up to a quarter of a
// character thick are taken away (so black letters, rules and stamps do not count, and a band
// with white letters in it still does). A dark picture counts as well. True when `charHeight`
// is 0 (nothing to judge by).
bool may_hold_light_text(const cv::Mat &grey, int charHeight);
constexpr double kMinDarkAreaFill = 0.35;

} // namespace ocr

// Estimates the height of the text lines of a BGR or grey image: removes ruling lines, smears
// characters into line blobs and returns the median height of the line-shaped blobs (0 when
// there is none). Throws cv::Exception on bad input.
int checkTextHeight(const cv::Mat &img);
