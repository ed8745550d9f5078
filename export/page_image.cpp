#include "page_image.h"

#include "document/ExportPage.h"
#include "ocr/image_input.h"

#include <QFile>
#include <QImageReader>
#include <QUrl>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

namespace exportutil {

QImage readPageImage(const QString &path)
{
    QImageReader reader(path);
    reader.setAutoTransform(false); // boxes refer to the stored pixels
    QImage img = reader.read();
    if (!img.isNull())
        return img;
    try {
        const cv::Mat m = cv::imread(QFile::encodeName(path).toStdString(), cv::IMREAD_UNCHANGED);
        if (m.empty() || m.depth() != CV_8U)
            return {};
        cv::Mat rgb;
        switch (m.channels()) {
        case 1:
            return QImage(m.data, m.cols, m.rows, int(m.step), QImage::Format_Grayscale8).copy();
        case 3:
            cv::cvtColor(m, rgb, cv::COLOR_BGR2RGB);
            return QImage(rgb.data, rgb.cols, rgb.rows, int(rgb.step), QImage::Format_RGB888)
                .copy();
        case 4:
            cv::cvtColor(m, rgb, cv::COLOR_BGRA2RGBA);
            return QImage(rgb.data, rgb.cols, rgb.rows, int(rgb.step), QImage::Format_RGBA8888)
                .copy();
        default:
            return {};
        }
    } catch (const cv::Exception &) {
        return {};
    }
}

QSize pageImageSize(const QString &path)
{
    const QSize size = QImageReader(path).size();
    if (size.isValid())
        return size;
    int w = 0, h = 0;
    if (ocr::image_file_size(QFile::encodeName(path).constData(), &w, &h) && w > 0 && h > 0)
        return QSize(w, h);
    return {};
}

QImageIOHandler::Transformations shownTransformation(const QString &path)
{
    QImageReader reader(path);
    if (reader.format() != "jpeg")
        return QImageIOHandler::TransformationNone;
    return reader.transformation();
}

QSize shownImageSize(const QString &path)
{
    const QSize size = pageImageSize(path);
    return shownTransformation(path) & QImageIOHandler::TransformationRotate90 ? size.transposed()
                                                                               : size;
}

QRectF straightenedScanArea(const QSize &shown, const QSize &scan)
{
    constexpr double kMaxTurn = 15 * M_PI / 180; // straightening never turns further
    if (!shown.isValid() || !scan.isValid() || scan.isEmpty())
        return {};
    // A page turned a quarter and then straightened has the scan's sides the other way round.
    for (const QSize &page : {scan, scan.transposed()}) {
        const double w = page.width(), h = page.height();
        if (shown.width() < w || shown.height() < h || shown == page)
            continue;
        // The turn whose widened height is the copy's: w sin t + h cos t grows with t while
        // tan t < w / h, which holds for every turn straightening makes.
        const double want = shown.height() - 0.5; // the copy's sides are rounded up
        double lo = 0, hi = std::min(kMaxTurn, std::atan2(w, h));
        if (w * std::sin(hi) + h * std::cos(hi) < want)
            continue;
        for (int i = 0; i < 50; ++i) {
            const double t = (lo + hi) / 2;
            (w * std::sin(t) + h * std::cos(t) < want ? lo : hi) = t;
        }
        const double t = (lo + hi) / 2;
        // The same turn must give the copy's width too.
        if (std::abs(w * std::cos(t) + h * std::sin(t) - shown.width()) > 2)
            continue;
        return QRectF((shown.width() - w) / 2, (shown.height() - h) / 2, w, h);
    }
    return {};
}

int pageResolution(const ExportPage &page, const QString &shownPath, bool *assumed)
{
    const QString candidates[] = {shownPath, QUrl(page.src(), QUrl::TolerantMode).toLocalFile(),
                                  QUrl(page.orgSrc(), QUrl::TolerantMode).toLocalFile()};
    for (const QString &path : candidates) {
        if (path.isEmpty())
            continue;
        // A screen's 72 dpi (or less) is what a file without a real resolution often states.
        const int ppi = ocr::image_file_ppi(QFile::encodeName(path).constData());
        if (ppi > 72) {
            if (assumed)
                *assumed = false;
            return ppi;
        }
    }
    if (assumed)
        *assumed = true;
    return kAssumedPpi;
}

namespace {

// libjpeg reports errors by calling error_exit, which must not return: it jumps back to where
// the work started.
struct JpegError
{
    jpeg_error_mgr mgr;
    std::jmp_buf back;
};

void jumpBack(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<JpegError *>(info->err)->back, 1);
}

// Messages are not printed; warnings (level -1) are counted, as the library's own reporter does.
void quiet(j_common_ptr info, int level)
{
    if (level < 0)
        ++info->err->num_warnings;
}

// The work of optimisedJpeg between setjmp and the clean-up, in C types only: longjmp skips
// destructors. `out` and `outSize` get a buffer the caller frees with std::free.
bool transcode(const unsigned char *in, unsigned long inSize, unsigned char **out,
               unsigned long *outSize)
{
    jpeg_decompress_struct src{};
    jpeg_compress_struct dst{};
    JpegError err{}; // for both: the encoder adds no warnings of its own
    src.err = dst.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = jumpBack;
    err.mgr.emit_message = quiet;
    jpeg_create_decompress(&src);
    jpeg_create_compress(&dst);
    if (setjmp(err.back)) {
        jpeg_destroy_compress(&dst);
        jpeg_destroy_decompress(&src);
        return false;
    }
    jpeg_mem_src(&src, in, inSize);
    jpeg_read_header(&src, TRUE);
    jvirt_barray_ptr *coefficients = jpeg_read_coefficients(&src);
    jpeg_copy_critical_parameters(&src, &dst);
    dst.optimize_coding = TRUE;
    jpeg_mem_dest(&dst, out, outSize);
    jpeg_write_coefficients(&dst, coefficients);
    jpeg_finish_compress(&dst);
    jpeg_finish_decompress(&src);
    jpeg_destroy_compress(&dst);
    jpeg_destroy_decompress(&src);
    // A file that ends early decodes with grey blocks after a warning: not the same picture.
    return err.mgr.num_warnings == 0;
}

} // namespace

QByteArray optimisedJpeg(const QByteArray &jpeg)
{
    unsigned char *out = nullptr;
    unsigned long outSize = 0;
    const bool ok = transcode(reinterpret_cast<const unsigned char *>(jpeg.constData()),
                              static_cast<unsigned long>(jpeg.size()), &out, &outSize);
    QByteArray result;
    if (ok && out && outSize > 0)
        result = QByteArray(reinterpret_cast<const char *>(out), int(outSize));
    std::free(out);
    return result;
}

} // namespace exportutil
