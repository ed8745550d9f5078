#include "PdfExportHandler.h"

#include "app/prodinfo.h"
#include "document/ExportPage.h"
#include "glyphless_font.h"
#include "language_tag.h"
#include "ocr/tesseract_ocr.h"
#include "page_image.h"
#include "page_layout.h"
#include "platform/folder_check.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QImageIOHandler>
#include <QImageWriter>
#include <QPainter>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <cstring>

#include <opencv2/imgcodecs.hpp>
#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

struct PdfExportHandler::Source
{
    QByteArray name; // qpdf keeps a pointer to it
    QPDF pdf;
};

namespace {

// Share of the font size above and below the baseline that the text font declares: they shape
// the boxes that viewers select and extractors report for each word (glyphless_font.h).
constexpr double kAscent = double(exportutil::kGlyphlessAscent) / exportutil::kGlyphlessUnitsPerEm;
constexpr double kDescent =
    double(exportutil::kGlyphlessDescent) / exportutil::kGlyphlessUnitsPerEm;
// The advance of every character code of the text font, in font sizes.
constexpr double kAdvance =
    double(exportutil::kGlyphlessAdvance) / exportutil::kGlyphlessUnitsPerEm;
// Text extractors put lines into one block, read as a whole before the next, only while their
// baselines are at most 1.5 font sizes apart (poppler, xpdf) and their sizes nearly equal.
constexpr double kMaxLineStep = 1.4;
// ... and keep two lines apart only while their baselines are more than half a font size apart
// (poppler, MuPDF): a text layer keeps neighbouring lines this many font sizes apart at least.
constexpr double kMinLineStep = 0.6;
// The least blank between two words of a line, in font sizes: words whose boxes touch or
// overlap are taken for one by extractors (poppler, MuPDF), even with a blank between them.
constexpr double kMinWordGap = 0.15;

// Where the point `p` of a picture stored `size` large lies once it is shown turned by `t`, in
// the order the toolkit applies the steps: mirrored and flipped, then turned a quarter clockwise.
QPointF shownPoint(const QPointF &p, const QSize &size, QImageIOHandler::Transformations t)
{
    const double w = size.width(), h = size.height();
    if (t == QImageIOHandler::TransformationRotate270)
        return QPointF(p.y(), w - p.x());
    const double x = (t & QImageIOHandler::TransformationMirror) ? w - p.x() : p.x();
    const double y = (t & QImageIOHandler::TransformationFlip) ? h - p.y() : p.y();
    if (t & QImageIOHandler::TransformationRotate90)
        return QPointF(h - y, x);
    return QPointF(x, y);
}

// The text-to-Unicode map of the text font: its two-byte codes are the text's UTF-16 code units,
// each standing for itself. Written as character ranges ("beginbfrange"): a ToUnicode map may
// not hold CID ranges, and readers that check (poppler warns, Acrobat ignores it) would then have
// to guess the text.
std::string identityToUnicode()
{
    std::string cmap = "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
                       "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
                       "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
                       "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
    std::vector<int> highs;
    for (int hi = 0; hi < 256; ++hi)
        if (hi < 0xD8 || hi > 0xDF) // surrogates are no characters
            highs.push_back(hi);
    char line[32];
    for (size_t i = 0; i < highs.size(); i += 100) { // at most 100 ranges per block
        const size_t n = std::min<size_t>(100, highs.size() - i);
        cmap += std::to_string(n) + " beginbfrange\n";
        for (size_t k = i; k < i + n; ++k) {
            std::snprintf(line, sizeof line, "<%02X00> <%02XFF> <%02X00>\n", highs[k], highs[k],
                          highs[k]);
            cmap += line;
        }
        cmap += "endbfrange\n";
    }
    cmap += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
    return cmap;
}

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

// The dictionary `key` of `owner` made its own: a shallow copy of what is there (a new
// dictionary when there is none) set in its place, so that whatever else shared the old one is
// left as it was.
QPDFObjectHandle ownDictionary(QPDFObjectHandle owner, const char *key)
{
    QPDFObjectHandle dict = owner.getKey(key);
    dict = dict.isDictionary() ? dict.shallowCopy() : QPDFObjectHandle::newDictionary();
    owner.replaceKey(key, dict);
    return dict;
}

// Replaces the page at `at` of `pdf` (a page of text only, of the size the source page shows)
// with a copy of the source page, the text laid over it when `layer` is set. The source must
// stay open until `pdf` is written.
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

// A date as the Info dictionary writes it: "D:20240102030405+01'00'".
std::string pdfDate(const QDateTime &t)
{
    const int offset = t.offsetFromUtc();
    QString text = QStringLiteral("D:") + t.toString(QStringLiteral("yyyyMMddHHmmss"));
    if (offset == 0)
        text += QLatin1Char('Z');
    else
        text += QStringLiteral("%1%2'%3'")
                    .arg(offset > 0 ? QLatin1Char('+') : QLatin1Char('-'))
                    .arg(std::abs(offset) / 3600, 2, 10, QLatin1Char('0'))
                    .arg((std::abs(offset) % 3600) / 60, 2, 10, QLatin1Char('0'));
    return text.toStdString();
}

// The same date as XMP writes it: "2024-01-02T03:04:05+01:00" ("Z" for UTC). A local time
// would be written without its offset, which names no instant.
QString xmpDate(const QDateTime &t)
{
    return t.toOffsetFromUtc(t.offsetFromUtc()).toString(Qt::ISODate);
}

QString xmlEscaped(const QString &text)
{
    return text.toHtmlEscaped(); // & < > and "
}

// The document's XMP metadata: the same title, tool, producer and dates as its Info
// dictionary, its language, and with `pdfa` the PDF/A-2B identification.
std::string xmpPacket(const PdfExportHandler::Meta &m)
{
    QString x =
        QStringLiteral("<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
                       "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
                       " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
                       "  <rdf:Description rdf:about=\"\"\n"
                       "    xmlns:dc=\"http://purl.org/dc/elements/1.1/\"\n"
                       "    xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\"\n"
                       "    xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\"\n"
                       "    xmlns:xmpMM=\"http://ns.adobe.com/xap/1.0/mm/\"\n"
                       "    xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\">\n"
                       "   <dc:format>application/pdf</dc:format>\n");
    if (!m.title.isEmpty())
        x += QStringLiteral("   <dc:title><rdf:Alt><rdf:li "
                            "xml:lang=\"x-default\">%1</rdf:li></rdf:Alt></dc:title>\n")
                 .arg(xmlEscaped(m.title));
    if (!m.lang.isEmpty())
        x +=
            QStringLiteral("   <dc:language><rdf:Bag><rdf:li>%1</rdf:li></rdf:Bag></dc:language>\n")
                .arg(xmlEscaped(m.lang));
    const QString date = xmpDate(m.created);
    x +=
        QStringLiteral("   <xmp:CreatorTool>%1</xmp:CreatorTool>\n"
                       "   <xmp:CreateDate>%2</xmp:CreateDate>\n"
                       "   <xmp:ModifyDate>%2</xmp:ModifyDate>\n"
                       "   <xmp:MetadataDate>%2</xmp:MetadataDate>\n"
                       "   <pdf:Producer>%3</pdf:Producer>\n"
                       "   <xmpMM:DocumentID>uuid:%4</xmpMM:DocumentID>\n"
                       "   <xmpMM:InstanceID>uuid:%4</xmpMM:InstanceID>\n")
            .arg(xmlEscaped(m.tool), date, xmlEscaped(m.tool), m.id.toString(QUuid::WithoutBraces));
    if (m.pdfa)
        x += QStringLiteral(
            "   <pdfaid:part>2</pdfaid:part>\n   <pdfaid:conformance>B</pdfaid:conformance>\n");
    x += QStringLiteral("  </rdf:Description>\n </rdf:RDF>\n</x:xmpmeta>\n");
    // Room for editors to change it in place, as the packet format suggests.
    for (int i = 0; i < 20; ++i)
        x += QString(99, QLatin1Char(' ')) + QLatin1Char('\n');
    x += QStringLiteral("<?xpacket end=\"w\"?>");
    const QByteArray bytes = x.toUtf8();
    return std::string(bytes.constData(), size_t(bytes.size()));
}

// Sets the document's Info dictionary, XMP metadata stream and catalog language from `m`.
void setMetadata(QPDF &pdf, const PdfExportHandler::Meta &m)
{
    QPDFObjectHandle trailer = pdf.getTrailer();
    QPDFObjectHandle info = trailer.getKey("/Info");
    if (!info.isDictionary()) {
        info = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
        trailer.replaceKey("/Info", info);
    }
    for (const std::string &key : info.getKeys())
        info.removeKey(key);
    if (!m.title.isEmpty())
        info.replaceKey("/Title", QPDFObjectHandle::newUnicodeString(m.title.toStdString()));
    info.replaceKey("/Creator", QPDFObjectHandle::newUnicodeString(m.tool.toStdString()));
    info.replaceKey("/Producer", QPDFObjectHandle::newUnicodeString(m.tool.toStdString()));
    info.replaceKey("/CreationDate", QPDFObjectHandle::newString(pdfDate(m.created)));
    info.replaceKey("/ModDate", QPDFObjectHandle::newString(pdfDate(m.created)));

    QPDFObjectHandle root = pdf.getRoot();
    if (!m.lang.isEmpty())
        root.replaceKey("/Lang", QPDFObjectHandle::newString(m.lang.toStdString()));
    QPDFObjectHandle xmp = QPDFObjectHandle::newStream(&pdf, xmpPacket(m));
    xmp.getDict().replaceKey("/Type", QPDFObjectHandle::newName("/Metadata"));
    xmp.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/XML"));
    root.replaceKey("/Metadata", xmp);
}

// PDF/A: the colours are those of sRGB, stated by an output intent holding its ICC profile.
void addOutputIntent(QPDF &pdf, const QByteArray &profile)
{
    QPDFObjectHandle icc =
        QPDFObjectHandle::newStream(&pdf, std::string(profile.constData(), size_t(profile.size())));
    icc.getDict().replaceKey("/N", QPDFObjectHandle::newInteger(3));
    QPDFObjectHandle intent = QPDFObjectHandle::newDictionary();
    intent.replaceKey("/Type", QPDFObjectHandle::newName("/OutputIntent"));
    intent.replaceKey("/S", QPDFObjectHandle::newName("/GTS_PDFA1"));
    intent.replaceKey("/OutputConditionIdentifier",
                      QPDFObjectHandle::newString("sRGB IEC61966-2.1"));
    intent.replaceKey("/Info", QPDFObjectHandle::newString("sRGB IEC61966-2.1"));
    intent.replaceKey("/RegistryName", QPDFObjectHandle::newString("http://www.color.org"));
    intent.replaceKey("/DestOutputProfile", icc);
    QPDFObjectHandle intents = QPDFObjectHandle::newArray();
    intents.appendItem(pdf.makeIndirectObject(intent));
    pdf.getRoot().replaceKey("/OutputIntents", intents);
}

// The text font as a Type 0 font of `pdf`: Identity-H codes (two bytes, the text's UTF-16 code
// units) are the CIDs, each drawn with glyph 1 of the glyphless program (a CID-to-glyph map of
// 65536 entries, all 1, a few hundred bytes once compressed) and read back by the identity
// ToUnicode map. The widths in the dictionary are those of the program, as PDF/A asks.
QPDFObjectHandle textFont(QPDF &pdf)
{
    const char *fontName = "/InvisibleText";
    const std::string program = exportutil::glyphlessTrueType(fontName + 1);
    QPDFObjectHandle file = QPDFObjectHandle::newStream(&pdf, program);
    file.getDict().replaceKey("/Length1",
                              QPDFObjectHandle::newInteger(static_cast<long long>(program.size())));
    QPDFObjectHandle descriptor = QPDFObjectHandle::newDictionary();
    descriptor.replaceKey("/Type", QPDFObjectHandle::newName("/FontDescriptor"));
    descriptor.replaceKey("/FontName", QPDFObjectHandle::newName(fontName));
    descriptor.replaceKey("/Flags", QPDFObjectHandle::newInteger(4)); // symbolic
    descriptor.replaceKey("/FontBBox",
                          QPDFObjectHandle::newArray(QPDFObjectHandle::Rectangle(
                              0, -exportutil::kGlyphlessDescent, exportutil::kGlyphlessAdvance,
                              exportutil::kGlyphlessAscent)));
    descriptor.replaceKey("/ItalicAngle", QPDFObjectHandle::newInteger(0));
    descriptor.replaceKey("/Ascent", QPDFObjectHandle::newInteger(exportutil::kGlyphlessAscent));
    descriptor.replaceKey("/Descent", QPDFObjectHandle::newInteger(-exportutil::kGlyphlessDescent));
    descriptor.replaceKey("/CapHeight", QPDFObjectHandle::newInteger(exportutil::kGlyphlessAscent));
    descriptor.replaceKey("/StemV", QPDFObjectHandle::newInteger(0));
    descriptor.replaceKey("/FontFile2", file);

    std::string gids(size_t(2 * 65536), '\0');
    for (size_t i = 1; i < gids.size(); i += 2)
        gids[i] = 1;
    QPDFObjectHandle cidToGid = QPDFObjectHandle::newStream(&pdf, gids);
    QPDFObjectHandle info = QPDFObjectHandle::newDictionary();
    info.replaceKey("/Registry", QPDFObjectHandle::newString("Adobe"));
    info.replaceKey("/Ordering", QPDFObjectHandle::newString("Identity"));
    info.replaceKey("/Supplement", QPDFObjectHandle::newInteger(0));
    QPDFObjectHandle cid = QPDFObjectHandle::newDictionary();
    cid.replaceKey("/Type", QPDFObjectHandle::newName("/Font"));
    cid.replaceKey("/Subtype", QPDFObjectHandle::newName("/CIDFontType2"));
    cid.replaceKey("/BaseFont", QPDFObjectHandle::newName(fontName));
    cid.replaceKey("/CIDSystemInfo", info);
    cid.replaceKey("/FontDescriptor", pdf.makeIndirectObject(descriptor));
    cid.replaceKey("/DW", QPDFObjectHandle::newInteger(exportutil::kGlyphlessAdvance));
    cid.replaceKey("/CIDToGIDMap", cidToGid);

    QPDFObjectHandle font = QPDFObjectHandle::newDictionary();
    font.replaceKey("/Type", QPDFObjectHandle::newName("/Font"));
    font.replaceKey("/Subtype", QPDFObjectHandle::newName("/Type0"));
    font.replaceKey("/BaseFont", QPDFObjectHandle::newName(fontName));
    font.replaceKey("/Encoding", QPDFObjectHandle::newName("/Identity-H"));
    QPDFObjectHandle descendants = QPDFObjectHandle::newArray();
    descendants.appendItem(pdf.makeIndirectObject(cid));
    font.replaceKey("/DescendantFonts", descendants);
    font.replaceKey("/ToUnicode", QPDFObjectHandle::newStream(&pdf, identityToUnicode()));
    return pdf.makeIndirectObject(font);
}

// Deflates each JPEG picture of `pdf` on top of its JPEG coding where that saves at least 3 %:
// the entropy-coded data of a scan (long runs of plain paper) often deflates by a tenth to a
// third, and every reader undoes both filters in turn. Nothing of the picture changes.
void deflateJpegs(QPDF &pdf)
{
    for (QPDFObjectHandle &o : pdf.getAllObjects()) {
        if (!o.isStream())
            continue;
        QPDFObjectHandle dict = o.getDict();
        QPDFObjectHandle filter = dict.getKey("/Filter");
        if (filter.isArray() && filter.getArrayNItems() == 1)
            filter = filter.getArrayItem(0);
        if (!dict.getKey("/Subtype").isNameAndEquals("/Image") ||
            !filter.isNameAndEquals("/DCTDecode"))
            continue;
        const std::shared_ptr<Buffer> raw = o.getRawStreamData();
        const QByteArray jpeg = QByteArray::fromRawData(
            reinterpret_cast<const char *>(raw->getBuffer()), int(raw->getSize()));
        const QByteArray deflated = qCompress(jpeg, 9).mid(4); // without Qt's length prefix
        if (deflated.size() > jpeg.size() * 0.97)
            continue;
        QPDFObjectHandle filters = QPDFObjectHandle::newArray();
        filters.appendItem(QPDFObjectHandle::newName("/FlateDecode"));
        filters.appendItem(QPDFObjectHandle::newName("/DCTDecode"));
        o.replaceStreamData(deflated.toStdString(), filters, QPDFObjectHandle::newNull());
    }
}

// Copies `from` to `to` with each page's text layer (`kept`, one entry per page) drawn over what
// libharu wrote, in the text font, and the document metadata `meta`; pages that came from a PDF
// replaced by their source page. Throws std::exception on failure.
void finishPdf(const QString &from, const QString &to, const PdfExportHandler::Meta &meta,
               const std::vector<PdfExportHandler::Kept> &kept)
{
    // qpdf keeps the name pointers: they must live as long as `pdf` and the writer.
    const QByteArray fromName = QFile::encodeName(from);
    const QByteArray toName = QFile::encodeName(to);
    QPDF pdf;
    pdf.processFile(fromName.constData());
    QPDFObjectHandle font;
    const std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(pdf).getAllPages();
    for (size_t i = 0; i < kept.size() && i < pages.size(); ++i) {
        if (kept[i].text.empty())
            continue;
        if (!font.isInitialized())
            font = textFont(pdf);
        QPDFObjectHandle page = pages[i].getObjectHandle();
        QPDFObjectHandle fonts = ownDictionary(ownDictionary(page, "/Resources"), "/Font");
        fonts.replaceKey(PdfExportHandler::kTextFont, font);
        QPDFPageObjectHelper helper(page);
        // What libharu drew in a state of its own, the text after it.
        helper.addPageContents(QPDFObjectHandle::newStream(&pdf, "q\n"), true);
        helper.addPageContents(QPDFObjectHandle::newStream(&pdf, "\nQ\n" + kept[i].text), false);
    }
    for (size_t i = 0; i < kept.size(); ++i)
        if (kept[i].source)
            keepSourcePage(
                pdf, int(i),
                QPDFPageDocumentHelper(kept[i].source->pdf).getAllPages().at(size_t(kept[i].index)),
                kept[i].layer);
    deflateJpegs(pdf);
    setMetadata(pdf, meta);
    if (meta.pdfa)
        addOutputIntent(pdf, meta.iccProfile);
    QPDFWriter writer(pdf, toName.constData());
    writer.setStreamDataMode(qpdf_s_compress);
    writer.setObjectStreamMode(qpdf_o_generate);
    writer.write();
}

// Where the line stands, in the area's pixels, y down: the engine's baseline at the middle of
// the line where the engine measured it, which a word sticking out of the line (a stamp, a tall
// colon) does not move; -1 otherwise.
double measuredBaseline(const exportutil::LayoutLine &line)
{
    if (!line.measured)
        return -1;
    const QLine &b = line.baseline;
    const double x = line.box.center().x();
    const double y = b.dx() == 0 ? b.y1() : b.y1() + (x - b.x1()) * b.dy() / double(b.dx());
    // A baseline off the line's own ink is not the line's.
    return y >= line.box.top() && y <= line.box.bottom() + 1 ? y : -1;
}

// The baseline of a line set at `size` (both in the area's pixels): the measured one, or where
// the line's ink starts at the top of its box.
double baselineOf(const exportutil::LayoutLine &line, double size)
{
    const double measured = measuredBaseline(line);
    return measured >= 0 ? measured : line.box.top() + size * kAscent;
}

// The font size, in the area's pixels, for the text of a text area: one for all its lines, so
// that the lines' baselines are close enough, for the size, that text extractors read the area
// as one block (a page in columns is then read column by column, not across), yet far enough
// apart that they never take two lines for one; within that, each word's box as tall as the
// area's taller words (the upper quarter). Words, not lines, give the height: a sloping line's
// box grows with its rise, and a line holding a stamp or a smudge read as a word grows with it.
double textSize(const exportutil::LayoutArea &area)
{
    std::vector<int> heights;
    std::vector<double> places;
    for (const exportutil::LayoutLine &line : area.lines) {
        for (const exportutil::LayoutWord &w : line.words)
            heights.push_back(w.box.height());
        const double measured = measuredBaseline(line);
        places.push_back(measured >= 0 ? measured : line.box.bottom());
    }
    if (heights.empty())
        return 1;
    std::sort(heights.begin(), heights.end());
    const double full = heights[heights.size() * 3 / 4] / (kAscent + kDescent);
    const double typical = heights[heights.size() / 2];
    std::sort(places.begin(), places.end());
    std::vector<double> steps;
    for (size_t i = 1; i < places.size(); ++i)
        if (places[i] - places[i - 1] > typical / 2) // not two pieces of one line
            steps.push_back(places[i] - places[i - 1]);
    if (steps.empty())
        return full;
    std::sort(steps.begin(), steps.end());
    const double size = std::max(full, steps[steps.size() / 2] / kMaxLineStep);
    // Extractors take words for one line while their baselines are within half a font size.
    return std::max(full / 2, std::min(size, steps.front() / kMinLineStep));
}

} // namespace

