/*
 * Turns a page's HTML into blocks of text lines and tables placed on a grid, and gives that result
 * back as lines or plain text. pageContent upgrades old separators, parses the mark-up into a DOM
 * tree, and has a Reader walk that tree from the root. The Reader gathers characters into an open
 * line, lines into a pending list, and that list into a block whenever a block element or table
 * begins or ends. Each table cell is read by a Reader of its own, so its text stays apart from the
 * surrounding block. Mark-up that is not XML goes through QTextDocument instead and gives one
 * block of lines.
 */
#include "page_content.h"

#include "ocr/tesseract_result.h"

#include <QTextDocument>
#include <QXmlStreamReader>

#include <map>
#include <set>

namespace exportutil {

namespace {

bool isBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\n') || c == QLatin1Char('\t') ||
           c == QLatin1Char('\r') || c == QChar(0x00A0);
}

// Lower case lets mark-up with capital tags match the lists below; the empty string for
// non-elements makes walk pass over them.
QString tagOf(const QDomNode &n)
{
    return n.isElement() ? n.toElement().tagName().toLower() : QString();
}

bool isBlockTag(const QString &tag)
{
    static const std::set<QString> tags{
        QStringLiteral("div"),       QStringLiteral("p"),  QStringLiteral("h1"),
        QStringLiteral("h2"),        QStringLiteral("h3"), QStringLiteral("h4"),
        QStringLiteral("h5"),        QStringLiteral("h6"), QStringLiteral("li"),
        QStringLiteral("ul"),        QStringLiteral("ol"), QStringLiteral("pre"),
        QStringLiteral("blockquote")};
    return tags.count(tag) != 0;
}

// Elements whose text a browser does not show on the page; without this their contents would be
// read as page lines.
bool isSkipped(const QString &tag)
{
    return tag == QLatin1String("head") || tag == QLatin1String("style") ||
           tag == QLatin1String("script") || tag == QLatin1String("title");
}

// Collects lines and blocks while walking the DOM.
class Reader
{
public:
    std::vector<PageBlock> blocks;

    // Visits `first` and its later siblings, descending by recursion. The open line carries over
    // from one inline element to the next, so "wo<b>rd</b>" stays one word. A null node does
    // nothing.
    void walk(const QDomNode &first)
    {
        for (QDomNode n = first; !n.isNull(); n = n.nextSibling()) {
            if (n.isText() || n.isCDATASection()) {
                addText(n.nodeValue());
                continue;
            }
            const QString tag = tagOf(n);
            if (tag.isEmpty() || isSkipped(tag))
                continue;
            if (tag == QLatin1String("br")) {
                // Pushed even when empty, so two breaks in a row keep the empty line between them:
                // "a<br/><br/>b" gives "a", "", "b".
                m_lines << m_line;
                m_line.clear();
                // A blank waiting before the break must not open the next line: "a <br/>b" would
                // otherwise give " b".
                m_pendingBlank = false;
            } else if (tag == QLatin1String("table")) {
                endBlock();
                PageBlock b;
                b.isTable = true;
                b.table = readTable(n);
                if (b.table.rows > 0 && b.table.cols > 0)
                    blocks.push_back(std::move(b));
            } else if (isBlockTag(tag)) {
                // Closed on both sides, so text next to the element becomes a block of its own:
                // "a<div>b</div>c" gives three blocks. Nested block elements add no extra ones, as
                // endBlock stores nothing when no text was collected.
                endBlock();
                walk(n.firstChild());
                endBlock();
            } else {
                walk(n.firstChild()); // html, body, span, b, i, font ...
            }
        }
    }

    // The lines collected since the last block end, the open line included.
    QStringList takeLines()
    {
        endLine();
        QStringList out;
        out.swap(m_lines);
        // Only trailing empty lines go; those at the start or between other lines stay.
        while (!out.isEmpty() && out.last().isEmpty())
            out.removeLast();
        return out;
    }

    void endBlock()
    {
        const QStringList lines = takeLines();
        bool any = false;
        for (const QString &l : lines)
            any = any || !l.isEmpty();
        if (!any)
            return;
        PageBlock b;
        b.lines = lines;
        blocks.push_back(std::move(b));
    }

private:
    void addText(const QString &text)
    {
        for (const QChar c : text) {
            if (isBlank(c)) {
                // A blank is only remembered here and written once another character follows,
                // possibly from a later text node. Runs thus become one blank, and a line neither
                // starts nor ends with one.
                m_pendingBlank = !m_line.isEmpty();
                continue;
            }
            if (m_pendingBlank)
                m_line += QLatin1Char(' ');
            m_pendingBlank = false;
            m_line += c;
        }
    }

