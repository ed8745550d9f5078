#include "image_input.h"

#include "string_format.h"

#include <leptonica/allheaders.h>
#include <opencv2/imgcodecs.hpp>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <stdexcept>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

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

using platform::ErrorCode;

ErrorCode failure_code(const std::exception &e, ErrorCode otherwise)
{
    const auto *failure = dynamic_cast<const Failure *>(&e);
    return failure ? failure->code() : otherwise;
}

Problem image_size_problem(int w, int h, int minSide)
{
    if (w <= 0 || h <= 0)
        return {ErrorCode::ImageTooSmall, string_format("image has no pixels (%dx%d)", w, h)};
    if (w > kMaxImageSide || h > kMaxImageSide
        || static_cast<long long>(w) * h > kMaxImagePixels)
        return {ErrorCode::ImageTooLarge,
                string_format("image too large (%dx%d pixels; at most %d pixels per side and %lld megapixels)",
                              w, h, kMaxImageSide, kMaxImagePixels / 1000000)};
    if (w < minSide || h < minSide)
        return {ErrorCode::ImageTooSmall,
                string_format("image too small (%dx%d pixels; at least %dx%d needed)", w, h, minSide,
                              minSide)};
    return {};
}

Problem file_problem(const char *path)
{
    struct stat st {};
    if (!path || ::stat(path, &st) != 0) {
        // A file that is there but out of reach (a folder on its path without the right to
        // look inside) is not a missing one.
        if (path && errno != ENOENT && errno != ENOTDIR)
            return {ErrorCode::NoReadRight,
                    string_format("image file cannot be reached (%s): %s", std::strerror(errno), path)};
        return {ErrorCode::FileGone, string_format("image file not found: %s", path ? path : "")};
    }
    if (!S_ISREG(st.st_mode))
        return {ErrorCode::ImageUnreadable, string_format("not an image file: %s", path)};
    if (st.st_size == 0)
        return {ErrorCode::ImageUnreadable, string_format("image file is empty: %s", path)};
    return {};
}

// Formats whose header the image library cannot read are left to the decoder, whose own limit
// still bounds the allocation, and are checked once decoded.
Problem header_size_problem(const char *path, int minSide)
{
    int w = 0, h = 0;
    if (image_file_size(path, &w, &h))
        return image_size_problem(w, h, minSide);
    return {};
}

Problem image_file_problem(const char *path, int minSide)
{
    const Problem problem = file_problem(path);
    return problem.empty() ? header_size_problem(path, minSide) : problem;
}

cv::Mat read_image(const std::string &path)
{
    cv::Mat img;
    try {
        img = cv::imread(path, cv::IMREAD_COLOR);
    } catch (const cv::Exception &e) {
        // The decoder checks the declared size before it allocates, with an assertion.
        if (e.func == "validateInputImageSize")
            throw Failure(ErrorCode::ImageTooLarge, string_format(
                "image too large (its header declares more pixels than can be read; at most %d pixels per "
                "side and %lld megapixels): %s",
                kMaxImageSide, kMaxImagePixels / 1000000, path.c_str()));
        throw Failure(ErrorCode::ImageUnreadable, "cannot read image: " + path);
    }
    if (img.empty())
        throw Failure(ErrorCode::ImageUnreadable, "cannot read image: " + path);
    return img;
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

int image_file_ppi(const char *path)
{
    if (!path)
        return 0;
    l_int32 format = IFF_UNKNOWN;
    if (findFileFormat(path, &format) != 0)
        return 0;
    FILE *f = std::fopen(path, "rb");
    if (!f)
        return 0;
    l_int32 x = 0, y = 0;
    bool ok = false;
    if (format == IFF_JFIF_JPEG)
        ok = fgetJpegResolution(f, &x, &y) == 0;
    else if (format == IFF_PNG)
        ok = fgetPngResolution(f, &x, &y) == 0;
    else if (format == IFF_TIFF || format == IFF_TIFF_G4 || format == IFF_TIFF_G3 || format == IFF_TIFF_LZW
             || format == IFF_TIFF_ZIP || format == IFF_TIFF_PACKBITS || format == IFF_TIFF_RLE
             || format == IFF_TIFF_JPEG)
        ok = getTiffResolution(f, &x, &y) == 0;
    std::fclose(f);
    return ok && y > 0 ? y : (ok && x > 0 ? x : 0);
}

bool is_bilevel(const cv::Mat &grey)
{
    if (grey.empty() || grey.channels() != 1 || grey.depth() != CV_8U)
        return false;
    for (int y = 0; y < grey.rows; ++y) {
        const uchar *row = grey.ptr<uchar>(y);
        for (int x = 0; x < grey.cols; ++x)
            if (row[x] != 0 && row[x] != 255)
                return false;
    }
    return true;
}

bool write_image(const char *path, const cv::Mat &img, int jpegQuality, int ppi)
{
    const std::string p = path ? path : "";
    const size_t dot = p.rfind('.');
    std::string ext = dot == std::string::npos ? std::string() : p.substr(dot);
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (ext == ".png" && img.depth() == CV_8U && (ppi > 0 || (img.channels() == 1 && is_bilevel(img)))) {
        PixPtr pix = pix_from_mat(img, ppi);
        if (pix && img.channels() == 1 && is_bilevel(img))
            pix.reset(pixConvertTo1(pix.get(), 128));
        if (!pix)
            return false;
        if (ppi > 0)
            pixSetResolution(pix.get(), ppi, ppi);
        return pixWritePng(p.c_str(), pix.get(), 0.0f) == 0;
    }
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

void fail_if(const Problem &problem)
{
    if (!problem.empty())
        throw Failure(problem.code, problem.text);
}


} // namespace ocr
