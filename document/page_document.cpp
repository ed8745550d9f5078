/*
 * Derives what a page document does not store, such as boxes, joined text, word lookups and column
 * shares, by walking the value anew on each call, so results follow any edit. Boxes roll up from
 * words to lines to blocks through Box::united, while the page-wide queries use forEachWord and so
 * reach table cells as well as text regions. Only prune changes a document; editing code calls it
 * after taking words out.
 */
#include "page_document.h"

#include <algorithm>

namespace doc {

Box Box::united(const Box &o) const
{
    // Without these two tests an empty box at 0,0 would drag the union to the picture's corner.
    if (o.empty())
        return *this;
    if (empty())
        return o;
    return {std::min(left, o.left), std::min(top, o.top), std::max(right, o.right),
            std::max(bottom, o.bottom)};
}

int Word::shownConf() const
{
    if (flags & (Corrected | Accepted))
        return 100;
    // The cast truncates, so 89.9 shows as 89.
    return std::clamp(int(conf), 0, 100);
}

Box Line::box() const
{
    Box b;
    for (const Word &w : words)
        b = b.united(w.box);
    return b;
}

QString Line::text() const
{
    QString out;
    for (const Word &w : words) {
        if (!out.isEmpty())
            out += QLatin1Char(' ');
        out += w.text;
    }
    return out;
}

bool Line::operator==(const Line &o) const
{
    return measured == o.measured && baseX0 == o.baseX0 && baseY0 == o.baseY0 &&
           baseX1 == o.baseX1 && baseY1 == o.baseY1 && rowHeight == o.rowHeight &&
           ascenders == o.ascenders && descenders == o.descenders && byHand == o.byHand &&
           words == o.words;
}

Box TextBlock::box() const
{
    Box b;
    for (const Paragraph &p : paras)
        for (const Line &l : p.lines)
            b = b.united(l.box());
    return b;
}

bool TextBlock::hasWords() const
{
    for (const Paragraph &p : paras)
        for (const Line &l : p.lines)
            if (!l.words.empty())
                return true;
    return false;
}

// The pointers lead into this block and dangle once its paragraphs or lines are added, removed or
// moved.
std::vector<const Line *> TextBlock::lines() const
{
    std::vector<const Line *> out;
    for (const Paragraph &p : paras)
        for (const Line &l : p.lines)
            out.push_back(&l);
    return out;
}

const Cell *Table::startingAt(int r, int c) const
{
    for (const Cell &cell : cells)
        if (cell.row == r && cell.col == c)
            return &cell;
    return nullptr;
}

// Spans are half-open: a cell at row 1 with rowspan 2 covers rows 1 and 2, not 3. Where cells
// overlap, the first in the list wins.
const Cell *Table::covering(int r, int c) const
{
    for (const Cell &cell : cells)
        if (r >= cell.row && r < cell.row + cell.rowspan && c >= cell.col &&
            c < cell.col + cell.colspan)
            return &cell;
    return nullptr;
}

std::vector<int> Table::columnPercents() const
{
    std::vector<int> out;
    if (colXs.size() < 2)
        return out;
    const long long total = static_cast<long long>(colXs.back()) - colXs.front();
    if (total == 0)
        return out;
    // Boundaries 0, 100, 300 give 33 and 66. The product is taken in 64 bits, as a width times 100
    // could overflow an int.
    for (size_t i = 0; i + 1 < colXs.size(); ++i)
        out.push_back(int((static_cast<long long>(colXs[i + 1]) - colXs[i]) * 100 / total));
    return out;
}

bool PageDocument::hasWords() const
{
    bool any = false;
    forEachWord([&any](const Word &) { any = true; });
    return any;
}

int PageDocument::wordCount() const
{
    int n = 0;
    forEachWord([&n](const Word &) { ++n; });
    return n;
}

const Word *PageDocument::word(WordId id) const
{
    const Word *found = nullptr;
    if (id == 0)
        return nullptr;
    // The walk cannot stop early, so the test of `found` keeps the first match.
    forEachWord([&](const Word &w) {
        if (!found && w.id == id)
            found = &w;
    });
    return found;
}

void prune(PageDocument &d)
{
    // Works from the inside out: dropping the last line is what empties a paragraph, and dropping
    // the last paragraph is what empties a region.
    auto pruneBlock = [](TextBlock &b) {
        for (Paragraph &p : b.paras)
            p.lines.erase(std::remove_if(p.lines.begin(), p.lines.end(),
                                         [](const Line &l) { return l.words.empty(); }),
                          p.lines.end());
        b.paras.erase(std::remove_if(b.paras.begin(), b.paras.end(),
                                     [](const Paragraph &p) { return p.lines.empty(); }),
                      b.paras.end());
    };
    d.forEachBlock(pruneBlock);
    d.regions.erase(
        std::remove_if(d.regions.begin(), d.regions.end(),
                       [](const Region &r) { return !r.isTable() && r.text.paras.empty(); }),
        d.regions.end());
}

} // namespace doc
