#include "page_flow.h"

#include "db/ExportPage.h"
#include "ocr/tesseract_result.h"

#include <QRegularExpression>

#include <algorithm>

namespace exportutil {

namespace {

// One line of a recognised block as the page mark-up has it, and what the engine said of it.
struct EngineLine
{
    int para = -1;     // index into the block's paragraphs; -1: not known
    double height = 0; // the engine's row height; 0: not known
    // Where its words lie (pixels; right exclusive) and how wide its first word is; all 0
    // when not known.
    int left = 0;
    int right = 0;
    int firstWord = 0;
    int fields = 1; // runs of words on it apart by wide gaps (columns of a form or a receipt)

    bool placed() const { return right > left; }
};

struct EngineBlock
{
    std::vector<EngineLine> lines;
    const TesseractBlockResult *block = nullptr;

    bool known() const
    {
        return std::all_of(lines.begin(), lines.end(),
                           [](const EngineLine &l) { return l.para >= 0; });
    }
};

// The lines of `block` as the mark-up has them (same field forming and spacing as the page
// HTML), each with the engine line of its first word.
EngineBlock engineBlock(const TesseractBlockResult &block)
{
    EngineBlock out;
    out.block = &block;
    std::vector<TesseractField> fields;
    parseFields(block.words, fields, 5);
    int last = -1;
    for (const TesseractField &f : fields) {
        if (!out.lines.empty() && f.line == last) {
            EngineLine &line = out.lines.back();
            line.left = std::min(line.left, f.words.front().left);
            line.right = std::max(line.right, f.words.back().right);
            ++line.fields;
            continue;
        }
        last = f.line;
        EngineLine line;
        line.left = f.words.front().left;
        line.right = f.words.back().right;
        line.firstWord = f.words.front().right - f.words.front().left;
        const int l = f.words.front().line;
        if (l >= 0 && l < int(block.lines.size())) {
            const TesseractLine &el = block.lines[size_t(l)];
            if (el.para >= 0 && el.para < int(block.paras.size()))
                line.para = el.para;
            line.height = std::max(0.0f, el.rowHeight);
        }
        out.lines.push_back(line);
    }
    return out;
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

std::vector<double> heightsOf(const EngineBlock &b)
{
    std::vector<double> out;
    for (const EngineLine &l : b.lines)
        out.push_back(l.height);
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
// full: `prev` is short, or the first word of `next` would have fitted at its end (the end
// of a paragraph, an address, a list of amounts), or `next` starts well inside the
// paragraph's left edge (centred or indented lines, which running text never has past its
// first line; not for list items, whose later lines hang under their text), or either line
// has columns (wide gaps between its words: a label and its amount).
bool brokenByHand(const EngineLine &prev, const EngineLine &next, int paraLeft, int paraRight,
                  bool listItem)
{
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

std::vector<FlowParagraph> ownLines(const PageBlock &b)
{
    std::vector<FlowParagraph> out;
    for (const QString &line : b.lines) {
        FlowParagraph p;
        p.lines << line;
        out.push_back(p);
    }
    return out;
}

// `lines` (the recognised lines of `e`, possibly with corrected words) in the engine's
// paragraphs.
std::vector<FlowParagraph> engineParagraphs(const QStringList &lines, const EngineBlock &e,
                                            bool heading)
{
    std::vector<FlowParagraph> out;
    for (int i = 0; i < lines.size();) {
        const int para = e.lines[size_t(i)].para;
        int end = i + 1;
        while (end < lines.size() && e.lines[size_t(end)].para == para)
            ++end;
        FlowParagraph p;
        p.recognised = true;
        p.heading = heading;
        p.listItem = e.block->paras[size_t(para)].listItem;
        int paraLeft = 0, paraRight = 0;
        for (int j = i; j < end; ++j) {
            const EngineLine &l = e.lines[size_t(j)];
            if (!l.placed())
                continue;
            paraLeft = paraRight > 0 ? std::min(paraLeft, l.left) : l.left;
            paraRight = std::max(paraRight, l.right);
        }
        QStringList part;
        for (int j = i; j < end; ++j) {
            const QString &line = lines.at(j);
            if (!part.isEmpty() && ((p.listItem && startsItem(line)) ||
                                    brokenByHand(e.lines[size_t(j - 1)], e.lines[size_t(j)],
                                                 paraLeft, paraRight, p.listItem))) {
                p.lines << joinLines(part);
                part.clear();
            }
            part << line;
        }
        p.lines << joinLines(part);
        out.push_back(p);
        i = end;
    }
    return out;
}

bool matches(const EngineBlock &e, const QStringList &lines)
{
    return int(e.lines.size()) == lines.size() && e.known();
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

std::vector<std::vector<FlowParagraph>> pageFlow(const ExportPage &page, const PageContent &content)
{
    // The recognised text blocks that show in the mark-up (those with words), in page order,
    // as the mark-up's text blocks are.
    std::vector<EngineBlock> engine;
    std::vector<double> pageHeights;
    for (const AbsTesseractResult *r : *page.results) {
        const auto *block = dynamic_cast<const TesseractBlockResult *>(r);
        if (!block)
            continue;
        EngineBlock b = engineBlock(*block);
        if (b.lines.empty())
            continue;
        const std::vector<double> h = heightsOf(b);
        pageHeights.insert(pageHeights.end(), h.begin(), h.end());
        engine.push_back(std::move(b));
    }
    const double body = median(pageHeights);

    std::vector<const PageBlock *> textBlocks;
    for (const PageBlock &b : content.blocks)
        if (!b.isTable)
            textBlocks.push_back(&b);
    // Blocks added or removed: no block can be told to be a recognised one.
    const bool blocksMatch = textBlocks.size() == engine.size();

    std::vector<std::vector<FlowParagraph>> out;
    size_t k = 0;
    for (const PageBlock &b : content.blocks) {
        out.emplace_back();
        if (b.isTable)
            continue;
        const EngineBlock *e = blocksMatch ? &engine[k] : nullptr;
        ++k;
        // The recognised lines, possibly with corrected words: the engine's paragraphs hold.
        if (!e || !matches(*e, b.lines)) {
            out.back() = ownLines(b);
            continue;
        }
        const double size = median(heightsOf(*e));
        out.back() = engineParagraphs(b.lines, *e, body > 0 && size >= kHeadingRatio * body);
    }
    return out;
}

std::vector<std::vector<CellParagraphs>> cellFlow(const ExportPage &page,
                                                  const PageContent &content)
{
    std::vector<const TesseractTableResult *> tables;
    for (const AbsTesseractResult *r : *page.results)
        if (const auto *t = dynamic_cast<const TesseractTableResult *>(r))
            tables.push_back(t);
    const bool tablesMatch = int(tables.size()) == content.tableCount();

    std::vector<std::vector<CellParagraphs>> out;
    size_t k = 0;
    for (const PageBlock &b : content.blocks) {
        out.emplace_back();
        if (!b.isTable)
            continue;
        // The cells as the mark-up has them: the recognised table's, row by row.
        std::vector<const TesseractBlockResult *> tds;
        if (tablesMatch)
            for (const auto &row : tables[k]->rows)
                for (const TesseractTableTd &td : row)
                    tds.push_back(&td.block);
        ++k;
        const bool cellsMatch = tds.size() == b.table.cells.size();
        for (size_t c = 0; c < b.table.cells.size(); ++c) {
            const QStringList &lines = b.table.cells[c].lines;
            const EngineBlock e = cellsMatch ? engineBlock(*tds[c]) : EngineBlock();
            if (cellsMatch && !lines.isEmpty() && matches(e, lines)) {
                out.back().push_back(engineParagraphs(lines, e, false));
            } else {
                PageBlock own;
                own.lines = lines;
                out.back().push_back(ownLines(own));
            }
        }
    }
    return out;
}

} // namespace exportutil
