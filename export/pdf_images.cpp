// The searchable PDF's page pictures: read, turned as shown, written losslessly where they can be.
#include "pdf_parts.h"

#include "document/ExportPage.h"
#include "ocr/tesseract_ocr.h"
#include "page_image.h"

#include <QBuffer>
#include <QFile>
#include <QImageWriter>
#include <QPainter>

#include <opencv2/imgcodecs.hpp>
#include <qpdf/Buffer.hh>

namespace pdfexport {

// Maps to the picture as shown, whose sides are swapped after a quarter turn. In a picture stored
// 100 by 50, the point (10, 20) goes to (30, 10) with Rotate90 and to (20, 90) with Rotate270.
QPointF shownPoint(const QPointF &p, const QSize &size, QImageIOHandler::Transformations t)
{
    const double w = size.width(), h = size.height();
    // Rotate270 is the mirror, flip and Rotate90 flags together; the steps below would come to the
    // same point. It is compared whole, since its single bits also occur in the other values.
    if (t == QImageIOHandler::TransformationRotate270)
        return QPointF(p.y(), w - p.x());
    const double x = (t & QImageIOHandler::TransformationMirror) ? w - p.x() : p.x();
    const double y = (t & QImageIOHandler::TransformationFlip) ? h - p.y() : p.y();
    if (t & QImageIOHandler::TransformationRotate90)
        return QPointF(h - y, x);
    return QPointF(x, y);
}

void deflateJpegs(QPDF &pdf)
{
    for (QPDFObjectHandle &o : pdf.getAllObjects()) {
        if (!o.isStream())
            continue;
        QPDFObjectHandle dict = o.getDict();
        QPDFObjectHandle filter = dict.getKey("/Filter");
        // A list of one filter means the same as its bare name. Longer lists fail the test below,
        // so a picture deflated here once is not deflated again.
        if (filter.isArray() && filter.getArrayNItems() == 1)
            filter = filter.getArrayItem(0);
        if (!dict.getKey("/Subtype").isNameAndEquals("/Image") ||
            !filter.isNameAndEquals("/DCTDecode"))
            continue;
        const std::shared_ptr<Buffer> raw = o.getRawStreamData();
        // The array only refers to the bytes of `raw`, which has to stay alive as long as `jpeg`
        // is read.
        const QByteArray jpeg = QByteArray::fromRawData(
            reinterpret_cast<const char *>(raw->getBuffer()), int(raw->getSize()));
        const QByteArray deflated = qCompress(jpeg, 9).mid(4); // without Qt's length prefix
        // A JPEG of 100000 bytes has to come down to 97000 or less; otherwise the stream stays as
        // it was.
        if (deflated.size() > jpeg.size() * 0.97)
            continue;
        // Readers undo filters in the order listed: first the deflating, then the JPEG coding.
        QPDFObjectHandle filters = QPDFObjectHandle::newArray();
        filters.appendItem(QPDFObjectHandle::newName("/FlateDecode"));
        filters.appendItem(QPDFObjectHandle::newName("/DCTDecode"));
        o.replaceStreamData(deflated.toStdString(), filters, QPDFObjectHandle::newNull());
    }
}

} // namespace pdfexport

// Reads one byte per pixel, so `gray` must be in an 8-bit grey format. A single pixel of 254 is
// enough to answer false.
bool PdfExportHandler::isBilevel(const QImage &gray)
{
    for (int y = 0; y < gray.height(); ++y) {
        const uchar *row = gray.constScanLine(y);
        for (int x = 0; x < gray.width(); ++x)
            if (row[x] != 0 && row[x] != 255)
                return false;
    }
    return true;
}

// The factor that takes lengths in the recognised picture to pixels of the image, found by working
// out again the size the recognition scaled to. An image 2000 wide that was recognised at 2500
// gives 0.8. Whatever cannot be worked out counts as unscaled, 1.0.
double PdfExportHandler::recognisedToImage(const QString &imagePath, const QSize &imageSize)
{
    try {
        const cv::Mat img =
            cv::imread(QFile::encodeName(imagePath).toStdString(), cv::IMREAD_COLOR);
        // OpenCV may decode the file to other dimensions than the caller's, for instance by
        // applying an EXIF turn; a factor from those would not fit `imageSize`.
        if (img.empty() || img.cols != imageSize.width() || img.rows != imageSize.height())
            return 1.0;
        const int t = checkTextHeight(img);
        if (t == 0)
            return 1.0; // the recognition kept the size
        const ocr::FixDpiSize size = ocr::fixdpi_target_size(img.cols, img.rows, t);
        return size.width > 0 ? double(img.cols) / size.width : 1.0;
    } catch (const std::exception &) {
        return 1.0;
    }
}

// Prefers the size recorded with the page, which spares decoding the file: 1000 pixels wide
// against 2000 recognised gives 0.5. Only the widths are compared, so both directions are taken to
// share one scale.
double PdfExportHandler::recognisedToImage(const ExportPage &page, const QString &imagePath,
                                           const QSize &imageSize)
{
    const QSize rec = page.recognisedSize();
    if (rec.isValid() && rec.width() > 0 && imageSize.width() > 0)
        return double(imageSize.width()) / rec.width();
    return recognisedToImage(imagePath, imageSize);
}

