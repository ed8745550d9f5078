// Reading page mark-up into edited text: a tolerant reader of the small part of HTML the text
// view produces (elements, attributes, text, character references), and a walk over it that
// gathers lines and tables.
#include "page_edit.h"

#include <QHash>

#include <map>
#include <set>

namespace doc {

namespace {

// A text node has an empty tag and only `text`; an element has a tag and keeps its text in child
// nodes. Children are held by value, so copying a node copies its whole subtree.
struct Node
{
    QString tag; // lower case; empty for a text node
    QString text;
    QHash<QString, QString> attrs;
    std::vector<Node> children;
};

// Elements that cannot have content. TreeBuilder never opens them, so `a<br>b` gives three
// siblings instead of putting "b" inside the br.
bool isVoid(const QString &tag)
{
    static const std::set<QString> tags{
        QStringLiteral("br"),  QStringLiteral("img"),   QStringLiteral("meta"),
        QStringLiteral("hr"),  QStringLiteral("input"), QStringLiteral("link"),
        QStringLiteral("col"), QStringLiteral("area"),  QStringLiteral("base"),
        QStringLiteral("wbr"), QStringLiteral("param"), QStringLiteral("source")};
    return tags.count(tag) != 0;
}

// The content of these elements is not mark-up: a '<' in a script must not start a tag.
// TreeBuilder skips them up to their end tag and makes no node.
bool isRawText(const QString &tag)
{
    return tag == QLatin1String("style") || tag == QLatin1String("script") ||
           tag == QLatin1String("title");
}

// Decodes once, from left to right, and never looks at its own output again: `&amp;lt;` becomes
// the text `&lt;`, not `<`. Whatever it cannot resolve stays as it was written.
QString decodeEntities(const QString &s)
{
    if (!s.contains(QLatin1Char('&')))
        return s;
    static const QHash<QString, QString> named{{QStringLiteral("amp"), QStringLiteral("&")},
                                               {QStringLiteral("lt"), QStringLiteral("<")},
                                               {QStringLiteral("gt"), QStringLiteral(">")},
                                               {QStringLiteral("quot"), QStringLiteral("\"")},
                                               {QStringLiteral("apos"), QStringLiteral("'")},
                                               {QStringLiteral("nbsp"), QString(QChar(0xA0))}};
    QString out;
    out.reserve(s.size());
    for (int i = 0; i < s.size(); ++i) {
        if (s.at(i) != QLatin1Char('&')) {
            out += s.at(i);
            continue;
        }
        const int semi = s.indexOf(QLatin1Char(';'), i + 1);
        // The name between '&' and ';' may have at most 11 characters. An '&' in plain prose, with
        // no ';' near it, is thus kept as a character.
        if (semi < 0 || semi - i > 12) {
            out += s.at(i);
            continue;
        }
        const QString name = s.mid(i + 1, semi - i - 1);
        QString value;
        if (name.startsWith(QLatin1Char('#'))) {
            bool ok = false;
            const uint code = name.size() > 1 && (name.at(1) == QLatin1Char('x') ||
                                                  name.at(1) == QLatin1Char('X'))
                                  ? name.mid(2).toUInt(&ok, 16)
                                  : name.mid(1).toUInt(&ok, 10);
            // Zero, surrogate halves and numbers above 0x10FFFF are no characters, so `value`
            // stays empty and the reference remains as text. `&#x41;` parses as base 16 to 65 and
            // gives "A".
            if (ok && code > 0 && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF))
                value = QString::fromUcs4(&code, 1);
        } else {
            value = named.value(name.toLower());
        }
        // An empty value stands for an unknown or malformed reference. Only the '&' is copied
        // here; the following characters pass through the loop one by one.
        if (value.isEmpty()) {
            out += s.at(i);
            continue;
        }
        out += value;
        // Puts `i` on the ';', and the loop's own step then moves past it.
        i = semi;
    }
    return out;
}

// Builds the element tree. Anything that does not fit (an end tag never opened, an element
// never closed) is taken as a browser would, closing or ignoring.
class TreeBuilder
{
public:
    explicit TreeBuilder(const QString &s)
        : m_s(s)
    {
        // The root is the bottom of the stack and is never popped, so m_stack.back() is valid
        // throughout.
        m_stack.push_back(&m_root);
    }