PdfExportHandler::PdfExportHandler() = default;

PdfExportHandler::~PdfExportHandler()
{
    if (m_pdf)
        HPDF_Free(m_pdf);
}

void PdfExportHandler::onError(HPDF_STATUS error, HPDF_STATUS, void *self)
{
    auto *h = static_cast<PdfExportHandler *>(self);
    if (h->m_error == 0)
        h->m_error = error;
}

void PdfExportHandler::doInit(const QString &path)
{
    m_path = path;
    m_pdf = HPDF_New(&PdfExportHandler::onError, this);
    if (!m_pdf) {
        fail(QStringLiteral("Cannot create the PDF document."));
        return;
    }
    HPDF_SetCompressionMode(m_pdf, HPDF_COMP_ALL);
    // The document's metadata is written when the file is finished (finishPdf).
    m_meta.tool = QStringLiteral("%1 %2").arg(QLatin1String(prodinfo::PROD_WRITER),
                                              QLatin1String(prodinfo::PROD_VER));
    m_meta.title = title;
    // The time it was written, with the local offset from UTC, to the second.
    const QDateTime now = QDateTime::currentDateTime();
    m_meta.created = now.addMSecs(-now.time().msec());
    m_meta.id = QUuid::createUuid();
    m_meta.pdfa = pdfA;
    if (pdfA) {
        const QString icc = srgbProfilePath();
        QFile f(icc);
        if (icc.isEmpty() || !f.open(QIODevice::ReadOnly)) {
            fail(QStringLiteral("A PDF/A file needs the sRGB colour profile, which was not found "
                                "(install the package icc-profiles-free)."),
                 platform::ErrorCode::Unknown);
            return;
        }
        m_meta.iccProfile = f.readAll();
    }
}

