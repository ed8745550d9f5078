#pragma once

#include <QByteArray>
#include <QImage>
#include <QImageIOHandler>
#include <QRectF>
#include <QSize>
#include <QString>

struct ExportPage;

// The picture of a page as the formats that carry it (searchable PDF) or point at it (hOCR)
// read it: every format the intake accepts, without depending on the toolkit's image plugins.
namespace exportutil {

// Resolution taken when neither the page picture nor its source states one: that of a
// typical scan, as the recognition assumes.
constexpr int kAssumedPpi = 300;

// The page picture at `path`: read by the toolkit where it can, else by OpenCV (TIFF and the
// other formats the intake takes). Null when neither can read it.
QImage readPageImage(const QString &path);

// The pixel size of the picture at `path`, read from its header where the format allows;
// invalid when it cannot be read.
QSize pageImageSize(const QString &path);

// How the picture at `path` is shown, and was recognised, against how its pixels are stored: a
// JPEG's EXIF orientation, which the recognition's decoder applies. Other formats are read as
// stored. The word boxes of such a page belong to the picture as shown.
QImageIOHandler::Transformations shownTransformation(const QString &path);

// The pixel size of the picture at `path` as it is shown: a photo turned a quarter by its EXIF
// has its sides the other way round. Invalid when the picture cannot be read.
QSize shownImageSize(const QString &path);

// Where the scan lies in a straightened copy of it: straightening turns a picture by a few
// degrees about its centre and widens it to hold the turned corners, so the scan's own area is
// the copy's centre at the scan's size. Empty when `shown` is not so widened from `scan` (the
// same size, turned a quarter, or another picture altogether, such as a flattened photo).
QRectF straightenedScanArea(const QSize &shown, const QSize &scan);

// The page's resolution in pixels per inch: what its shown picture states, else what the
// picture it came from states (a page turned upright is the same scan), else kAssumedPpi.
// `assumed` (optional) tells whether it was assumed.
int pageResolution(const ExportPage &page, const QString &shownPath, bool *assumed = nullptr);

// The JPEG `jpeg` written again without loss: the same quantised coefficients (every pixel
// decodes the same), baseline sequential, Huffman tables made for its data, no comments or
// application segments except the JFIF header. Most cameras and scanners write the standard's
// example Huffman tables, and optimised ones save about a tenth; progressive files become
// sequential, which every PDF reader takes. Empty when `jpeg` cannot be read.
QByteArray optimisedJpeg(const QByteArray &jpeg);

} // namespace exportutil