    // Alternates between the text up to the next '<' and whatever tag() makes of that '<'.
    // Elements still open at the end need no closing, as they already sit in the tree. The result
    // is a copy of the root, so it does not depend on the builder.
    Node build()
    {
        while (m_pos < m_s.size()) {
            const int lt = m_s.indexOf(QLatin1Char('<'), m_pos);
            if (lt < 0) {
                addText(m_s.mid(m_pos));
                break;
            }
            if (lt > m_pos)
                addText(m_s.mid(m_pos, lt - m_pos));
            m_pos = lt;
            // A '<' that starts no tag becomes one character of text. Stepping over it keeps the
            // loop moving: "a < b" yields the texts "a ", "<" and " b", which the Reader joins
            // again on one line.
            if (!tag())
                addText(m_s.mid(m_pos++, 1));
        }
        return m_root;
    }

private:
    // Decoding happens only after the input was split at '<', so an escaped `&lt;b&gt;` stays text
    // and cannot turn into an element.
    void addText(const QString &raw)
    {
        Node n;
        n.text = decodeEntities(raw);
        m_stack.back()->children.push_back(std::move(n));
    }

    // Moves behind the next `end`, or to the end of the input when there is none: an unclosed
    // comment swallows the rest. Case is ignored so that `</STYLE>` ends a `<style>`.
    void skipPast(const QString &end)
    {
        const int at = m_s.indexOf(end, m_pos, Qt::CaseInsensitive);
        m_pos = at < 0 ? m_s.size() : at + end.size();
    }

    // At '<': reads a tag, comment or declaration; false when it is none (a lone '<').
    bool tag()
    {
        // A view into the string, so looking at the next characters does not copy the rest of the
        // mark-up for each tag.
        const QStringRef rest = m_s.midRef(m_pos);
        if (rest.startsWith(QLatin1String("<!--"))) {
            skipPast(QStringLiteral("-->"));
            return true;
        }
        if (rest.startsWith(QLatin1String("<!")) || rest.startsWith(QLatin1String("<?"))) {
            skipPast(QStringLiteral(">"));
            return true;
        }
        int p = m_pos + 1;
        const bool closing = p < m_s.size() && m_s.at(p) == QLatin1Char('/');
        if (closing)
            ++p;
        // A tag name must start with a letter, so "<3" or "< b" is text. m_pos has not moved yet,
        // which lets build() take the '<' itself.
        if (p >= m_s.size() || !m_s.at(p).isLetter())
            return false;
        int q = p;
        while (q < m_s.size() && (m_s.at(q).isLetterOrNumber() || m_s.at(q) == QLatin1Char(':') ||
                                  m_s.at(q) == QLatin1Char('-')))
            ++q;
        const QString name = m_s.mid(p, q - p).toLower();
        Node n;
        n.tag = name;
        bool selfClosing = false;
        // Attributes: name, name=value, name="value", name='value'.
        while (q < m_s.size() && m_s.at(q) != QLatin1Char('>')) {
            const QChar c = m_s.at(q);
            if (c == QLatin1Char('/')) {
                selfClosing = true;
                ++q;
                continue;
            }
            if (c.isSpace()) {
                ++q;
                continue;
            }
            int a = q;
            // Stops at once when the next character is '=', leaving the name empty. The '=' is
            // then consumed below, so the loop still advances.
            while (q < m_s.size() && !m_s.at(q).isSpace() && m_s.at(q) != QLatin1Char('=') &&
                   m_s.at(q) != QLatin1Char('>') && m_s.at(q) != QLatin1Char('/'))
                ++q;
            const QString attr = m_s.mid(a, q - a).toLower();
            QString value;
            if (q < m_s.size() && m_s.at(q) == QLatin1Char('=')) {
                ++q;
                if (q < m_s.size() &&
                    (m_s.at(q) == QLatin1Char('"') || m_s.at(q) == QLatin1Char('\''))) {
                    const QChar quote = m_s.at(q);
                    // Searching for the same quote lets a '>' or the other kind of quote stand
                    // inside the value. Without a closing quote the value runs to the end of the
                    // input.
                    const int end = m_s.indexOf(quote, q + 1);
                    value = m_s.mid(q + 1, (end < 0 ? m_s.size() : end) - q - 1);
                    q = end < 0 ? m_s.size() : end + 1;
                } else {
                    a = q;
                    while (q < m_s.size() && !m_s.at(q).isSpace() && m_s.at(q) != QLatin1Char('>'))
                        ++q;
                    value = m_s.mid(a, q - a);
                }
            }
            if (!attr.isEmpty())
                n.attrs.insert(attr, decodeEntities(value));
        }
        // Steps over the '>'. In a tag cut off by the end of the input `q` is already the size, so
        // the sum is capped there.
        m_pos = std::min(int(m_s.size()), q + 1);
        // An end tag goes through the attribute loop only to find its '>'; the node filled on the
        // way is dropped.
        if (closing) {
            close(name);
            return true;
        }
        if (isRawText(name)) {
            // Two steps, because blanks may stand between the name and the '>' of the end tag, as
            // in `</style >`.
            skipPast(QStringLiteral("</") + name);
            skipPast(QStringLiteral(">"));
            return true;
        }
        // Must come before the parent is taken: it may pop the stack, and the new element belongs
        // to whatever is innermost afterwards.
        impliedEnds(name);
        Node *parent = m_stack.back();
        parent->children.push_back(std::move(n));
        if (!selfClosing && !isVoid(name))
            m_stack.push_back(&parent->children.back());
        return true;
    }

