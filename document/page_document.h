#pragma once

// A page's text as one value: what the engine read and what the person corrected, with every
// word where it lies on the page. The files-mode text, the list-mode fields, the project file
// and every export are views of this value; a correction made through any of them is a change
// of the document, so all of them show it.
//
// Structure, top to bottom: regions in reading order, each a text block (paragraphs of lines
// of words) or a table (a grid of cells, each holding paragraphs of its own). Every word keeps
// an identity (`id`) that stays with it through corrections, so that a view can point at a
// word and find it again after the text around it changed.
//
// Coordinates are pixels of the picture that was read (`imageSize`), y growing downwards,
// right and bottom edges exclusive. `transform` carries them back to the picture the person
// added (ocr::PageTransform::toSource).
//
// Plain values: copied, compared and stored as they are; no Qt object, no thread affinity.
// A page shares its document read-only (std::shared_ptr<const PageDocument>); an edit makes a
// changed copy.

#include "ocr/page_transform.h"

#include <QString>
#include <QtGlobal>

#include <cstdint>
#include <vector>

namespace doc {

// A box of the picture read. Empty (no place known): a word the person typed where the engine
// read nothing, and lines and regions made of such words only.
struct Box
{
    int left = 0;
    int top = 0;
    int right = 0;  // exclusive
    int bottom = 0; // exclusive

    bool empty() const { return right <= left || bottom <= top; }
    int width() const { return right - left; }
    int height() const { return bottom - top; }
    // The smallest box holding both; an empty box adds nothing.
    Box united(const Box &o) const;
    bool operator==(const Box &o) const
    {
        return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
    }
    bool operator!=(const Box &o) const { return !(*this == o); }
};

// A word's identity within its page: unique among the page's words, never reused for another
// word of the page, kept by a correction of the word. 0 names no word.
using WordId = quint32;

// Confidence below which a word read by the engine is shown as unsure.
constexpr float kUnsureBelow = 90;

struct Word
{
    enum Flag : quint8 {
        Corrected = 1, // the person changed its text
        Accepted = 2,  // the person confirmed the text as read
        Typed = 4,     // the person typed it where the engine read no word (no box of its own)
    };

    WordId id = 0;
    QString text; // never empty, never holds a blank
    Box box;
    float conf = 100; // the engine's confidence 0..100, as read (a correction leaves it)
    QString lang;     // the engine's language code; empty: the page's main language
    quint8 flags = 0;

    bool corrected() const { return flags & Corrected; }
    bool accepted() const { return flags & Accepted; }
    bool typed() const { return flags & Typed; }
    // Shown highlighted: read with a low confidence, and neither corrected nor accepted since.
    bool unsure() const { return conf < kUnsureBelow && !(flags & (Corrected | Accepted)); }
    // The confidence the person should see: 100 once corrected or accepted.
    int shownConf() const;

    bool operator==(const Word &o) const
    {
        return id == o.id && text == o.text && box == o.box && conf == o.conf && lang == o.lang &&
               flags == o.flags;
    }
    bool operator!=(const Word &o) const { return !(*this == o); }
};

struct Line
{
    // The engine's measures of the line, where it gave them (`measured`): the baseline through
    // (baseX0, baseY0) and (baseX1, baseY1), the row height (x-height plus ascenders minus
    // descenders), the rise of tall letters (0 or more) and the depth below the baseline
    // (0 or less).
    bool measured = false;
    int baseX0 = 0;
    int baseY0 = 0;
    int baseX1 = 0;
    int baseY1 = 0;
    float rowHeight = 0;
    float ascenders = 0;
    float descenders = 0;
    // The person broke the text here: the line starts where the engine's line did not. Formats
    // that reflow text keep such a break.
    bool byHand = false;
    std::vector<Word> words; // in reading order

    // The words' boxes united; empty when no word has a place.
    Box box() const;
    // The words' texts joined by single blanks.
    QString text() const;

    bool operator==(const Line &o) const;
    bool operator!=(const Line &o) const { return !(*this == o); }
};

struct Paragraph
{
    // A paragraph the engine found. Lines of earlier versions' results, which had no
    // paragraphs, are each a paragraph of their own with `engine` false.
    bool engine = false;
    bool listItem = false; // the engine took it for an item of a list
    std::vector<Line> lines;

    bool operator==(const Paragraph &o) const
    {
        return engine == o.engine && listItem == o.listItem && lines == o.lines;
    }
    bool operator!=(const Paragraph &o) const { return !(*this == o); }
};

// Paragraphs: the text of a text band, or of one table cell.
struct TextBlock
{
    std::vector<Paragraph> paras;

    Box box() const;
    bool hasWords() const;
    // The lines in order, across paragraphs.
    std::vector<const Line *> lines() const;

