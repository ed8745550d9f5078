#pragma once

#include "page_content.h"

#include <QLine>
#include <QRect>
#include <QString>

#include <vector>

struct ExportPage;

// Where a page's current text lies on the page image: the recognised words with their boxes,
// and where a person corrected the text, the corrected text over the recognised places. Used
// by the formats that keep positions (searchable PDF, hOCR).
//
// Boxes are pixels of the image that was recognised (see ocr/tesseract_result.h), y down,
// right and bottom exclusive.
namespace exportutil {

struct LayoutWord
{
    QString text;
    QRect box;
    int conf = 100; // 0..100; corrected words count as certain
};

struct LayoutLine
{
    QRect box;
    std::vector<LayoutWord> words;
    // What the engine said of the line, where the results know it (-1 / false otherwise):
    // its paragraph (unique within the area, table cells included) and its measures.
    int para = -1;
    bool listItem = false;
    bool measured = false; // the baseline and sizes below are known
    QLine baseline;        // through two points of the baseline
    double rowHeight = 0;  // x-height plus ascenders minus descenders
    double ascenders = 0;  // 0 or more
    double descenders = 0; // 0 or less
};

// One text band or table of the page.
struct LayoutArea
{
    QRect box;
    bool table = false;
    std::vector<LayoutLine> lines;
};

struct PageLayout
{
    std::vector<LayoutArea> areas;
    // False when the corrected text no longer has the recognised lines: then its lines are
    // spread over the text area instead of lying on recognised lines.
    bool linesMatch = true;
    int correctedLines = 0;
};

// The layout of `page`'s current text over its recognised words. A recognised line whose text
// was changed carries the new text, its words spread over the line's box by their lengths.
PageLayout pageLayout(const ExportPage &page);

} // namespace exportutil