    // The ends a new element implies: a cell ends the cell before it, a row the row before it,
    // a paragraph the paragraph before it.
    void impliedEnds(const QString &name)
    {
        // Reads the stack anew at each call, as the loop below pops between its tests. The root's
        // tag is empty, so it matches none of the names.
        auto top = [this] { return m_stack.back()->tag; };
        if (name == QLatin1String("td") || name == QLatin1String("th")) {
            if (top() == QLatin1String("td") || top() == QLatin1String("th"))
                m_stack.pop_back();
        } else if (name == QLatin1String("tr")) {
            // Pops the open cell and then its row. The loop stops at any other element, so a row
            // in a nested table ends only rows of that table and leaves the outer cell open.
            while (m_stack.size() > 1 &&
                   (top() == QLatin1String("td") || top() == QLatin1String("th") ||
                    top() == QLatin1String("tr")))
                m_stack.pop_back();
        } else if (name == QLatin1String("p")) {
            if (top() == QLatin1String("p"))
                m_stack.pop_back();
        }
    }

    // Looks outwards for the nearest open element of that name and closes it with everything
    // opened inside: `</b>` after `<b><i>x` closes both. Without a match nothing happens. Index 0,
    // the root, is left out of the search.
    void close(const QString &name)
    {
        for (size_t i = m_stack.size(); i-- > 1;) {
            if (m_stack[i]->tag == name) {
                m_stack.resize(i);
                return;
            }
        }
    }

    // Only a reference: the string must outlive the builder.
    const QString &m_s;
    // Index of the next character not yet read; it only moves forward.
    int m_pos = 0;
    Node m_root;
    // Open elements; each points into its parent's children, which only grow at their end
    // while it is open (and a vector's growth would move it): children are appended only to
    // the innermost open element, the last in the stack.
    std::vector<Node *> m_stack;
};

// Line breaks in the source count as blanks, as in HTML, and so does the no-break space that
// decodeEntities makes of `&nbsp;`.
bool isBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\n') || c == QLatin1Char('\t') ||
           c == QLatin1Char('\r') || c == QChar(0x00A0) || c == QChar(0x2028) || c == QChar(0x2029);
}

// Elements that stand on lines of their own. The content of an element missing here flows into the
// line around it, unless walk() treats its tag separately as it does br and table.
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

// Elements whose whole subtree is left out of the text.
bool isSkipped(const QString &tag)
{
    return tag == QLatin1String("head") || tag == QLatin1String("style") ||
           tag == QLatin1String("script") || tag == QLatin1String("title");
}

// Gathers lines and blocks while walking the tree.
class Reader
{
public:
    std::vector<EditedBlock> blocks;

    // Text met outside a block element stays in the open line when this returns, so the caller has
    // to finish with endBlock() or takeLines().
    void walk(const std::vector<Node> &nodes)
    {
        for (const Node &n : nodes) {
            if (n.tag.isEmpty()) {
                addText(n.text);
                continue;
            }
            if (isSkipped(n.tag))
                continue;
            if (n.tag == QLatin1String("br")) {
                // Stores the line even when it is empty, unlike endLine(): "a<br><br>b" becomes
                // the lines "a", "" and "b", keeping the blank line between them.
                m_lines << m_line;
                m_line.clear();
                m_pendingBlank = false;
            } else if (n.tag == QLatin1String("table")) {
                // Text before the table becomes a block of its own, so that blocks keep the order
                // of the page.
                endBlock();
                EditedBlock b;
                b.isTable = true;
                b.table = readTable(n);
                if (b.table.rows > 0 && b.table.cols > 0)
                    blocks.push_back(std::move(b));
            } else if (isBlockTag(n.tag)) {
                endBlock();
                walk(n.children);
                endBlock();
            } else {
                walk(n.children); // html, body, span, b, i, font ...
            }
        }
    }

