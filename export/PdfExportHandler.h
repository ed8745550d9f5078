#pragma once

#include "AbsExportHandler.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <hpdf.h>

// A searchable PDF: every page is its page image at the image's own resolution (a black and
// white scan as a lossless CCITT G4 bilevel image, anything else as JPEG, a JPEG file taken
// as it is) with the page's current text over it, invisible, word by word at the words'
// places, so that selecting, searching and copying hit the right spots. Written with libharu;
// the text uses an embedded TrueType font (only the glyphs used), encoded as UTF-8 with a
// ToUnicode map for text extraction.
class PdfExportHandler : public AbsExportHandler
{
public:
    PdfExportHandler();
    ~PdfExportHandler() override;
    void init(const QString &path) override;
    void handle(const ExportPage &page, int index) override;
    void close() override;

    // The TrueType font used for the text layer: the first of the known system fonts that
    // exists, or an empty text.
    static QString textFontPath();
    // Whether every pixel is black or white.
    static bool isBilevel(const QImage &gray);
    // The factor from the recognised image's pixels to the page image's: the recognition
    // rescales a page so that its text lines are about 30 pixels high; this redoes that
    // measurement on the page image file (slow: a text-height measurement of the whole page).
    // 1 when it cannot be worked out.
    static double recognisedToImage(const QString &imagePath, const QSize &imageSize);
    // The same for a page: from the size its recognition recorded when known, else measured.
    static double recognisedToImage(const ExportPage &page, const QString &imagePath, const QSize &imageSize);

private:
    static void onError(HPDF_STATUS error, HPDF_STATUS detail, void *self);
    HPDF_Image loadImage(const QString &path, const QImage &img);

    QString m_path;
    HPDF_Doc m_pdf = nullptr;
    HPDF_Font m_font = nullptr;
    HPDF_STATUS m_error = 0;
};
