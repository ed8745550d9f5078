#include "page_flow.h"

#include "document/ExportPage.h"

#include <QRegularExpression>

#include <algorithm>

namespace exportutil {

namespace {

// What tells a line broken on purpose from one broken because it was full: where its words
// lie (pixels; right exclusive), how wide its first word is, its letters' height, and the runs
// of words on it apart by wide gaps (columns of a form or a receipt).
struct LineShape
{
    int left = 0;
    int right = 0;
    int firstWord = 0;
    double height = 0; // the engine's row height; 0 when not known
    int fields = 1;
    bool byHand = false;

    bool placed() const { return right > left; }
};

// Runs of words of a line at the page mark-up's spacing, as fields are formed.
int runsOn(const doc::Line &line)
{
    constexpr long long kSpacing = 5;
    int runs = 0;
    long long h = 0, prevRight = 0;
    bool placed = false;
    for (const doc::Word &w : line.words) {
        if (w.box.empty())
            continue;
        if (!placed || !(w.box.left - prevRight < h * kSpacing))
            ++runs;
        prevRight = w.box.right;
        h = h == 0 ? w.box.height() : (w.box.height() + h) / 2;
        placed = true;
    }
    return std::max(1, runs);
}

LineShape shapeOf(const doc::Line &line)
{
    LineShape s;
    const doc::Box b = line.box();
    if (!b.empty()) {
        s.left = b.left;
        s.right = b.right;
    }
    for (const doc::Word &w : line.words)
        if (!w.box.empty()) {
            s.firstWord = w.box.width();
            break;
        }
    s.height = line.measured ? std::max(0.0f, line.rowHeight) : 0;
    s.fields = runsOn(line);
    s.byHand = line.byHand;
    return s;
}

double median(std::vector<double> v)
{
    v.erase(std::remove_if(v.begin(), v.end(), [](double x) { return !(x > 0); }), v.end());
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

std::vector<double> heightsOf(const doc::TextBlock &b)
{
    std::vector<double> out;
    for (const doc::Paragraph &p : b.paras)
        for (const doc::Line &l : p.lines)
            if (l.measured)
                out.push_back(l.rowHeight);
    return out;
}

// A line that starts an item of a list: a bullet or dash, or a number or letter followed by a
// point or parenthesis, then a blank.
bool startsItem(const QString &line)
{
    static const QRegularExpression marker(
        QStringLiteral("^(?:[\\x{2022}\\x{00B7}\\x{25AA}\\x{25CF}\\x{25E6}\\x{2023}\\x{2013}\\x{"
                       "2014}*+-]|\\(?[0-9]{1,3}[.)]|\\(?[a-zA-Z][.)]) "));
    return marker.match(line).hasMatch();
}

// A line narrower than this many times its row height is never a line of running text that
// went on on the next line.
constexpr double kShortLineHeights = 12;

// Whether the page breaks the line before `next` on purpose rather than because the line was
// full: the person broke it, `prev` is short, or the first word of `next` would have fitted at
// its end (the end of a paragraph, an address, a list of amounts), or `next` starts well
// inside the paragraph's left edge (centred or indented lines, which running text never has
// past its first line; not for list items, whose later lines hang under their text), or
// either line has columns (wide gaps between its words: a label and its amount).
bool brokenOnPurpose(const LineShape &prev, const LineShape &next, int paraLeft, int paraRight,
                     bool listItem)
{
    if (next.byHand)
        return true;
    if (prev.fields > 1 || next.fields > 1)
        return true;
    if (!prev.placed() || !next.placed() || paraRight <= paraLeft)
        return false;
    // Narrower than about 24 letters: no column of running text is that narrow.
    if (prev.height > 0 && prev.right - prev.left < kShortLineHeights * prev.height)
        return true;
    const double space = std::max(prev.height, next.height) * 0.5 + 1;
    if (prev.right + space + next.firstWord < paraRight)
        return true;
    return !listItem && next.left > paraLeft + 2 * space;
}

CellParagraphs blockFlow(const doc::TextBlock &b, bool heading)
{
    CellParagraphs out;
    for (const doc::Paragraph &para : b.paras) {
        if (!para.engine) {
            // Lines of results that knew no paragraphs: each as written.
            for (const doc::Line &l : para.lines) {
                FlowParagraph p;
                p.lines << l.text();
                out.push_back(p);
            }
            continue;
        }
        FlowParagraph p;
        p.recognised = true;
        p.heading = heading;
        p.listItem = para.listItem;
        std::vector<LineShape> shapes;
        int paraLeft = 0, paraRight = 0;
        for (const doc::Line &l : para.lines) {
            shapes.push_back(shapeOf(l));
            const LineShape &s = shapes.back();
            if (!s.placed())
                continue;
            paraLeft = paraRight > 0 ? std::min(paraLeft, s.left) : s.left;
            paraRight = std::max(paraRight, s.right);
        }
        QStringList part;
        for (size_t j = 0; j < para.lines.size(); ++j) {
            const QString line = para.lines[j].text();
            if (!part.isEmpty() &&
                ((p.listItem && startsItem(line)) ||
                 brokenOnPurpose(shapes[j - 1], shapes[j], paraLeft, paraRight, p.listItem))) {
                p.lines << joinLines(part);
                part.clear();
            }
            part << line;
        }
        p.lines << joinLines(part);
        out.push_back(p);
    }
    return out;
}

} // namespace

QString joinLines(const QStringList &lines)
{
    QString out;
    for (const QString &line : lines) {
        if (line.isEmpty())
            continue;
        const bool hyphenated =
            out.size() >= 2 && out.endsWith(QLatin1Char('-')) && out.at(out.size() - 2).isLetter();
        if (!out.isEmpty() && !hyphenated)
            out += QLatin1Char(' ');
        out += line;
    }
    return out;
}

std::vector<RegionFlow> pageFlow(const ExportPage &page)
{
    const doc::PageDocument &d = *page.document;
    std::vector<double> pageHeights;
    for (const doc::Region &r : d.regions)
        if (!r.isTable()) {
            const std::vector<double> h = heightsOf(r.text);
            pageHeights.insert(pageHeights.end(), h.begin(), h.end());
        }
    const double body = median(pageHeights);

    std::vector<RegionFlow> out;
    for (const doc::Region &r : d.regions) {
        out.emplace_back();
        if (r.isTable()) {
            for (const doc::Cell &c : r.table.cells)
                out.back().cells.push_back(blockFlow(c.content, false));
            continue;
        }
        const double size = median(heightsOf(r.text));
        out.back().paras = blockFlow(r.text, body > 0 && size >= kHeadingRatio * body);
    }
    return out;
}

} // namespace exportutil