    void endLine()
    {
        // Unlike a <br/>, the end of a block adds no empty line when nothing was written since the
        // last break.
        if (!m_line.isEmpty())
            m_lines << m_line;
        m_line.clear();
        m_pendingBlank = false;
    }

    // Collects the rows in document order, looking only into row groups and never into cells, so
    // the rows of a nested table are not counted as this table's.
    static void rowsOf(const QDomNode &parent, std::vector<QDomElement> &rows)
    {
        for (QDomNode n = parent.firstChild(); !n.isNull(); n = n.nextSibling()) {
            const QString tag = tagOf(n);
            if (tag == QLatin1String("tr"))
                rows.push_back(n.toElement());
            else if (tag == QLatin1String("tbody") || tag == QLatin1String("thead") ||
                     tag == QLatin1String("tfoot"))
                rowsOf(n, rows);
        }
    }

    // Grid placement as HTML tables do it: each cell goes to the first column of its row not
    // taken by a row span from above.
    static PageTable readTable(const QDomNode &table)
    {
        std::vector<QDomElement> rows;
        rowsOf(table, rows);
        PageTable t;
        t.rows = int(rows.size());
        std::map<int, std::set<int>> taken; // row -> columns covered from above
        for (int r = 0; r < t.rows; ++r) {
            int c = 0;
            for (QDomNode n = rows[size_t(r)].firstChild(); !n.isNull(); n = n.nextSibling()) {
                const QString tag = tagOf(n);
                if (tag != QLatin1String("td") && tag != QLatin1String("th"))
                    continue;
                // With a first row of A (rowspan 2) and B, taken[1] holds column 0, so the first
                // cell of the second row moves to column 1.
                while (taken[r].count(c))
                    ++c;
                const QDomElement e = n.toElement();
                PageCell cell;
                cell.row = r;
                cell.col = c;
                // Bounded: a damaged page must not make a grid of millions of columns.
                cell.colspan = qBound(1, e.attribute(QStringLiteral("colspan")).toInt(), 1000);
                // A missing or unreadable span gives 0 and becomes 1. The upper limit keeps the
                // cell inside the table; it is at least 1 because r is below t.rows.
                cell.rowspan =
                    qBound(1, e.attribute(QStringLiteral("rowspan")).toInt(), t.rows - r);
                Reader inner;
                inner.walk(n.firstChild());
                // Text blocks in the cell are run together into one list of lines; a nested table
                // adds none.
                for (const PageBlock &b : inner.blocks)
                    cell.lines << (b.isTable ? QStringList() : b.lines);
                // Text after the cell's last block, or all of it when the cell holds no block
                // elements, is still pending in the inner reader.
                cell.lines << inner.takeLines();
                cell.lines.removeAll(QString());
                // Starts at the row below, since the cell's own row is kept in order by c alone.
                for (int j = 1; j < cell.rowspan; ++j)
                    for (int k = 0; k < cell.colspan; ++k)
                        taken[r + j].insert(c + k);
                c += cell.colspan;
                t.cols = std::max(t.cols, c);
                t.cells.push_back(std::move(cell));
            }
            if (!taken[r].empty())
                t.cols = std::max(t.cols, *taken[r].rbegin() + 1);
        }
        return t;
    }

    QStringList m_lines;
    QString m_line;
    bool m_pendingBlank = false;
};

} // namespace

// The pointer leads into `cells` and holds only as long as that vector is not changed.
const PageCell *PageTable::startingAt(int r, int c) const
{
    for (const PageCell &cell : cells)
        if (cell.row == r && cell.col == c)
            return &cell;
    return nullptr;
}

const PageCell *PageTable::covering(int r, int c) const
{
    for (const PageCell &cell : cells)
        if (r >= cell.row && r < cell.row + cell.rowspan && c >= cell.col &&
            c < cell.col + cell.colspan)
            return &cell;
    return nullptr;
}

int PageContent::tableCount() const
{
    int n = 0;
    for (const PageBlock &b : blocks)
        n += b.isTable ? 1 : 0;
    return n;
}

QStringList PageContent::allLines() const
{
    QStringList out;
    for (const PageBlock &b : blocks) {
        if (!b.isTable) {
            for (const QString &l : b.lines)
                if (!l.isEmpty())
                    out << l;
            continue;
        }
        for (const PageCell &cell : b.table.cells)
            out << cell.lines;
    }
    return out;
}

