#include "page_image.h"

#include "db/ExportPage.h"
#include "ocr/image_input.h"

#include <QFile>
#include <QImageReader>
#include <QUrl>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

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
            return QImage(rgb.data, rgb.cols, rgb.rows, int(rgb.step), QImage::Format_RGB888).copy();
        case 4:
            cv::cvtColor(m, rgb, cv::COLOR_BGRA2RGBA);
            return QImage(rgb.data, rgb.cols, rgb.rows, int(rgb.step), QImage::Format_RGBA8888).copy();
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

int pageResolution(const ExportPage &page, const QString &shownPath, bool *assumed)
{
    const QString candidates[] = {shownPath, QUrl(page.src, QUrl::TolerantMode).toLocalFile(),
                                  QUrl(page.orgSrc, QUrl::TolerantMode).toLocalFile()};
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

} // namespace exportutil
