#pragma once

#include "page_content.h"

#include <QString>
#include <QStringList>

#include <vector>

struct ExportPage;

// The paragraphs of a page's text as the recognition found them, for the formats whose text
// reflows (DOCX, HTML): the lines of one paragraph of the engine are one paragraph of running
// text; paragraphs stay apart, and so do the lines of a list item that start a new item.
// Where the page's text no longer has the recognised lines (a person added, removed or split
// lines), a block keeps the person's own line breaks: every line is a paragraph of its own.
namespace exportutil {

struct FlowParagraph
{
    // The parts of the paragraph that keep a line of their own: one for a paragraph of running
    // text; more for a list paragraph whose lines start items of their own.
    QStringList lines;
    bool heading = false;    // the block's letters are clearly larger than the page's body text
    bool listItem = false;   // the engine took it for a list item
    bool recognised = false; // a paragraph the engine found (not a line kept as written)
};

// How much larger than the page's usual letters (median line height) a block's (the median of
// its lines) must be to be a heading.
constexpr double kHeadingRatio = 1.5;

// One entry for every block of `content` (the reading of page.htmlResult), in order: the
// paragraphs of a text block; nothing for a table.
std::vector<std::vector<FlowParagraph>> pageFlow(const ExportPage &page,
                                                 const PageContent &content);

// The paragraphs of one table cell.
using CellParagraphs = std::vector<FlowParagraph>;

// One entry for every block of `content`, in order: for a table, the paragraphs of each of
// its cells (in the order of PageTable::cells), found as for text blocks (no headings); for a
// text block nothing.
std::vector<std::vector<CellParagraphs>> cellFlow(const ExportPage &page,
                                                  const PageContent &content);

// Lines joined into running text: with a blank between them, or directly where a line ends in
// a hyphen after a letter ("clergy-" + "men" gives "clergy-men": the hyphen stays, as a word
// broken on the page may be a hyphenated one).
QString joinLines(const QStringList &lines);

} // namespace exportutil
