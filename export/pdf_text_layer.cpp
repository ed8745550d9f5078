// The searchable PDF's text layer: each word invisible at its place, in a font of one empty glyph.
#include "pdf_parts.h"

#include "document/ExportPage.h"
#include "glyphless_font.h"
#include "page_layout.h"

#include <algorithm>
#include <cmath>

namespace pdfexport {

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

} // namespace pdfexport

using namespace pdfexport;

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