    bool operator==(const TextBlock &o) const { return paras == o.paras; }
    bool operator!=(const TextBlock &o) const { return !(*this == o); }
};

// One table cell, placed on the table's grid as HTML places cells: `row` and `col` are its
// top-left grid position.
struct Cell
{
    int row = 0;
    int col = 0;
    int rowspan = 1;
    int colspan = 1;
    int width = 0; // pixels of the picture read
    TextBlock content;

    bool operator==(const Cell &o) const
    {
        return row == o.row && col == o.col && rowspan == o.rowspan && colspan == o.colspan &&
               width == o.width && content == o.content;
    }
    bool operator!=(const Cell &o) const { return !(*this == o); }
};

struct Table
{
    std::vector<int> rowYs; // row boundaries, ascending (pixels of the picture read)
    std::vector<int> colXs; // column boundaries, ascending
    int rows = 0;           // grid size
    int cols = 0;
    std::vector<Cell> cells; // row by row, left to right

    // The cell whose top-left corner is (r, c), or null.
    const Cell *startingAt(int r, int c) const;
    // The cell covering (r, c), or null (a hole in a ragged table).
    const Cell *covering(int r, int c) const;
    // Each column interval's share of the table width in whole percent (truncated, so the sum
    // may be below 100); empty with fewer than two boundaries or a zero total width.
    std::vector<int> columnPercents() const;

    bool operator==(const Table &o) const
    {
        return rowYs == o.rowYs && colXs == o.colXs && rows == o.rows && cols == o.cols &&
               cells == o.cells;
    }
    bool operator!=(const Table &o) const { return !(*this == o); }
};

struct Region
{
    enum class Kind : quint8 { Text = 1, Table = 2 };
    Kind kind = Kind::Text;
    TextBlock text; // Kind::Text
    Table table;    // Kind::Table

    bool isTable() const { return kind == Kind::Table; }
    bool operator==(const Region &o) const
    {
        return kind == o.kind && text == o.text && table == o.table;
    }
    bool operator!=(const Region &o) const { return !(*this == o); }
};

struct PageDocument
{
    std::vector<Region> regions;
    // The picture the word boxes refer to; empty when not known (pages of earlier versions
    // whose size was not kept).
    ocr::SizeI imageSize;
    // From the picture the person added to the picture read. No steps and an empty source
    // size: not known (pages of earlier versions); the boxes then refer to the picture shown.
    ocr::PageTransform transform;
    WordId nextId = 1; // the identity the next new word gets
    int edits = 0;     // corrections made since the page was read

    bool hasCorrections() const { return edits > 0; }
    // No word at all (nothing read, or everything removed).
    bool hasWords() const;
    int wordCount() const;
    // The word of identity `id`, or null.
    const Word *word(WordId id) const;

    // Calls f(const Word &) / f(Word &) for every word in reading order: text blocks' words,
    // and each table's cells in grid order.
    template <typename F> void forEachWord(F &&f) const;
    template <typename F> void forEachWord(F &&f);
    // Calls f(const TextBlock &) for every text block in reading order: each text region, and
    // each table's cells in grid order.
    template <typename F> void forEachBlock(F &&f) const;
    template <typename F> void forEachBlock(F &&f);

    bool operator==(const PageDocument &o) const
    {
        return regions == o.regions && imageSize == o.imageSize && transform == o.transform &&
               nextId == o.nextId && edits == o.edits;
    }
    bool operator!=(const PageDocument &o) const { return !(*this == o); }
};

template <typename F> void PageDocument::forEachBlock(F &&f) const
{
    for (const Region &r : regions) {
        if (r.isTable())
            for (const Cell &c : r.table.cells)
                f(c.content);
        else
            f(r.text);
    }
}

template <typename F> void PageDocument::forEachBlock(F &&f)
{
    for (Region &r : regions) {
        if (r.isTable())
            for (Cell &c : r.table.cells)
                f(c.content);
        else
            f(r.text);
    }
}

template <typename F> void PageDocument::forEachWord(F &&f) const
{
    forEachBlock([&f](const TextBlock &b) {
        for (const Paragraph &p : b.paras)
            for (const Line &l : p.lines)
                for (const Word &w : l.words)
                    f(w);
    });
}

template <typename F> void PageDocument::forEachWord(F &&f)
{
    forEachBlock([&f](TextBlock &b) {
        for (Paragraph &p : b.paras)
            for (Line &l : p.lines)
                for (Word &w : l.words)
                    f(w);
    });
}

// Removes lines without words, paragraphs without lines and text regions without paragraphs
// (table cells stay, empty or not).
void prune(PageDocument &d);

} // namespace doc
