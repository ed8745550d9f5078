#pragma once

// The files-mode view of a page document: its text as the editor shows it (page mark-up) and
// as plain text.

#include "page_document.h"

#include <QString>
#include <QStringList>

namespace doc {

// The highlight of an unsure word (Word::unsure) in every view.
constexpr const char kUnsureColour[] = "#FFFFAB";

// The page mark-up the text view edits: one "<div>" per region; in a text region the lines
// joined by "<br/>" and their words by single blanks, unsure words in a span with the
// highlight as background; a table as an HTML table (border 1, no cell spacing, full width)
// whose cells carry their spans and their columns' share of the width in percent. Texts are
// escaped (& < >). This is the only place page mark-up is made.
QString pageHtml(const PageDocument &d);

// The page as plain text: text regions line by line; a table row as one line of cells
// separated by tabs (a cell spanning n columns followed by n - 1 empty ones, empty cells at
// the row's end left out), a cell's lines joined by blanks. Regions follow each other on the
// next line; regions without words are left out. No line break at the end.
QString plainText(const PageDocument &d);

// The lines of a block, each its words joined by blanks.
QStringList blockLines(const TextBlock &b);

} // namespace doc