QString PdfExportHandler::srgbProfilePath()
{
    for (const char *p : {"/usr/share/color/icc/sRGB.icc", "/usr/share/color/icc/colord/sRGB.icc",
                          "/usr/share/color/icc/ghostscript/srgb.icc",
                          "/System/Library/ColorSync/Profiles/sRGB Profile.icc"}) {
        if (QFileInfo::exists(QString::fromLatin1(p)))
            return QString::fromLatin1(p);
    }
    return QString();
}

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

double PdfExportHandler::recognisedToImage(const QString &imagePath, const QSize &imageSize)
{
    try {
        const cv::Mat img =
            cv::imread(QFile::encodeName(imagePath).toStdString(), cv::IMREAD_COLOR);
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

double PdfExportHandler::recognisedToImage(const ExportPage &page, const QString &imagePath,
                                           const QSize &imageSize)
{
    const QSize rec = page.recognisedSize();
    if (rec.isValid() && rec.width() > 0 && imageSize.width() > 0)
        return double(imageSize.width()) / rec.width();
    return recognisedToImage(imagePath, imageSize);
}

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
        isJpeg = data.startsWith("\xFF\xD8");
        if (isJpeg) {
            const QByteArray optimised = exportutil::optimisedJpeg(data);
            if (!optimised.isEmpty() && optimised.size() < data.size())
                data = optimised;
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
    if (!writer.write(gray ? img.convertToFormat(QImage::Format_Grayscale8)
                           : img.convertToFormat(QImage::Format_RGB888)))
        return nullptr;
    return HPDF_LoadJpegImageFromMem(m_pdf, reinterpret_cast<const HPDF_BYTE *>(jpeg.constData()),
                                     HPDF_UINT(jpeg.size()));
}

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

namespace {

// A number of a content stream: at most two decimals, no trailing zeros.
void appendNumber(std::string &out, double v)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f", std::abs(v) < 0.005 ? 0.0 : v);
    std::string t = buf;
    while (t.back() == '0')
        t.pop_back();
    if (t.back() == '.')
        t.pop_back();
    out += t;
}

} // namespace

std::string PdfExportHandler::textLayer(const ExportPage &page, double s, double ptX, double ptY,
                                        double pageH)
{
    const exportutil::PageLayout layout = exportutil::pageLayout(page);
    if (layout.areas.empty())
        return {};                  // a page without text
    std::string out = "BT\n3 Tr\n"; // invisible
    static const char hex[] = "0123456789ABCDEF";
    for (const exportutil::LayoutArea &area : layout.areas) {
        const double areaSize = textSize(area) * s * ptY;
        for (const exportutil::LayoutLine &line : area.lines) {
            // One size and baseline per line, so that viewers see one line of text.
            const double size = std::min(
                std::max(area.table ? line.box.height() * s * ptY / (kAscent + kDescent) : areaSize,
                         0.5),
                1000.0);
            const double baseline = pageH - baselineOf(line, size / (s * ptY)) * s * ptY;
            out += kTextFont;
            out += ' ';
            appendNumber(out, size);
            out += " Tf\n";
            auto appendCode = [&out](ushort u) {
                out += hex[(u >> 12) & 15];
                out += hex[(u >> 8) & 15];
                out += hex[(u >> 4) & 15];
                out += hex[u & 15];
            };
            bool first = true;
            double end = 0; // where the word before ends, in points
            for (const exportutil::LayoutWord &w : line.words) {
                const QString &text = w.text;
                if (text.isEmpty())
                    continue;
                // The word's place in points. The engine's boxes of neighbouring words may touch
                // or overlap (a colon close to its label): a word then starts a little after the
                // one before it, else extractors take the two for one word.
                double left = w.box.left() * s * ptX;
                double right = (w.box.right() + 1) * s * ptX;
                if (!first) {
                    left = std::max(left, end + kMinWordGap * size);
                    right = std::max(right, left + 0.2 * (w.box.width() * s * ptX));
                    // A blank between the words, from the end of one to the start of the next.
                    appendNumber(out,
                                 qBound(1.0, 100.0 * (left - end) / (kAdvance * size), 10000.0));
                    out += " Tz <";
                    appendCode(0x20);
                    out += "> Tj\n";
                }
                first = false;
                end = right;
                // Every code advances by the same width: the horizontal scaling stretches the
                // word over its box.
                const double natural = text.size() * kAdvance * size;
                appendNumber(out, qBound(1.0, 100.0 * (right - left) / natural, 10000.0));
                out += " Tz 1 0 0 1 ";
                appendNumber(out, left);
                out += ' ';
                appendNumber(out, baseline);
                out += " Tm <";
                for (const QChar c : text)
                    appendCode(c.unicode());
                out += "> Tj\n";
            }
        }
    }
    out += "ET\n";
    return out;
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

void PdfExportHandler::doHandle(const ExportPage &page, int)
{
    if (!m_pdf || failed())
        return;
    const QString tag = exportutil::languageTag(page.mainlang(), page.otherlangs());
    if (!tag.isEmpty())
        ++m_langCount[tag];
    // A page of a PDF is that page itself, not the picture rendered from it.
    if (handleSourcePage(page)) {
        if (m_error)
            fail(QStringLiteral("Cannot write the text of %1 into the PDF (libharu error 0x%2).")
                     .arg(page.src())
                     .arg(m_error, 4, 16, QLatin1Char('0')));
        return;
    }
    const QString imagePath = QUrl(page.viewSrc(), QUrl::TolerantMode).toLocalFile();
    const QImage img = exportutil::readPageImage(imagePath);
    if (img.isNull()) {
        fail(QStringLiteral("Cannot read the page image %1.").arg(imagePath),
             platform::ErrorCode::Unknown);
        return;
    }
    HPDF_Image image = loadImage(imagePath, img);
    if (!image || m_error) {
        fail(QStringLiteral("Cannot put the page image %1 into the PDF (libharu error 0x%2).")
                 .arg(imagePath)
                 .arg(m_error, 4, 16, QLatin1Char('0')));
        return;
    }

    // A photo whose EXIF says it is shown turned was recognised turned: its page shows it so,
    // its data still as stored.
    const QImageIOHandler::Transformations turn = exportutil::shownTransformation(imagePath);
    const QSize shown =
        (turn & QImageIOHandler::TransformationRotate90) ? img.size().transposed() : img.size();

    // The page's real size: the resolution its picture (or the scan it was turned from)
    // states; pictures that state none are taken as scans of 300 dpi.
    bool assumed = false;
    const double dpi = exportutil::pageResolution(page, imagePath, &assumed);
    if (assumed)
        m_assumedPpi << QUrl(page.orgSrc(), QUrl::TolerantMode).fileName();
    const double ptX = 72.0 / dpi; // points per image pixel
    const double ptY = 72.0 / dpi;
    const double imageW = shown.width() * ptX;
    const double imageH = shown.height() * ptY;

    // A straightened scan keeps the scan's size: its picture, widened to hold the turned
    // corners, is centred on the page and the corners it gained fall outside.
    QRectF area;
    if (turn == QImageIOHandler::TransformationNone && page.viewSrc() != page.src()) {
        const QSize scan =
            exportutil::shownImageSize(QUrl(page.src(), QUrl::TolerantMode).toLocalFile());
        area = exportutil::straightenedScanArea(shown, scan);
    }
    const double offsetX = area.isEmpty() ? 0 : -area.left() * ptX;
    const double offsetY = area.isEmpty() ? 0 : -(shown.height() - area.bottom()) * ptY;
    const double pageW = area.isEmpty() ? imageW : area.width() * ptX;
    const double pageH = area.isEmpty() ? imageH : area.height() * ptY;

    HPDF_Page pdfPage = HPDF_AddPage(m_pdf);
    HPDF_Page_SetWidth(pdfPage, HPDF_REAL(pageW));
    HPDF_Page_SetHeight(pdfPage, HPDF_REAL(pageH));
    if (turn == QImageIOHandler::TransformationNone) {
        HPDF_Page_DrawImage(pdfPage, image, HPDF_REAL(offsetX), HPDF_REAL(offsetY),
                            HPDF_REAL(imageW), HPDF_REAL(imageH));
    } else {
        // The image's unit square (its origin at the stored picture's lower left corner) onto
        // the page, through the picture as shown.
        const auto onPage = [&](double u, double v) {
            const QPointF p =
                shownPoint(QPointF(u * img.width(), (1 - v) * img.height()), img.size(), turn);
            return QPointF(p.x() * ptX, pageH - p.y() * ptY);
        };
        const QPointF o = onPage(0, 0), x = onPage(1, 0) - o, y = onPage(0, 1) - o;
        HPDF_Page_GSave(pdfPage);
        HPDF_Page_Concat(pdfPage, HPDF_REAL(x.x()), HPDF_REAL(x.y()), HPDF_REAL(y.x()),
                         HPDF_REAL(y.y()), HPDF_REAL(o.x()), HPDF_REAL(o.y()));
        HPDF_Page_ExecuteXObject(pdfPage, image);
        HPDF_Page_GRestore(pdfPage);
    }
    // Word boxes are pixels of the recognised image, which the recognition rescaled.
    Kept kept;
    kept.text = textLayer(page, recognisedToImage(page, imagePath, shown), ptX, ptY, imageH);
    if (!kept.text.empty() && !area.isEmpty()) {
        std::string moved = "q\n1 0 0 1 ";
        appendNumber(moved, offsetX);
        moved += ' ';
        appendNumber(moved, offsetY);
        moved += " cm\n" + kept.text + "Q\n";
        kept.text = std::move(moved);
    }
    m_kept.push_back(kept);
    if (m_error)
        fail(QStringLiteral("Cannot write the text of %1 into the PDF (libharu error 0x%2).")
                 .arg(imagePath)
                 .arg(m_error, 4, 16, QLatin1Char('0')));
}

void PdfExportHandler::doClose()
{
    if (!m_pdf || failed())
        return;
    // libharu's file, then the finished one with a correct text map at the handler's path.
    const QString raw = m_path + QStringLiteral(".haru");
    const HPDF_STATUS rc = HPDF_SaveToFile(m_pdf, QFile::encodeName(raw).constData());
    HPDF_Free(m_pdf);
    m_pdf = nullptr;
    if (rc != HPDF_OK || m_error) {
        const QString code =
            QStringLiteral("libharu error 0x%1").arg(rc ? rc : m_error, 4, 16, QLatin1Char('0'));
        // libharu says only that the write failed. A full disk is told as such, and looked
        // for now, while the part written still takes its space.
        const QString full = platform::diskFullProblem(QFileInfo(raw).absolutePath());
        fail(full.isEmpty()
                 ? QStringLiteral("Write pdf file failed (%1).").arg(code)
                 : QStringLiteral("%1 No space left to write the PDF (%2).").arg(full, code));
    } else {
        try {
            // The document's language: the one most of its pages were recognised in.
            int most = 0;
            for (auto it = m_langCount.cbegin(); it != m_langCount.cend(); ++it)
                if (it.value() > most) {
                    most = it.value();
                    m_meta.lang = it.key();
                }
            finishPdf(raw, m_path, m_meta, m_kept);
            noteAssumedResolution();
        } catch (const std::exception &e) {
            fail(QStringLiteral("Write pdf file failed: %1").arg(QString::fromLocal8Bit(e.what())));
        }
    }
    QFile::remove(raw);
}

void PdfExportHandler::noteAssumedResolution()
{
    if (m_assumedPpi.isEmpty())
        return;
    const int shown = std::min<int>(m_assumedPpi.size(), 10);
    QString names = QStringList(m_assumedPpi.mid(0, shown)).join(QStringLiteral(", "));
    if (m_assumedPpi.size() > shown)
        names += QCoreApplication::translate("PdfExportHandler", ", and %1 more")
                     .arg(m_assumedPpi.size() - shown);
    note(m_assumedPpi.size() == 1
             ? QCoreApplication::translate(
                   "PdfExportHandler",
                   "The picture of 1 page states no resolution, or only a screen's; its "
                   "page has the size of a scan at %1 dpi: %2.")
                   .arg(exportutil::kAssumedPpi)
                   .arg(names)
             : QCoreApplication::translate(
                   "PdfExportHandler",
                   "The pictures of %1 pages state no resolution, or only a screen's; "
                   "their pages have the size of scans at %2 dpi: %3.")
                   .arg(m_assumedPpi.size())
                   .arg(exportutil::kAssumedPpi)
                   .arg(names));
}

AbsExportHandler *CreatePdfHandler()
{
    return new PdfExportHandler;
}