    // The lines gathered since the last block end, the open line included.
    QStringList takeLines()
    {
        endLine();
        QStringList out;
        // The swap empties m_lines, so the next block starts afresh.
        out.swap(m_lines);
        while (!out.isEmpty() && out.last().isEmpty())
            out.removeLast();
        return out;
    }

    // Called on both sides of each block element. When nothing was gathered it adds nothing, so
    // nested or adjacent elements such as `</div></div><p>` make no empty blocks.
    void endBlock()
    {
        const QStringList lines = takeLines();
        bool any = false;
        for (const QString &l : lines)
            any = any || !l.isEmpty();
        if (!any)
            return;
        EditedBlock b;
        b.lines = lines;
        blocks.push_back(std::move(b));
    }

private:
    void addText(const QString &text)
    {
        for (const QChar c : text) {
            if (isBlank(c)) {
                // A blank is only remembered here and written before the next visible character.
                // Blanks at the start and end of a line vanish and runs shrink to one. The flag
                // outlives the text node: "a " followed by `<b> b</b>` gives "a b".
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
        if (!m_line.isEmpty())
            m_lines << m_line;
        m_line.clear();
        m_pendingBlank = false;
    }

    // Does not descend into cells, so the rows of a nested table are not mixed with those of the
    // outer one. The pointers refer to the tree, which must stay unchanged while they are used.
    static void rowsOf(const Node &parent, std::vector<const Node *> &rows)
    {
        for (const Node &n : parent.children) {
            if (n.tag == QLatin1String("tr"))
                rows.push_back(&n);
            else if (n.tag == QLatin1String("tbody") || n.tag == QLatin1String("thead") ||
                     n.tag == QLatin1String("tfoot"))
                rowsOf(n, rows);
        }
    }

    // Grid placement as HTML tables do it: each cell goes to the first column of its row not
    // taken by a row span from above.
    static EditedTable readTable(const Node &table)
    {
        std::vector<const Node *> rows;
        rowsOf(table, rows);
        EditedTable t;
        t.rows = int(rows.size());
        std::map<int, std::set<int>> taken; // row -> columns covered from above
        for (int r = 0; r < t.rows; ++r) {
            int c = 0;
            for (const Node &n : rows[size_t(r)]->children) {
                if (n.tag != QLatin1String("td") && n.tag != QLatin1String("th"))
                    continue;
                // Passes over columns covered from above, for the first cell of a row as for later
                // ones.
                while (taken[r].count(c))
                    ++c;
                EditedCell cell;
                cell.row = r;
                cell.col = c;
                // Bounded: damaged mark-up must not make a grid of millions of columns.
                cell.colspan = qBound(1, n.attrs.value(QStringLiteral("colspan")).toInt(), 1000);
                // A missing or unreadable number reads as 0 and is raised to 1. A span cannot
                // reach below the last row: rowspan 5 in row 1 of 3 becomes 2.
                cell.rowspan =
                    qBound(1, n.attrs.value(QStringLiteral("rowspan")).toInt(), t.rows - r);
                // Each cell gets its own Reader, so its text cannot run into the lines of the page
                // or of the next cell.
                Reader inner;
                inner.walk(n.children);
                for (const EditedBlock &b : inner.blocks)
                    cell.lines << (b.isTable ? QStringList() : b.lines);
                // Collects text that stood after the last block element in the cell, or a cell's
                // plain text when it has no blocks at all.
                cell.lines << inner.takeLines();
                cell.lines.removeAll(QString());
                // Starts at 1 because the cell's own row is handled by advancing `c`. A cell at
                // row 0, column 1 with both spans 2 marks columns 1 and 2 of row 1, where the
                // cells then land in columns 0 and 3.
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

    // Finished lines of the block being gathered; the line still open is in m_line.
    QStringList m_lines;
    QString m_line;
    // A blank was seen since the last visible character of the open line and is not yet written.
    bool m_pendingBlank = false;
};

} // namespace

EditedText readMarkup(const QString &markup)
{
    const Node root = TreeBuilder(markup).build();
    Reader reader;
    reader.walk(root.children);
    // Picks up text after the last block element, or all of it when the mark-up has none.
    reader.endBlock();
    EditedText out;
    out.blocks = std::move(reader.blocks);
    return out;
}

} // namespace doc
