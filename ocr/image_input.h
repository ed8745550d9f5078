#pragma once

// Page pictures in and out: checks made before anything large is allocated, the copy the engine
// reads, and image files written with their resolution.

#include "pix_guard.h"
#include "platform/error_code.h"

#include <opencv2/core/mat.hpp>

#include <stdexcept>
#include <string>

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

// Why an input cannot be processed, and what kind of failure that is; an empty text: none.
struct Problem
{
    platform::ErrorCode code = platform::ErrorCode::None;
    std::string text;

    bool empty() const { return text.empty(); }
};

// A failure of a known kind, thrown by the processing functions; their callers report
// code() beside the text.
using Failure = platform::Failure;

// The kind of failure an exception caught by a processing function stands for: a Failure's
// own, else `otherwise`.
platform::ErrorCode failure_code(const std::exception &e, platform::ErrorCode otherwise);

// Why an image cannot be processed, or an empty problem: the file is missing (FileGone), out
// of reach (NoReadRight), empty or not a regular file (ImageUnreadable) (file_problem), or its
// size is outside the bounds above (ImageTooSmall, ImageTooLarge) (image_size_problem;
// header_size_problem reads the size from the file's header where the format allows).
// image_file_problem checks both.
Problem file_problem(const char *path);
Problem image_size_problem(int width, int height, int minSide);
Problem header_size_problem(const char *path, int minSide);
Problem image_file_problem(const char *path, int minSide);

// The picture in a file as 8-bit BGR (cv::imread with IMREAD_COLOR; libtiff's reader for TIFFs of
// 2 or 4 bits per sample, which OpenCV refuses). Throws Failure
// (ImageUnreadable, ImageTooLarge) with a message for the user when it cannot be read: a picture
// whose header declares more pixels than the decoder allows (formats whose header is not read
// beforehand, such as BMP) is "image too large", not the decoder's internal assertion.
cv::Mat read_image(const std::string &path);

// Throws Failure(problem.code, problem.text) when `problem` is not empty.
void fail_if(const Problem &problem);

// Whether any pixel of an 8-bit BGR image has channels further apart than the colour noise of
// a grey page stored in colour (a few levels); true for other multi-channel images.
bool has_colour(const cv::Mat &bgr);

// A copy of an 8-bit grey or BGR image for the engine (8 or 32 bits per pixel) with the
// resolution `ppi` when it is positive; null for any other image or when memory runs out.
PixPtr pix_from_mat(const cv::Mat &img, int ppi);

// The resolution in a JPEG file's header (pixels per inch), 0 when it has none or the file is
// not a JPEG.
int jpeg_file_ppi(const char *path);

// The resolution an image file states (pixels per inch, vertical), 0 when it states none or
// its format (JPEG, PNG and TIFF are read) is not known.
int image_file_ppi(const char *path);

// Whether every pixel of an 8-bit one-channel image is black (0) or white (255).
bool is_bilevel(const cv::Mat &grey);

// Writes an image; a JPEG (".jpg", ".jpeg") with the given quality and, when ppi > 0, that
// resolution in its header, so the engine does not have to guess it. A PNG with ppi > 0 states
// it too, and a bilevel one (is_bilevel) is written with one bit per pixel. False on failure.
bool write_image(const char *path, const cv::Mat &img, int jpegQuality, int ppi);

// The quality (1 to 100, on the scale of the IJG encoder and of OpenCV) a JPEG file was saved
// with, estimated from its luminance quantisation table; 0 when the file is no JPEG or has none.
int jpeg_file_quality(const char *path);

// Writes `img`, a picture made from the JPEG file `sourcePath` (turned or straightened), as a JPEG
// that costs about what its source costs: at the source's estimated quality (at most 95), and,
// where that comes out larger than the source (its file, or its pixels encoded the same way when
// that is less), at lower qualities down to 10 below it, until it no longer does. Huffman tables
// optimised, `ppi` stated as write_image does. `quality` (optional) gets the quality used. False
// on failure.
bool write_jpeg_like(const char *path, const cv::Mat &img, const char *sourcePath, int ppi,
                     int *quality = nullptr);

} // namespace ocr
