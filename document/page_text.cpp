/*
 * Walks a page document's regions in order and builds strings from them, leaving the document as
 * it is. The mark-up and the plain text take separate paths: pageHtml sends each region to
 * blockHtml or tableHtml, which uses blockHtml again for its cells, while plainText gathers lines
 * through blockLines. Both paths drop the borders between paragraphs. They differ on a line
 * without words: the mark-up keeps its break, blockLines leaves it out.
 */
#include "page_text.h"

namespace doc {

namespace {

// Goes through the text once, so the ampersand of an entity just written is not escaped again.
// Quotes stay as they are: the result fits between tags, not inside an attribute value.
QString escaped(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c == QLatin1Char('&'))
            out += QLatin1String("&amp;");
        else if (c == QLatin1Char('<'))
            out += QLatin1String("&lt;");
        else if (c == QLatin1Char('>'))
            out += QLatin1String("&gt;");
        else
            out += c;
    }
    return out;
}

QString blockHtml(const TextBlock &b)
{
    QString out;
    bool firstLine = true;
    for (const Paragraph &p : b.paras) {
        for (const Line &l : p.lines) {
            if (!firstLine)
                out += QLatin1String("<br/>");
            firstLine = false;
            bool firstWord = true;
            for (const Word &w : l.words) {
                if (!firstWord)
                    out += QLatin1Char(' ');
                firstWord = false;
                if (w.unsure())
                    out += QStringLiteral("<span style=\"background-color:%1\">%2</span>")
                               .arg(QLatin1String(kUnsureColour), escaped(w.text));
                else
                    out += escaped(w.text);
            }
        }
    }
    return out;
}

// Relies on the cells being sorted by row, since rows are only opened forwards.
QString tableHtml(const Table &t)
{
    const std::vector<int> pcts = t.columnPercents();
    QString out = QStringLiteral("<table border=\"1\" cellspacing=\"0\" style=\"width:100%\">\n");
    int row = -1;
    for (const Cell &c : t.cells) {
        // Closes the open row and opens the next until the cell's own is reached: from row 1 to a
        // cell in row 3, row 2 is written empty.
        while (row < c.row) {
            if (row >= 0)
                out += QLatin1String("</tr>\n");
            out += QLatin1String("<tr>\n");
            ++row;
        }
        // Percents of 20, 30 and 50 give 80 for a cell at column 1 spanning two columns; a span
        // reaching past the last column adds nothing more.
        int w = 0;
        for (int i = std::max(0, c.col); i < c.col + c.colspan && i < int(pcts.size()); ++i)
            w += pcts[size_t(i)];
        out += QStringLiteral("<td colspan=\"%1\" rowspan=\"%2\" width=\"%3%\">")
                   .arg(c.colspan)
                   .arg(c.rowspan)
                   .arg(w);
        out += blockHtml(c.content);
        out += QLatin1String("</td>\n");
    }
    // Rows without cells of their own (all covered from above) are rows all the same.
    while (row < t.rows - 1) {
        if (row >= 0)
            out += QLatin1String("</tr>\n");
        out += QLatin1String("<tr>\n");
        ++row;
    }
    if (row >= 0)
        out += QLatin1String("</tr>\n");
    out += QLatin1String("</table>\n");
    return out;
}

} // namespace

QString pageHtml(const PageDocument &d)
{
    QString out;
    for (const Region &r : d.regions) {
        out += QLatin1String("<div>");
        out += r.isTable() ? tableHtml(r.table) : blockHtml(r.text);
        out += QLatin1String("</div>");
    }
    return out;
}

QStringList blockLines(const TextBlock &b)
{
    QStringList out;
    for (const Paragraph &p : b.paras)
        for (const Line &l : p.lines)
            if (!l.words.empty())
                out << l.text();
    return out;
}

QString plainText(const PageDocument &d)
{
    QStringList out;
    for (const Region &r : d.regions) {
        if (!r.isTable()) {
            out << blockLines(r.text);
            continue;
        }
        for (int row = 0; row < r.table.rows; ++row) {
            QStringList cells;
            for (int col = 0; col < r.table.cols; ++col) {
                const Cell *c = r.table.startingAt(row, col);
                cells << (c ? blockLines(c->content).join(QLatin1Char(' ')) : QString());
            }
            // Only the end is trimmed, so empty cells further left still hold their column: "a",
            // "", "b", "" becomes a, two tabs, b.
            while (!cells.isEmpty() && cells.last().isEmpty())
                cells.removeLast();
            out << cells.join(QLatin1Char('\t'));
        }
    }
    return out.join(QLatin1Char('\n'));
}

} // namespace doc