QString PageContent::plainText() const
{
    QStringList out;
    for (const PageBlock &b : blocks) {
        if (!b.isTable) {
            out << b.lines;
            continue;
        }
        for (int r = 0; r < b.table.rows; ++r) {
            QStringList cells;
            for (int c = 0; c < b.table.cols; ++c) {
                const PageCell *cell = b.table.startingAt(r, c);
                cells << (cell ? cell->text() : QString());
            }
            // Empty cells at the end of a row leave no trailing tabs, while inner ones keep their
            // tab so that columns line up: "a", "", "b", "" gives a, two tabs, b. A row without
            // any text still gives an empty line.
            while (!cells.isEmpty() && cells.last().isEmpty())
                cells.removeLast();
            out << cells.join(QLatin1Char('\t'));
        }
    }
    return out.join(QLatin1Char('\n'));
}

QDomDocument markupDocument(const QByteArray &xml, bool *ok)
{
    QDomDocument doc;
    QXmlStreamReader in(xml);
    // QDomElement is a handle to a shared node, so appending to a copy in this stack changes the
    // tree itself.
    std::vector<QDomElement> open; // the elements entered and not yet left
    while (!in.atEnd()) {
        switch (in.readNext()) {
        case QXmlStreamReader::StartElement: {
            QDomElement e = doc.createElement(in.qualifiedName().toString());
            for (const QXmlStreamAttribute &a : in.attributes())
                e.setAttribute(a.qualifiedName().toString(), a.value().toString());
            if (open.empty())
                doc.appendChild(e);
            else
                open.back().appendChild(e);
            open.push_back(e);
            break;
        }
        case QXmlStreamReader::EndElement:
            if (!open.empty())
                open.pop_back();
            break;
        case QXmlStreamReader::Characters:
            if (!open.empty()) // text outside the root element is not part of the page
                open.back().appendChild(in.isCDATA()
                                            ? QDomNode(doc.createCDATASection(in.text().toString()))
                                            : QDomNode(doc.createTextNode(in.text().toString())));
            break;
        default: // declarations, comments, processing instructions
            break;
        }
    }
    // A parse error ends the loop with a partly built tree, which is dropped: the caller gets
    // either the whole document or a null one.
    const bool good = !in.hasError() && !doc.documentElement().isNull();
    if (ok)
        *ok = good;
    return good ? doc : QDomDocument();
}

QString upgradePageHtml(const QString &html)
{
    if (!html.contains(QLatin1String("&nbsp;")))
        return html;
    return QString::fromStdString(page_html_upgrade(html.toStdString()));
}

PageContent pageContent(const QString &html)
{
    PageContent out;
    const QString current = upgradePageHtml(html);
    bool ok = false;
    // Tried without a wrapper first, because a document type declaration, which a full HTML page
    // may begin with, is not allowed inside an element.
    QDomDocument doc = markupDocument(current.toUtf8(), &ok);
    ok = ok &&
         doc.documentElement().tagName().compare(QLatin1String("html"), Qt::CaseInsensitive) == 0;
    // Several top-level elements or bare text are not an XML document until they share one root.
    // An empty string also passes here, as "<html></html>", and counts as parsed with no blocks.
    if (!ok)
        doc = markupDocument(
            (QStringLiteral("<html>") + current + QStringLiteral("</html>")).toUtf8(), &ok);
    Reader reader;
    if (ok) {
        reader.walk(doc.documentElement());
        // Text standing after the last block element is still pending and would be lost without
        // this call.
        reader.endBlock();
        out.parsed = true;
        out.blocks = std::move(reader.blocks);
        return out;
    }
    // Not XML (an entity the XML parser does not know, an unclosed tag): the toolkit's HTML
    // reader still gives the text, without the table grid.
    QTextDocument td;
    td.setHtml(current);
    const QString plain = td.toPlainText();
    // Leaves `parsed` false, as not even this reader found text. Past this point at least one line
    // is not empty, so the trimming below cannot empty the block.
    if (plain.trimmed().isEmpty())
        return out;
    out.parsed = true;
    PageBlock b;
    for (QString line : plain.split(QLatin1Char('\n'))) {
        line.replace(QChar(0x00A0), QLatin1Char(' '));
        b.lines << line.simplified();
    }
    while (!b.lines.isEmpty() && b.lines.last().isEmpty())
        b.lines.removeLast();
    out.blocks.push_back(std::move(b));
    return out;
}

} // namespace exportutil
