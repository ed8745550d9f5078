#pragma once

#include "document/page_document.h"

#include <QString>
#include <QStringList>

#include <vector>

struct ExportPage;

// The paragraphs of a page's text for the formats whose text reflows (DOCX, HTML), read from
// its document: the lines of one paragraph the engine found are one paragraph of running
// text, except where the page broke a line on purpose (a short line, a wide gap, an indent)
// or the person did; paragraphs stay apart, and so do the lines of a list item that start a
// new item. Lines of results without paragraphs each stay a paragraph of their own.
namespace exportutil {

struct FlowParagraph
{
    // The parts of the paragraph that keep a line of their own: one for a paragraph of running
    // text; more where lines were broken on purpose.
    QStringList lines;
    bool heading = false;    // the block's letters are clearly larger than the page's body text
    bool listItem = false;   // the engine took it for a list item
    bool recognised = false; // a paragraph the engine found (not a line kept as written)
};

// How much larger than the page's usual letters (median line height) a block's (the median of
// its lines) must be to be a heading.
constexpr double kHeadingRatio = 1.5;

// The paragraphs of one text block.
using CellParagraphs = std::vector<FlowParagraph>;

// One entry per region of the page's document, in order.
struct RegionFlow
{
    CellParagraphs paras;              // a text region's
    std::vector<CellParagraphs> cells; // a table's, one per cell in the order of Table::cells
};

std::vector<RegionFlow> pageFlow(const ExportPage &page);

// Lines joined into running text: with a blank between them, or directly where a line ends in
// a hyphen after a letter ("clergy-" + "men" gives "clergy-men": the hyphen stays, as a word
// broken on the page may be a hyphenated one).
QString joinLines(const QStringList &lines);

} // namespace exportutil
