#pragma once

#include "document/page_document.h"

#include <QLine>
#include <QRect>
#include <QString>

#include <vector>

struct ExportPage;

// Where a page's text lies on the picture read, from its document: every word at its box, a
// corrected word at the box it kept (or shared, or merged), and a word the person typed where
// nothing was read between its neighbours on its line (a line of typed words only below the
// line before it). Used by the formats that keep positions (searchable PDF, hOCR).
//
// Boxes are pixels of the image that was recognised (see ocr/tesseract_result.h), y down,
// right and bottom exclusive.
namespace exportutil {

struct LayoutWord
{
    QString text;
    QRect box;
    int conf = 100;     // 0..100; corrected and accepted words count as certain
    doc::WordId id = 0; // the word's identity within its page
    bool placed = true; // false: a typed word whose box is estimated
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
};

PageLayout pageLayout(const ExportPage &page);

} // namespace exportutil
