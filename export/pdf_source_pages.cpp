// Pages of added PDFs, kept as they are in the searchable PDF.
#include "pdf_parts.h"

#include "document/ExportPage.h"
#include "language_tag.h"
#include "page_image.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

#include <qpdf/QPDFPageDocumentHelper.hh>

namespace pdfexport {

namespace {

// Whether the content of `page` (its form XObjects included) shows any text: a text-showing
// operator with at least one character.
class TextFinder : public QPDFObjectHandle::ParserCallbacks
{
public:
    bool found = false;

    void handleObject(QPDFObjectHandle obj) override
    {
        if (found)
            return;
        if (obj.isOperator()) {
            const std::string op = obj.getOperatorValue();
            if (((op == "Tj" || op == "'" || op == "\"") && m_string) || (op == "TJ" && m_array))
                found = true;
            m_string = m_array = false;
        } else if (obj.isString()) {
            m_string = !obj.getStringValue().empty();
        } else if (obj.isArray()) {
            m_array = false;
            for (int i = 0; i < obj.getArrayNItems(); ++i) {
                QPDFObjectHandle item = obj.getArrayItem(i);
                if (item.isString() && !item.getStringValue().empty())
                    m_array = true;
            }
        }
    }
    void handleEOF() override {}

private:
    bool m_string = false;
    bool m_array = false;
};

bool showsText(QPDFPageObjectHelper &page)
{
    TextFinder finder;
    page.parseContents(&finder);
    if (!finder.found)
        page.forEachFormXObject(
            true, [&finder](QPDFObjectHandle &form, QPDFObjectHandle &, const std::string &) {
                if (!finder.found)
                    QPDFPageObjectHelper(form).parseContents(&finder);
            });
    return finder.found;
}

// Whether every font the page (and its form XObjects) uses carries its program, as PDF/A asks.
bool fontsEmbedded(QPDFPageObjectHelper &page)
{
    auto embedded = [](QPDFObjectHandle descriptor) {
        return descriptor.isDictionary() &&
               (descriptor.hasKey("/FontFile") || descriptor.hasKey("/FontFile2") ||
                descriptor.hasKey("/FontFile3"));
    };
    auto check = [&embedded](QPDFObjectHandle resources) {
        QPDFObjectHandle fonts =
            resources.isDictionary() ? resources.getKey("/Font") : QPDFObjectHandle::newNull();
        if (!fonts.isDictionary())
            return true;
        for (const std::string &key : fonts.getKeys()) {
            QPDFObjectHandle font = fonts.getKey(key);
            if (!font.isDictionary() || font.getKey("/Subtype").isNameAndEquals("/Type3"))
                continue;
            if (font.getKey("/Subtype").isNameAndEquals("/Type0")) {
                QPDFObjectHandle d = font.getKey("/DescendantFonts");
                if (!d.isArray() || d.getArrayNItems() < 1 ||
                    !embedded(d.getArrayItem(0).getKey("/FontDescriptor")))
                    return false;
            } else if (!embedded(font.getKey("/FontDescriptor"))) {
                return false;
            }
        }
        return true;
    };
    bool all = check(page.getAttribute("/Resources", false));
    page.forEachFormXObject(true,
                            [&](QPDFObjectHandle &form, QPDFObjectHandle &, const std::string &) {
                                if (all)
                                    all = check(form.getDict().getKey("/Resources"));
                            });
    return all;
}

// The part of the page a viewer shows, in the page's own (unturned) space: its crop box within
// its media box.
QPDFObjectHandle::Rectangle shownBox(QPDFPageObjectHelper &page)
{
    QPDFObjectHandle mediaBox = page.getMediaBox();
    QPDFObjectHandle cropBox = page.getCropBox();
    const QPDFObjectHandle::Rectangle media = mediaBox.getArrayAsRectangle();
    const QPDFObjectHandle::Rectangle crop = cropBox.getArrayAsRectangle();
    QPDFObjectHandle::Rectangle r(
        std::max(std::min(media.llx, media.urx), std::min(crop.llx, crop.urx)),
        std::max(std::min(media.lly, media.ury), std::min(crop.lly, crop.ury)),
        std::min(std::max(media.llx, media.urx), std::max(crop.llx, crop.urx)),
        std::min(std::max(media.lly, media.ury), std::max(crop.lly, crop.ury)));
    return r;
}

// The page's quarter turns clockwise as shown (its /Rotate), 0 to 3.
int quarterTurns(QPDFPageObjectHelper &page)
{
    QPDFObjectHandle rotate = page.getAttribute("/Rotate", false);
    const long long degrees = rotate.isInteger() ? rotate.getIntValue() : 0;
    return int((((degrees / 90) % 4) + 4) % 4);
}

} // namespace

QPDFObjectHandle ownDictionary(QPDFObjectHandle owner, const char *key)
{
    QPDFObjectHandle dict = owner.getKey(key);
    dict = dict.isDictionary() ? dict.shallowCopy() : QPDFObjectHandle::newDictionary();
    owner.replaceKey(key, dict);
    return dict;
}

void keepSourcePage(QPDF &pdf, int at, QPDFPageObjectHelper source, bool layer)
{
    QPDFPageDocumentHelper doc(pdf);
    QPDFPageObjectHelper ours = doc.getAllPages().at(size_t(at));
    QPDFObjectHandle text;
    if (layer)
        text = ours.getFormXObjectForPage();
    doc.addPageAt(source, false, ours);
    doc.removePage(ours);
    if (!layer)
        return;
    QPDFPageObjectHelper kept = doc.getAllPages().at(size_t(at));
    QPDFObjectHandle page = kept.getObjectHandle();
    // Resources of its own, so that pages sharing them with it are left as they are.
    QPDFObjectHandle resources = ownDictionary(page, "/Resources");
    QPDFObjectHandle forms = ownDictionary(resources, "/XObject");
    int suffix = 1;
    const std::string name = resources.getUniqueResourceName("/LxText", suffix);
    forms.replaceKey(name, text);
    // Upright as shown, over exactly the part shown (the text page has that size).
    const std::string place = kept.placeFormXObject(text, name, shownBox(kept), true, true, true);
    // The page's own drawing in a state of its own, the text after it.
    kept.addPageContents(QPDFObjectHandle::newStream(&pdf, "q\n"), true);
    kept.addPageContents(QPDFObjectHandle::newStream(&pdf, "\nQ\n" + place), false);
}

} // namespace pdfexport

