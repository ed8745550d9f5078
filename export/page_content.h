#pragma once

#include <QDomDocument>
#include <QString>
#include <QStringList>

#include <vector>

// What a page's HTML says, as lines and tables: the one reading of page mark-up that every
// export format shares. The mark-up is either the recognition's own (one div per text band or
// table, lines ended by <br/>, words and fields joined by blanks, or "&nbsp;" in pages stored
// by earlier versions) or the rich text of the editor after a correction (html, head, body,
// p elements). Blanks are collapsed as a browser shows them; a line never starts or ends with
// a blank.
namespace exportutil {

struct PageCell
{
    int row = 0; // grid position of the top-left corner
    int col = 0;
    int rowspan = 1;
    int colspan = 1;
    QStringList lines;

    // The lines joined by single blanks.
    QString text() const { return lines.join(QLatin1Char(' ')); }
};

// A table placed on a grid: every cell at the row and column where an HTML renderer puts it
// (positions covered by a row span from above are skipped).
struct PageTable
{
    int rows = 0;
    int cols = 0;
    std::vector<PageCell> cells; // row by row, left to right

    // The cell whose top-left corner is (r, c), or null.
    const PageCell *startingAt(int r, int c) const;
    // The cell covering (r, c), or null (a hole in a ragged table).
    const PageCell *covering(int r, int c) const;
};

struct PageBlock
{
    bool isTable = false;
    QStringList lines; // a text block's lines; may hold empty lines, never only empty ones
    PageTable table;
};

struct PageContent
{
    bool parsed = false; // false: the mark-up could not be read at all
    std::vector<PageBlock> blocks;

    int tableCount() const;
    // Every line of the page in reading order: text lines, then table cells row by row, each
    // cell's lines in turn. Empty lines are left out.
    QStringList allLines() const;
    // The page as plain text: text lines as they are, a table row as one line of tab-separated
    // cells (a cell spanning n columns is followed by n - 1 empty ones), blocks one after the
    // other. No line break at the end.
    QString plainText() const;
};

// Page mark-up as an XML document whose text nodes are all kept, blank ones too: the blank
// between two highlighted words is the only thing that separates them. (The toolkit's own XML
// reading drops text nodes that hold only white space.) `ok` tells whether the mark-up was
// well-formed XML.
QDomDocument markupDocument(const QByteArray &xml, bool *ok);

// The current form of stored mark-up (old "&nbsp;" separators become blanks).
QString upgradePageHtml(const QString &html);

// Reads a page's HTML (see above).
PageContent pageContent(const QString &html);

} // namespace exportutil