// Tries the forms in order: one bit per pixel for pure black and white, whatever the file type;
// then the JPEG file's own data; then raw pixels for other files. Encoding anew is left for JPEGs
// that libharu refuses. The result can be null.
HPDF_Image PdfExportHandler::loadImage(const QString &path, const QImage &img)
{
    const bool gray = img.allGray();
    if (gray) {
        const QImage g = img.convertToFormat(QImage::Format_Grayscale8);
        if (isBilevel(g)) {
            // One bit per pixel, 1 for black, rows padded to whole bytes.
            const int lineBytes = (g.width() + 7) / 8;
            QByteArray bits(lineBytes * g.height(), '\0');
            for (int y = 0; y < g.height(); ++y) {
                const uchar *row = g.constScanLine(y);
                // Ten pixels need (10 + 7) / 8 = 2 bytes per row. The leftmost pixel is the
                // highest bit, so x = 10 sets 0x20 in byte 1.
                auto *out = reinterpret_cast<uchar *>(bits.data()) + y * lineBytes;
                for (int x = 0; x < g.width(); ++x)
                    if (row[x] == 0)
                        out[x >> 3] |= uchar(0x80 >> (x & 7));
            }
            return HPDF_Image_LoadRaw1BitImageFromMem(
                m_pdf, reinterpret_cast<const HPDF_BYTE *>(bits.constData()), HPDF_UINT(g.width()),
                HPDF_UINT(g.height()), HPDF_UINT(lineBytes), HPDF_FALSE, HPDF_TRUE);
        }
    }
    // A JPEG file goes in as it is, or rewritten without loss where that makes it smaller: no
    // second loss.
    bool isJpeg = false;
    QFile f(path);
    if (f.open(QIODevice::ReadOnly)) {
        QByteArray data = f.readAll();
        // Told by the start-of-image marker, not by the file's extension. A file that cannot be
        // opened counts as no JPEG, and the pixels of `img` are used.
        isJpeg = data.startsWith("\xFF\xD8");
        if (isJpeg) {
            const QByteArray optimised = exportutil::optimisedJpeg(data);
            if (!optimised.isEmpty() && optimised.size() < data.size())
                data = optimised;
            // A refused JPEG is no failure of the export: the earlier `m_error` is put back and
            // libharu's own error state cleared, as libharu rejects further calls on a document in
            // error.
            const HPDF_STATUS before = m_error;
            HPDF_Image im = HPDF_LoadJpegImageFromMem(
                m_pdf, reinterpret_cast<const HPDF_BYTE *>(data.constData()),
                HPDF_UINT(data.size()));
            if (im)
                return im;
            m_error = before; // a JPEG libharu cannot take (progressive, CMYK): encoded below
            HPDF_ResetError(m_pdf);
        }
    }
    if (!isJpeg) {
        // Any other picture (PNG, TIFF, ...) goes in without loss, its rows compressed like the
        // rest of the file. Transparent parts are shown on white, as on paper.
        QImage flat = img;
        if (flat.hasAlphaChannel()) {
            // The white must be filled in before the drawing, and the painter has to be gone
            // before `flat` is converted, hence the block.
            flat = QImage(img.size(), QImage::Format_RGB888);
            flat.fill(Qt::white);
            QPainter painter(&flat);
            painter.drawImage(0, 0, img);
        }
        flat = gray ? flat.convertToFormat(QImage::Format_Grayscale8)
                    : flat.convertToFormat(QImage::Format_RGB888);
        const int channels = gray ? 1 : 3;
        const int rowBytes = flat.width() * channels;
        QByteArray pixels(rowBytes * flat.height(), Qt::Uninitialized);
        // QImage pads each row to a multiple of four bytes, whereas the raw data must be tight:
        // five RGB pixels are 15 bytes but lie 16 apart. So rows are copied one by one.
        for (int y = 0; y < flat.height(); ++y)
            std::memcpy(pixels.data() + qsizetype(y) * rowBytes, flat.constScanLine(y),
                        size_t(rowBytes));
        return HPDF_LoadRawImageFromMem(
            m_pdf, reinterpret_cast<const HPDF_BYTE *>(pixels.constData()), HPDF_UINT(flat.width()),
            HPDF_UINT(flat.height()), gray ? HPDF_CS_DEVICE_GRAY : HPDF_CS_DEVICE_RGB, 8);
    }
    // A JPEG libharu cannot take as it is: encoded again, at a quality close to a camera's.
    QByteArray jpeg;
    QBuffer buf(&jpeg);
    buf.open(QIODevice::WriteOnly);
    QImageWriter writer(&buf, "jpg");
    writer.setQuality(85);
    // Converting to grey or RGB first also rids a CMYK picture of its fourth channel.
    if (!writer.write(gray ? img.convertToFormat(QImage::Format_Grayscale8)
                           : img.convertToFormat(QImage::Format_RGB888)))
        return nullptr;
    return HPDF_LoadJpegImageFromMem(m_pdf, reinterpret_cast<const HPDF_BYTE *>(jpeg.constData()),
                                     HPDF_UINT(jpeg.size()));
}