using namespace pdfexport;

PdfExportHandler::SourceRef PdfExportHandler::sourceOf(const ExportPage &page)
{
    SourceRef ref;
    const QString pdf = QUrl(page.orgSrc(), QUrl::TolerantMode).toLocalFile();
    if (!pdf.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive))
        return ref;
    // The intake renders page n of "name.pdf" as "name.pdf-page<n>.png" (n from 1).
    const QString shown = QUrl(page.src(), QUrl::TolerantMode).fileName();
    const QString stem = QFileInfo(pdf).fileName() + QStringLiteral("-page");
    if (!shown.startsWith(stem) || !shown.endsWith(QLatin1String(".png")))
        return ref;
    bool ok = false;
    const int n = shown.mid(stem.size(), shown.size() - stem.size() - 4).toInt(&ok);
    if (!ok || n < 1)
        return ref;
    ref.path = pdf;
    ref.index = n - 1;
    return ref;
}

std::shared_ptr<PdfExportHandler::Source> PdfExportHandler::openSource(const QString &path)
{
    auto it = m_sources.find(path);
    if (it != m_sources.end())
        return it->second;
    std::shared_ptr<Source> source = std::make_shared<Source>();
    source->name = QFile::encodeName(path);
    try {
        source->pdf.setSuppressWarnings(true);
        source->pdf.processFile(source->name.constData());
        if (source->pdf.isEncrypted())
            source.reset(); // its pages cannot be copied as they are
        else
            source->pdf.pushInheritedAttributesToPage();
    } catch (const std::exception &) {
        source.reset();
    }
    m_sources[path] = source;
    return source;
}

bool PdfExportHandler::handleSourcePage(const ExportPage &page)
{
    const SourceRef ref = sourceOf(page);
    if (ref.index < 0)
        return false;
    const std::shared_ptr<Source> source = openSource(ref.path);
    if (!source)
        return false;
    try {
        std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(source->pdf).getAllPages();
        if (size_t(ref.index) >= pages.size())
            return false;
        QPDFPageObjectHelper sourcePage = pages[size_t(ref.index)];
        const QPDFObjectHandle::Rectangle box = shownBox(sourcePage);
        const bool turned = quarterTurns(sourcePage) % 2 == 1;
        const double pageW = turned ? box.ury - box.lly : box.urx - box.llx;
        const double pageH = turned ? box.urx - box.llx : box.ury - box.lly;
        if (pageW < 1 || pageH < 1)
            return false;
        // A PDF/A file holds only embedded fonts: a page using others is its picture.
        if (pdfA && !fontsEmbedded(sourcePage))
            return false;
        const bool layer = !showsText(sourcePage) || layerOnTextPages;
        const QString imagePath = QUrl(page.src(), QUrl::TolerantMode).toLocalFile();
        const QSize imageSize = exportutil::pageImageSize(imagePath);
        if (layer) {
            // The words must be placed on the page as rendered: not on a page turned,
            // straightened or flattened before it was read, nor on a source changed since.
            if (!page.viewSrc().isEmpty() && page.viewSrc() != page.src())
                return false;
            if (!imageSize.isValid() || imageSize.isEmpty() ||
                std::abs(double(imageSize.width()) / imageSize.height() - pageW / pageH) >
                    0.02 * pageW / pageH)
                return false;
        }
        HPDF_Page pdfPage = HPDF_AddPage(m_pdf);
        HPDF_Page_SetWidth(pdfPage, HPDF_REAL(pageW));
        HPDF_Page_SetHeight(pdfPage, HPDF_REAL(pageH));
        Kept kept{source, ref.index, layer, {}};
        if (layer)
            kept.text = textLayer(page, recognisedToImage(page, imagePath, imageSize),
                                  pageW / imageSize.width(), pageH / imageSize.height(), pageH);
        m_kept.push_back(kept);
        return true;
    } catch (const std::exception &) {
        return false; // a page qpdf cannot take: its picture instead
    }
}
