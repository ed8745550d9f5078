#include "glyphless_font.h"

#include <cstdint>
#include <map>
#include <vector>

// The file is an OpenType font (the "sfnt" container with TrueType
// outlines): a table directory, then the tables, each at a 4-byte boundary, all numbers big
// endian. The tables are the ones a TrueType font must have (cmap, glyf, head, hhea, hmtx, loca,
// maxp, name, post) and OS/2, which some readers ask for. Both glyphs are empty: their entries in
// loca are equal, so the glyf table holds no bytes.

namespace exportutil {

namespace {

class Bytes
{
public:
    void u16(int v)
    {
        m_data.push_back(char((v >> 8) & 0xFF));
        m_data.push_back(char(v & 0xFF));
    }
    void u32(uint32_t v)
    {
        u16(int(v >> 16));
        u16(int(v & 0xFFFF));
    }
    void zeros(int n) { m_data.append(size_t(n), '\0'); }
    void text(const std::string &s) { m_data += s; }
    const std::string &data() const { return m_data; }

private:
    std::string m_data;
};

// The checksum of a table: its bytes, zero-padded to a multiple of four, summed as 32-bit words.
uint32_t checksum(const std::string &t)
{
    uint32_t sum = 0;
    for (size_t i = 0; i < t.size(); i += 4) {
        uint32_t word = 0;
        for (size_t k = 0; k < 4; ++k)
            word = (word << 8) | (i + k < t.size() ? uint8_t(t[i + k]) : 0u);
        sum += word;
    }
    return sum;
}

constexpr int kGlyphs = 2;

std::string head()
{
    Bytes b;
    b.u32(0x00010000); // version
    b.u32(0x00010000); // font revision
    b.u32(0);          // checksum adjustment, set once the whole file is known
    b.u32(0x5F0F3CF5); // magic number
    b.u16(0x000B);     // baseline and left side bearing at 0, integer scaling
    b.u16(kGlyphlessUnitsPerEm);
    b.zeros(16);                        // created and modified: not stated
    b.u16(0);                           // xMin
    b.u16(-kGlyphlessDescent & 0xFFFF); // yMin
    b.u16(kGlyphlessAdvance);           // xMax
    b.u16(kGlyphlessAscent);            // yMax
    b.u16(0);                           // regular style
    b.u16(3);                           // smallest readable size in pixels
    b.u16(2);                           // font direction: left to right with neutrals
    b.u16(0);                           // loca holds 16-bit offsets (halved)
    b.u16(0);                           // glyph data format
    return b.data();
}

std::string hhea()
{
    Bytes b;
    b.u32(0x00010000);
    b.u16(kGlyphlessAscent);
    b.u16(-kGlyphlessDescent & 0xFFFF);
    b.u16(0);                 // line gap
    b.u16(kGlyphlessAdvance); // largest advance
    b.u16(0);                 // least left side bearing
    b.u16(0);                 // least right side bearing
    b.u16(0);                 // largest extent
    b.u16(1);                 // caret upright: rise 1, run 0, offset 0
    b.u16(0);
    b.u16(0);
    b.zeros(8);     // reserved
    b.u16(0);       // metric data format
    b.u16(kGlyphs); // advances listed in hmtx
    return b.data();
}

std::string hmtx()
{
    Bytes b;
    for (int g = 0; g < kGlyphs; ++g) {
        b.u16(kGlyphlessAdvance);
        b.u16(0); // left side bearing
    }
    return b.data();
}

std::string maxp()
{
    Bytes b;
    b.u32(0x00010000); // version 1.0: TrueType outlines
    b.u16(kGlyphs);
    b.zeros(4 * 2); // points and contours, simple and composite
    b.u16(2);       // zones: the twilight zone is not used
    b.zeros(9 * 2); // twilight points, storage, definitions, stack, instructions, components
    return b.data();
}

std::string loca()
{
    Bytes b;
    for (int g = 0; g <= kGlyphs; ++g)
        b.u16(0); // every glyph empty
    return b.data();
}

// A format 4 subtable (Windows, Unicode BMP) mapping U+0020 to glyph 1.
std::string cmap()
{
    Bytes sub;
    const int segments = 2; // the space, and the closing segment at U+FFFF
    sub.u16(4);
    sub.u16(16 + 8 * segments); // length
    sub.u16(0);                 // language
    sub.u16(2 * segments);
    sub.u16(4); // search range: 2 * largest power of two <= segments
    sub.u16(1); // its log2
    sub.u16(0); // range shift
    sub.u16(0x0020);
    sub.u16(0xFFFF); // end codes
    sub.u16(0);      // reserved pad
    sub.u16(0x0020);
    sub.u16(0xFFFF);              // start codes
    sub.u16((1 - 0x20) & 0xFFFF); // deltas: space -> 1
    sub.u16(1);                   // U+FFFF -> 0
    sub.u16(0);
    sub.u16(0); // range offsets
    Bytes b;
    b.u16(0); // version
    b.u16(1); // one subtable
    b.u16(3);
    b.u16(1);
    b.u32(12);
    b.text(sub.data());
    return b.data();
}

// Family, style, full and PostScript names, in the Windows records (UTF-16BE).
std::string name(const std::string &psName)
{
    const std::map<int, std::string> names{{1, psName}, {2, "Regular"}, {4, psName}, {6, psName}};
    Bytes records, strings;
    int offset = 0;
    for (const auto &n : names) {
        std::string utf16;
        for (char c : n.second) {
            utf16.push_back('\0');
            utf16.push_back(c);
        }
        records.u16(3);
        records.u16(1);
        records.u16(0x0409); // English (United States)
        records.u16(n.first);
        records.u16(int(utf16.size()));
        records.u16(offset);
        strings.text(utf16);
        offset += int(utf16.size());
    }
    Bytes b;
    b.u16(0);
    b.u16(int(names.size()));
    b.u16(6 + 12 * int(names.size())); // where the strings start
    b.text(records.data());
    b.text(strings.data());
    return b.data();
}

std::string post()
{
    Bytes b;
    b.u32(0x00030000);    // version 3: no glyph names
    b.u32(0);             // italic angle
    b.u16(-100 & 0xFFFF); // underline position
    b.u16(50);            // underline thickness
    b.u32(1);             // fixed pitch
    b.zeros(16);          // memory needs: unknown
    return b.data();
}

std::string os2()
{
    Bytes b;
    b.u16(1);                    // version
    b.u16(kGlyphlessAdvance);    // average advance
    b.u16(400);                  // weight: regular
    b.u16(5);                    // width: medium
    b.u16(0);                    // may be embedded and installed
    for (int i = 0; i < 11; ++i) // sub- and superscript sizes and offsets, strikeout, class
        b.u16(0);
    b.zeros(10);    // PANOSE: any
    b.zeros(16);    // Unicode ranges
    b.text("NONE"); // vendor
    b.u16(0x0040);  // regular
    b.u16(0x0020);  // first and last character mapped
    b.u16(0x0020);
    b.u16(kGlyphlessAscent);
    b.u16(-kGlyphlessDescent & 0xFFFF);
    b.u16(0); // typographic line gap
    b.u16(kGlyphlessAscent);
    b.u16(kGlyphlessDescent);
    b.u32(1); // code page: Latin 1
    b.u32(0);
    return b.data();
}

} // namespace

std::string glyphlessTrueType(const std::string &psName)
{
    // Sorted by tag, as the directory must be.
    const std::vector<std::pair<std::string, std::string>> tables{
        {"OS/2", os2()},        {"cmap", cmap()}, {"glyf", std::string()}, {"head", head()},
        {"hhea", hhea()},       {"hmtx", hmtx()}, {"loca", loca()},        {"maxp", maxp()},
        {"name", name(psName)}, {"post", post()}};
    const int n = int(tables.size());
    int power = 1, log2 = 0;
    while (power * 2 <= n) {
        power *= 2;
        ++log2;
    }
    Bytes dir;
    dir.u32(0x00010000); // TrueType outlines
    dir.u16(n);
    dir.u16(power * 16);
    dir.u16(log2);
    dir.u16(n * 16 - power * 16);
    std::string body;
    uint32_t offset = uint32_t(12 + 16 * n);
    size_t headAt = 0;
    for (const auto &t : tables) {
        dir.text(t.first);
        dir.u32(checksum(t.second));
        dir.u32(offset);
        dir.u32(uint32_t(t.second.size()));
        if (t.first == "head")
            headAt = offset;
        std::string padded = t.second;
        padded.append((4 - padded.size() % 4) % 4, '\0');
        body += padded;
        offset += uint32_t(padded.size());
    }
    std::string font = dir.data() + body;
    // head's checkSumAdjustment makes the whole file sum to 0xB1B0AFBA.
    const uint32_t adjust = 0xB1B0AFBAu - checksum(font);
    for (int k = 0; k < 4; ++k)
        font[headAt + 8 + size_t(k)] = char((adjust >> (24 - 8 * k)) & 0xFF);
    return font;
}

} // namespace exportutil
