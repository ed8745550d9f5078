#pragma once

// The parts of the searchable PDF that the handler's files share (PdfExportHandler.cpp writes
// the pages; pdf_source_pages.cpp keeps pages of added PDFs, pdf_metadata.cpp writes the
// document's metadata, pdf_text_layer.cpp the invisible text and its font, pdf_images.cpp the
// page pictures).

#include "PdfExportHandler.h"

#include <QImageIOHandler>
#include <QPointF>
#include <QSize>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <string>

struct PdfExportHandler::Source
{
    QByteArray name; // qpdf keeps a pointer to it
    QPDF pdf;
};

namespace pdfexport {

// Where the point `p` of a picture stored `size` large lies once it is shown turned by `t`, in
// the order the toolkit applies the steps: mirrored and flipped, then turned a quarter clockwise.
QPointF shownPoint(const QPointF &p, const QSize &size, QImageIOHandler::Transformations t);
// The dictionary `key` of `owner` made its own: a shallow copy of what is there (a new
// dictionary when there is none) set in its place, so that whatever else shared the old one is
// left as it was.
QPDFObjectHandle ownDictionary(QPDFObjectHandle owner, const char *key);
// Replaces the page at `at` of `pdf` (a page of text only, of the size the source page shows)
// with a copy of the source page, the text laid over it when `layer` is set. The source must
// stay open until `pdf` is written.
void keepSourcePage(QPDF &pdf, int at, QPDFPageObjectHelper source, bool layer);
// Sets the document's Info dictionary, XMP metadata stream and catalog language from `m`.
void setMetadata(QPDF &pdf, const PdfExportHandler::Meta &m);
// PDF/A: the colours are those of sRGB, stated by an output intent holding its ICC profile.
void addOutputIntent(QPDF &pdf, const QByteArray &profile);
// The text font as a Type 0 font of `pdf` (pdf_text_layer.cpp).
QPDFObjectHandle textFont(QPDF &pdf);
// Deflates each JPEG picture of `pdf` on top of its JPEG coding where that saves at least 3 %.
void deflateJpegs(QPDF &pdf);
// A number of a content stream: at most two decimals, no trailing zeros.
void appendNumber(std::string &out, double v);

} // namespace pdfexport
