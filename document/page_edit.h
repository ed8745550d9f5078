#pragma once

// The files-mode edit of a page document: the text as the person left it in the editor,
// brought back into the document word by word.

#include "page_document.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace doc {

// The text of an edited page, as lines and tables. Lines never start or end with a blank and
// hold single blanks only.
struct EditedCell
{
    int row = 0; // grid position of the top-left corner
    int col = 0;
    int rowspan = 1;
    int colspan = 1;
    QStringList lines;
};

struct EditedTable
{
    int rows = 0;
    int cols = 0;
    std::vector<EditedCell> cells; // row by row, left to right
};

struct EditedBlock
{
    bool isTable = false;
    QStringList lines; // a text block's lines; may hold empty ones
    EditedTable table;
};

struct EditedText
{
    std::vector<EditedBlock> blocks;
};

// The page's text in that form (what the editor would give back unchanged).
EditedText editedText(const PageDocument &d);

// Reads page mark-up into that form: the mark-up pageHtml makes, that of earlier versions
// (words and lines joined by "&nbsp;"), and the rich text the editor gives back (html, head,
// body, p elements, its own tables). Blanks collapse as a browser shows them; <br> and the
// ends of block elements end lines; a table's cells are placed on its grid as HTML places
// them. Mark-up that is not well formed is read as far as it goes; it never fails.
EditedText readMarkup(const QString &markup);

// Brings the edited text into `d`: the words are matched with the document's (the longest
// common sequence of words over the whole page). Matched words stay as they are; changed runs
// are rewritten as rewriteWords does (a corrected word keeps its box and identity, a split or
// joined one shares or merges boxes), and words typed where there were none have no place.
// Each line of the edit goes into the region, table cell and paragraph of its first matched
// word (a line of typed words only, with the line before it); a line the person broke off
// another counts as broken by hand. The edit's table cells go into the document's cells at
// the same grid positions. Regions that lose all their words go; table cells stay.
// Returns whether anything changed (then d.edits is counted up).
bool applyText(PageDocument &d, const EditedText &text);

} // namespace doc
