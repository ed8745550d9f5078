#include "image_input.h"

#include "string_format.h"

#include <leptonica/allheaders.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <tiffio.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <sys/stat.h>
#include <vector>

#include <cerrno>
#include <cstring>

namespace ocr {

bool image_file_size(const char *path, int *width, int *height)
{
    struct stat st
    {
    };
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
    if (w > kMaxImageSide || h > kMaxImageSide || static_cast<long long>(w) * h > kMaxImagePixels)
        return {
            ErrorCode::ImageTooLarge,
            string_format(
                "image too large (%dx%d pixels; at most %d pixels per side and %lld megapixels)", w,
                h, kMaxImageSide, kMaxImagePixels / 1000000)};
    if (w < minSide || h < minSide)
        return {ErrorCode::ImageTooSmall,
                string_format("image too small (%dx%d pixels; at least %dx%d needed)", w, h,
                              minSide, minSide)};
    return {};
}

Problem file_problem(const char *path)
{
    struct stat st
    {
    };
    if (!path || ::stat(path, &st) != 0) {
        // A file that is there but out of reach (a folder on its path without the right to
        // look inside) is not a missing one.
        if (path && errno != ENOENT && errno != ENOTDIR)
            return {ErrorCode::NoReadRight, string_format("image file cannot be reached (%s): %s",
                                                          std::strerror(errno), path)};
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

namespace {

// The first page of a TIFF as 8-bit BGR, decoded by libtiff's RGBA reader, which reads every
// sample layout the format has (2 or 4 bits per sample, black or white as zero, palettes) as
// the format says to show it: as multi-page TIFFs are read when they are split, and as the
// window shows them. Empty when it cannot be read.
cv::Mat mat_from_tiff(const std::string &path)
{
    std::unique_ptr<TIFF, void (*)(TIFF *)> tif(TIFFOpen(path.c_str(), "r"), [](TIFF *t) {
        if (t)
            TIFFClose(t);
    });
    uint32_t w = 0, h = 0;
    if (!tif || !TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &w) ||
        !TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &h))
        return {};
    if (!image_size_problem(int(std::min<uint32_t>(w, INT32_MAX)),
                            int(std::min<uint32_t>(h, INT32_MAX)), 1)
             .empty())
        return {};
    cv::Mat rgba(int(h), int(w), CV_8UC4);
    if (!TIFFReadRGBAImageOriented(tif.get(), w, h, reinterpret_cast<uint32_t *>(rgba.data),
                                   ORIENTATION_TOPLEFT, 0))
        return {};
    cv::Mat bgr;
    cv::cvtColor(rgba, bgr, cv::COLOR_RGBA2BGR); // packed as R, G, B, A bytes
    return bgr;
}

// Whether the file is a TIFF whose samples OpenCV's reader refuses (it takes 1, 8, 10, 12, 14,
// 16, 32 and 64 bits).
bool tiff_opencv_refuses(const std::string &path)
{
    l_int32 format = 0, w = 0, h = 0, bps = 0, spp = 0, cmap = 0;
    if (pixReadHeader(path.c_str(), &format, &w, &h, &bps, &spp, &cmap) != 0)
        return false;
    const bool tiff = (format >= IFF_TIFF && format <= IFF_TIFF_ZIP) || format == IFF_TIFF_JPEG;
    return tiff && (bps == 2 || bps == 4);
}

} // namespace

cv::Mat read_image(const std::string &path)
{
    // Known beforehand by the header, so that OpenCV does not print its refusal of the file.
    if (tiff_opencv_refuses(path)) {
        cv::Mat img = mat_from_tiff(path);
        if (img.empty())
            throw Failure(ErrorCode::ImageUnreadable, "cannot read image: " + path);
        return img;
    }
    cv::Mat img;
    try {
        img = cv::imread(path, cv::IMREAD_COLOR);
    } catch (const cv::Exception &e) {
        // The decoder checks the declared size before it allocates, with an assertion.
        if (e.func == "validateInputImageSize")
            throw Failure(ErrorCode::ImageTooLarge,
                          string_format("image too large (its header declares more pixels than can "
                                        "be read; at most %d pixels per "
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
    else if (format == IFF_TIFF || format == IFF_TIFF_G4 || format == IFF_TIFF_G3 ||
             format == IFF_TIFF_LZW || format == IFF_TIFF_ZIP || format == IFF_TIFF_PACKBITS ||
             format == IFF_TIFF_RLE || format == IFF_TIFF_JPEG)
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

namespace {

// OpenCV's JPEG of `img`, with `ppi` in its JFIF header when > 0.
bool encode_jpeg(const cv::Mat &img, int quality, bool optimise, int ppi, std::vector<uchar> *buf)
{
    std::vector<int> params{cv::IMWRITE_JPEG_QUALITY, quality};
    if (optimise)
        params.insert(params.end(), {cv::IMWRITE_JPEG_OPTIMIZE, 1});
    if (!cv::imencode(".jpg", img, *buf, params))
        return false;
    // The encoder writes a JFIF header without a resolution (unit 0, density 1:1). The engine
    // takes such a page for 70 ppi until it has found the text lines, and at that resolution
    // its ruling-line removal misses table borders, which then swallow the table's text.
    // Bytes 13..17 of the header are the unit (1: per inch) and the two densities.
    static const uchar jfif[] = {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0};
    if (ppi > 0 && buf->size() > 18 && std::equal(jfif, jfif + sizeof jfif, buf->begin())) {
        (*buf)[13] = 1;
        (*buf)[14] = (*buf)[16] = static_cast<uchar>(ppi >> 8);
        (*buf)[15] = (*buf)[17] = static_cast<uchar>(ppi & 0xFF);
    }
    return true;
}

bool write_bytes(const char *path, const std::vector<uchar> &buf)
{
    FILE *f = std::fopen(path, "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(buf.data(), 1, buf.size(), f) == buf.size();
    return std::fclose(f) == 0 && ok;
}

} // namespace

int jpeg_file_quality(const char *path)
{
    // The IJG encoder scales the example luminance table of the JPEG standard (ITU-T T.81,
    // table K.1) by 5000 / q percent below quality 50 and by 200 - 2q percent above, each entry
    // rounded and bounded to 1..255 (to 1..32767 for 16-bit tables). The estimate is the quality
    // whose table lies nearest the file's (least sum of absolute differences); for files from
    // other encoders it is the IJG quality of about the same coarseness.
    static const int k1[64] = {16,  11,  10,  16,  24, 40, 51,  61,  12,  12,  14,  19,  26,
                               58,  60,  55,  14,  13, 16, 24,  40,  57,  69,  56,  14,  17,
                               22,  29,  51,  87,  80, 62, 18,  22,  37,  56,  68,  109, 103,
                               77,  24,  35,  55,  64, 81, 104, 113, 92,  49,  64,  78,  87,
                               103, 121, 120, 101, 72, 92, 95,  98,  112, 100, 103, 99};
    // Tables are stored in zigzag order.
    static const int zigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                   12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                   35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                   58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};
    FILE *f = path ? std::fopen(path, "rb") : nullptr;
    if (!f)
        return 0;
    std::vector<uchar> data(64 * 1024);
    data.resize(std::fread(data.data(), 1, data.size(), f)); // the tables come before the scan
    std::fclose(f);
    if (data.size() < 4 || data[0] != 0xFF || data[1] != 0xD8)
        return 0;
    int table[64];
    bool found = false;
    for (size_t i = 2; !found && i + 4 <= data.size();) {
        if (data[i] != 0xFF)
            return 0;
        const int marker = data[i + 1];
        if (marker == 0xFF) { // fill byte
            ++i;
            continue;
        }
        const size_t length = size_t(data[i + 2]) << 8 | data[i + 3];
        if (marker == 0xDA || length < 2 || i + 2 + length > data.size())
            break; // the scan starts, or a segment runs past what was read
        if (marker == 0xDB) {
            for (size_t j = i + 4; j < i + 2 + length;) {
                const int precision = data[j] >> 4, id = data[j] & 15;
                const size_t bytes = precision ? 128 : 64;
                if (j + 1 + bytes > i + 2 + length)
                    break;
                if (id == 0) {
                    for (int k = 0; k < 64; ++k)
                        table[k] = precision ? (data[j + 1 + 2 * k] << 8 | data[j + 2 + 2 * k])
                                             : data[j + 1 + k];
                    found = true;
                    break;
                }
                j += 1 + bytes;
            }
        }
        i += 2 + length;
    }
    if (!found)
        return 0;
    int best = 0;
    long bestError = -1;
    for (int q = 1; q <= 100; ++q) {
        const long scale = q < 50 ? 5000 / q : 200 - 2 * q;
        long error = 0;
        for (int k = 0; k < 64; ++k) {
            const long want = std::min(32767L, std::max(1L, (k1[zigzag[k]] * scale + 50) / 100));
            error += std::abs(want - table[k]);
        }
        if (bestError < 0 || error < bestError) {
            bestError = error;
            best = q;
        }
    }
    return best;
}

bool write_jpeg_like(const char *path, const cv::Mat &img, const char *sourcePath, int ppi,
                     int *quality)
{
    struct stat st
    {
    };
    const long sourceBytes = sourcePath && ::stat(sourcePath, &st) == 0 ? long(st.st_size) : 0;
    const int estimated = jpeg_file_quality(sourcePath);
    const int start = estimated > 0 ? std::min(95, estimated) : 95;
    std::vector<uchar> buf;
    // What the source costs: its file, or, when less, its own pixels encoded as they will be
    // (most files are written with the standard's example Huffman tables, which cost about a
    // tenth more than optimised ones; the PDF export stores such a file with optimised ones).
    long target = sourceBytes;
    if (estimated > 0) {
        const cv::Mat source =
            cv::imread(sourcePath, img.channels() == 1 ? cv::IMREAD_GRAYSCALE : cv::IMREAD_COLOR);
        if (!source.empty() && encode_jpeg(source, start, true, 0, &buf) &&
            (target <= 0 || long(buf.size()) < target))
            target = long(buf.size());
    }
    int q = start;
    if (!encode_jpeg(img, q, true, ppi, &buf))
        return false;
    // A picture re-encoded costs more than the one it came from at the same quality (its
    // blocks no longer line up with the source's, whose losses are now content): coarser steps
    // until it costs no more, but never more than 10 below the source's quality, where losses
    // around letters start to show.
    while (estimated > 0 && target > 0 && long(buf.size()) > target &&
           q > std::max(1, start - 10)) {
        q = std::max(std::max(1, start - 10), q - 3);
        if (!encode_jpeg(img, q, true, ppi, &buf))
            return false;
    }
    if (quality)
        *quality = q;
    return write_bytes(path, buf);
}

bool write_image(const char *path, const cv::Mat &img, int jpegQuality, int ppi)
{
    const std::string p = path ? path : "";
    const size_t dot = p.rfind('.');
    std::string ext = dot == std::string::npos ? std::string() : p.substr(dot);
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (ext == ".png" && img.depth() == CV_8U &&
        (ppi > 0 || (img.channels() == 1 && is_bilevel(img)))) {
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
    return encode_jpeg(img, jpegQuality, false, ppi, &buf) && write_bytes(p.c_str(), buf);
}

void fail_if(const Problem &problem)
{
    if (!problem.empty())
        throw Failure(problem.code, problem.text);
}

} // namespace ocr
