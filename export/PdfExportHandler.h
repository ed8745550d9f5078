#pragma once

#include "AbsExportHandler.h"

#include <QByteArray>
#include <QDateTime>
#include <QImage>
#include <QMap>
#include <QString>
#include <QUuid>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <hpdf.h>

// A searchable PDF: every page is its page image at the image's own resolution (a black and
// white scan as a lossless CCITT G4 bilevel image, anything else as JPEG, a JPEG file taken
// as it is) with the page's current text over it, invisible, word by word at the words'
// places, so that selecting, searching and copying hit the right spots. A page rendered from
// an added PDF is that PDF's page itself, copied as it is (vector text, fonts and images
// unchanged), with the text over it only when it shows no text of its own (or when
// layerOnTextPages asks for it). Written with libharu, finished with qpdf (source pages, the
// metadata in the Info dictionary and XMP, the catalog's language, and with pdfA the PDF/A-2b
// identification and sRGB output intent); the text is set in an embedded font of one empty
// glyph (glyphless_font.h), its codes the text's UTF-16 code units, with a ToUnicode map for
// text extraction.
class PdfExportHandler : public AbsExportHandler
{
public:
    PdfExportHandler();
    ~PdfExportHandler() override;

protected:
    void doInit(const QString &path) override;
    void doHandle(const ExportPage &page, int index) override;
    void doClose() override;

public:
    // The document's metadata, written into its Info dictionary and, the same, its XMP stream.
    struct Meta
    {
        QString title;         // the handler's title
        QString tool;          // creator and producer: the product and its version
        QDateTime created;     // also the modification date
        QString lang;          // BCP 47 tag of the language most pages were recognised in
        QUuid id;              // the document's identifier in the XMP
        bool pdfa = false;     // identifies itself as PDF/A-2B
        QByteArray iccProfile; // PDF/A: the sRGB profile of its output intent
    };

    // A PDF whose pages are kept, open until the file is written.
    struct Source;
    // What becomes of one page of the file: a source page copied as it is (with the text
    // over it when `layer`), or, without a source, the page as written (picture and text).
    struct Kept
    {
        std::shared_ptr<Source> source;
        int index = -1; // of the page in the source, from 0
        bool layer = false;
        // The page's invisible text: content stream operators setting it in the font
        // resource kTextFont; empty for a page without text.
        std::string text;
    };
    // The name of the text font in the resources of a page written here.
    static constexpr const char *kTextFont = "/LxInvisible";
    // A page rendered from a PDF by the intake: the PDF's path and the page's index (from 0);
    // index -1 for any other page.
    struct SourceRef
    {
        QString path;
        int index = -1;
    };
    static SourceRef sourceOf(const ExportPage &page);

    // The sRGB ICC profile PDF/A files state their colours in: the first of the known system
    // profiles that exists, or an empty text.
    static QString srgbProfilePath();
    // Whether every pixel is black or white.
    static bool isBilevel(const QImage &gray);
    // The factor from the recognised image's pixels to the page image's: the recognition
    // rescales a page so that its text lines are about 30 pixels high; this redoes that
    // measurement on the page image file (slow: a text-height measurement of the whole page).
    // 1 when it cannot be worked out.
    static double recognisedToImage(const QString &imagePath, const QSize &imageSize);
    // The same for a page: from the size its recognition recorded when known, else measured.
    static double recognisedToImage(const ExportPage &page, const QString &imagePath,
                                    const QSize &imageSize);

private:
    static void onError(HPDF_STATUS error, HPDF_STATUS detail, void *self);
    HPDF_Image loadImage(const QString &path, const QImage &img);
    // The page's text, invisible, as content stream operators (Kept::text): word boxes scaled
    // by `s` to image pixels and by ptX, ptY to points, on a page `pageH` points high.
    static std::string textLayer(const ExportPage &page, double s, double ptX, double ptY,
                                 double pageH);
    // A page that came from a PDF: a page of its source's size with only the text (none
    // when the source page shows text already, unless layerOnTextPages), replaced by the
    // source page when the file is finished. False when the page is to be its picture.
    bool handleSourcePage(const ExportPage &page);
    std::shared_ptr<Source> openSource(const QString &path);
    // Tells, in `notes`, which pages were sized as scans of kAssumedPpi for want of a resolution.
    void noteAssumedResolution();

    QString m_path;
    HPDF_Doc m_pdf = nullptr;
    HPDF_STATUS m_error = 0;
    Meta m_meta;
    QMap<QString, int> m_langCount; // pages per language tag
    QStringList m_assumedPpi;       // file names of the pages sized as 300-dpi scans
    std::vector<Kept> m_kept;       // one per page written
    std::map<QString, std::shared_ptr<Source>> m_sources; // null: cannot be used
};
