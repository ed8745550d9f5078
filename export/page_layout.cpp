/*
 * Turns a page's document into areas, lines and words with pixel boxes. Regions are taken in
 * document order, and a table's cells run one after another into a single area. Words that carry a
 * box keep it; the others get an estimated one from their neighbours on the line, or from the line
 * before when the whole line has none. That previous line is handed on from block to block and
 * from region to region, so lines have to be processed in order, each box settled before the next
 * line begins.
 */
#include "page_layout.h"

#include "document/ExportPage.h"

namespace exportutil {

namespace {

// A doc::Box ends just past its last pixel, while a QRect built from two corners includes both,
// hence the 1 taken off: left 10 and right 20 give pixels 10 to 19, a width of 10.
QRect rectOf(const doc::Box &b)
{
    return QRect(QPoint(b.left, b.top), QPoint(b.right - 1, b.bottom - 1));
}

// `texts` spread over `box` from left to right in proportion to their lengths (a blank counts
// as one).
std::vector<QRect> spread(const QStringList &texts, const QRect &box)
{
    std::vector<QRect> out;
    int chars = std::max(0, int(texts.size()) - 1);
    for (const QString &t : texts)
        chars += t.size();
    // For example "ab" and "cde" over a box 60 wide at 0: 2 + 3 letters and one blank make 6
    // characters of 10 pixels, so the words take 0 to 19 and 30 to 59. Empty input leaves the
    // width at 0 instead of dividing by zero.
    const double perChar = chars > 0 ? double(box.width()) / chars : 0;
    int pos = 0;
    for (const QString &t : texts) {
        const int left = box.left() + int(pos * perChar);
        const int right = box.left() + int((pos + t.size()) * perChar);
        // The right edge never falls left of the left one, so a word squeezed below a pixel still
        // gets a box one pixel wide.
        out.push_back(
            QRect(QPoint(left, box.top()), QPoint(std::max(left, right - 1), box.bottom())));
        pos += t.size() + 1;
    }
    return out;
}

// Places the words without a box of `line`: each run of them between the placed words around
// it, or just after the word before it where that gap is too narrow for them; a line of such
// words only, below `above` (the line before it).
void placeTyped(LayoutLine &line, const QRect &above)
{
    QRect placed;
    int height = 0;
    for (const LayoutWord &w : line.words)
        if (w.placed) {
            placed = placed.isNull() ? w.box : placed.united(w.box);
            height = std::max(height, w.box.height());
        }
    // With no placed word to measure, the line takes the height of the one above, or 40 pixels
    // when nothing precedes it.
    if (height == 0)
        height = above.isNull() ? 40 : above.height();
    // A character is guessed to be half as wide as the line is high: at height 30, five characters
    // want 5 * 15 + 1 = 76 pixels.
    const double perChar = std::max(1, height / 2);
    for (size_t i = 0; i < line.words.size();) {
        if (line.words[i].placed) {
            ++i;
            continue;
        }
        size_t end = i;
        QStringList texts;
        while (end < line.words.size() && !line.words[end].placed)
            texts << line.words[end++].text;
        int chars = std::max(0, int(texts.size()) - 1);
        for (const QString &t : texts)
            chars += t.size();
        const int want = int(chars * perChar) + 1;
        QRect span;
        if (placed.isNull()) {
            const int top = above.isNull() ? 0 : above.bottom() + 1 + height / 4;
            const int left = above.isNull() ? 0 : above.left();
            span = QRect(left, top, want, height);
        } else {
            // The run took in every unplaced word, so the words on either side of it, where there
            // are any, have real boxes.
            const int left = i > 0 ? line.words[i - 1].box.right() + 1 : placed.left();
            const int right = end < line.words.size() ? line.words[end].box.left() - 1
                                                      : std::max(placed.right(), left + want);
            // The gap is used only if it leaves two pixels or more per character: ten characters
            // need 20. Otherwise the run takes its wanted width from the same left edge.
            span = right - left + 1 >= chars * 2
                       ? QRect(QPoint(left, placed.top()), QPoint(right, placed.bottom()))
                       : QRect(left, placed.top(), want, placed.height());
        }
        const std::vector<QRect> boxes = spread(texts, span);
        for (size_t k = i; k < end; ++k)
            line.words[k].box = boxes[k - i];
        i = end;
    }
    line.box = QRect();
    for (const LayoutWord &w : line.words)
        line.box = line.box.isNull() ? w.box : line.box.united(w.box);
}

// Appends the block's lines to `area`. `paraBase` and `lastLine` are the caller's and are updated
// here, so that the next block goes on from them.
void addBlock(const doc::TextBlock &b, LayoutArea &area, int &paraBase, QRect &lastLine)
{
    for (size_t pi = 0; pi < b.paras.size(); ++pi) {
        const doc::Paragraph &para = b.paras[pi];
        for (const doc::Line &l : para.lines) {
            // A line without words has no box; skipping it also keeps `lastLine` at the last line
            // that has one.
            if (l.words.empty())
                continue;
            LayoutLine line;
            if (para.engine) {
                line.para = paraBase + int(pi);
                line.listItem = para.listItem;
            }
            if (l.measured) {
                line.measured = true;
                line.baseline = QLine(l.baseX0, l.baseY0, l.baseX1, l.baseY1);
                line.rowHeight = l.rowHeight;
                line.ascenders = l.ascenders;
                line.descenders = l.descenders;
            }
            bool typed = false;
            for (const doc::Word &w : l.words) {
                LayoutWord lw;
                lw.text = w.text;
                lw.conf = w.shownConf();
                lw.id = w.id;
                lw.placed = !w.box.empty();
                if (lw.placed)
                    lw.box = rectOf(w.box);
                typed = typed || !lw.placed;
                line.words.push_back(lw);
            }
            if (typed)
                placeTyped(line, lastLine);
            else
                for (const LayoutWord &w : line.words)
                    line.box = line.box.isNull() ? w.box : line.box.united(w.box);
            lastLine = line.box;
            area.lines.push_back(std::move(line));
        }
    }
    // Counts all paragraphs, even those that gave no line or no number: after a cell with two
    // paragraphs numbered 0 and 1, the next cell starts at 2, so numbers in an area never repeat.
    paraBase += int(b.paras.size());
}

} // namespace

PageLayout pageLayout(const ExportPage &page)
{
    PageLayout out;
    // Declared outside the loop so that a typed line opening a region is put below the last line
    // of the region before it.
    QRect lastLine;
    for (const doc::Region &r : page.document->regions) {
        LayoutArea area;
        int paraBase = 0;
        if (r.isTable()) {
            area.table = true;
            for (const doc::Cell &c : r.table.cells)
                addBlock(c.content, area, paraBase, lastLine);
        } else {
            addBlock(r.text, area, paraBase, lastLine);
        }
        for (const LayoutLine &l : area.lines)
            area.box = area.box.isNull() ? l.box : area.box.united(l.box);
        if (!area.lines.empty())
            out.areas.push_back(std::move(area));
    }
    return out;
}

} // namespace exportutil
