#pragma once

#include <string>

// The font of a searchable PDF's invisible text layer: a TrueType program written here, with
// one empty glyph of a fixed advance that every character code is drawn with. The layer is
// never painted (text rendering mode 3), so it needs no shapes, only the advance that spaces a
// word's characters over its box and the ascent and descent that give each word its height in
// text extraction and selection. A few hundred bytes in place of a subset of a real font.
namespace exportutil {

// Font design units per em of the program; every metric below is in these units.
constexpr int kGlyphlessUnitsPerEm = 1000;
// The advance of every glyph: a word of n UTF-16 code units set at size s is n * s / 2 wide.
constexpr int kGlyphlessAdvance = 500;
// Share of the font size above and below the baseline that the font declares (its hhea and
// OS/2 tables, and the PDF font descriptor). These numbers only shape the boxes that viewers
// select and extractors report for each word: the text layer sets a block's text at one size
// large enough for its line spacing, and these proportions keep each word's box on its ink.
constexpr int kGlyphlessAscent = 600;
constexpr int kGlyphlessDescent = 150; // below the baseline, positive

// The TrueType font program (an OpenType file with TrueType outlines): glyph 0 (.notdef) and
// glyph 1, both empty with the advance kGlyphlessAdvance; its character map maps the space to
// glyph 1 (a PDF reaches the glyph through a CID-to-glyph map, not through it). `name` is the
// font's PostScript name (ASCII letters and digits).
std::string glyphlessTrueType(const std::string &name);

} // namespace exportutil
