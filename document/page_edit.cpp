#include "page_edit.h"

#include "page_text.h"
#include "word_edit.h"

#include <map>

namespace doc {

EditedText editedText(const PageDocument &d)
{
    EditedText out;
    for (const Region &r : d.regions) {
        EditedBlock b;
        if (!r.isTable()) {
            b.lines = blockLines(r.text);
            if (b.lines.isEmpty())
                continue;
        } else {
            b.isTable = true;
            b.table.rows = r.table.rows;
            b.table.cols = r.table.cols;
            for (const Cell &c : r.table.cells)
                b.table.cells.push_back(
                    {c.row, c.col, c.rowspan, c.colspan, blockLines(c.content)});
        }
        out.blocks.push_back(std::move(b));
    }
    return out;
}

namespace {

// A text block of the document that words live in: a text region, or a table cell.
struct Container
{
    TextBlock *block = nullptr;
    int table = -1; // the table's number among the page's tables; -1 for a text region
    int row = 0;
    int col = 0;
};

struct OldPlace
{
    int container = 0;
    int para = 0;
    int line = 0;
};

// A line of the edit with its words (a range of the edit's words).
struct EditLine
{
    int table = -1; // the edit's table number it lies in (a cell's line), else -1
    int row = 0;
    int col = 0;
    int first = 0;
    int count = 0;
};

} // namespace

bool applyText(PageDocument &d, const EditedText &text)
{
    const PageDocument before = d;

    std::vector<Container> containers;
    int tables = 0;
    for (Region &r : d.regions) {
        if (!r.isTable()) {
            containers.push_back({&r.text, -1, 0, 0});
            continue;
        }
        for (Cell &c : r.table.cells)
            containers.push_back({&c.content, tables, c.row, c.col});
        ++tables;
    }

    std::vector<const Word *> oldWords;
    std::vector<OldPlace> places;
    for (int c = 0; c < int(containers.size()); ++c) {
        const TextBlock &b = *containers[size_t(c)].block;
        for (int p = 0; p < int(b.paras.size()); ++p)
            for (int l = 0; l < int(b.paras[size_t(p)].lines.size()); ++l)
                for (const Word &w : b.paras[size_t(p)].lines[size_t(l)].words) {
                    oldWords.push_back(&w);
                    places.push_back({c, p, l});
                }
    }

    QStringList newTexts;
    std::vector<EditLine> lines;
    auto addLine = [&](const QString &line, int table, int row, int col) {
        const QStringList words = wordsOf(line);
        lines.push_back({table, row, col, int(newTexts.size()), int(words.size())});
        newTexts << words;
    };
    int editTables = 0;
    for (const EditedBlock &b : text.blocks) {
        if (!b.isTable) {
            for (const QString &l : b.lines)
                addLine(l, -1, 0, 0);
            continue;
        }
        for (const EditedCell &c : b.table.cells)
            for (const QString &l : c.lines)
                addLine(l, editTables, c.row, c.col);
        ++editTables;
    }

    const std::vector<RewrittenWord> words = rewriteWords(d, oldWords, newTexts);

    // The document's new content, container by container; containers added for lines that
    // belong nowhere come after the others.
    struct Built
    {
        std::vector<Paragraph> paras;
        std::vector<int> keys; // the paragraph each came from (an old index, or -1 - n for new)
    };
    std::vector<Built> built(containers.size());
    std::vector<Built> extra;
    std::map<std::tuple<int, int, int>, bool> usedLines;
    int lastContainer = -1; // where the last line went (an index into containers, or -1 - n)
    int lastKey = 0;
    int newKeys = 0;

    auto cellContainer = [&](int table, int row, int col) {
        for (int c = 0; c < int(containers.size()); ++c)
            if (containers[size_t(c)].table == table && containers[size_t(c)].row == row &&
                containers[size_t(c)].col == col)
                return c;
        return -1;
    };

    for (const EditLine &el : lines) {
        if (el.count == 0)
            continue;
        const RewrittenWord *home = nullptr;
        for (int i = el.first; i < el.first + el.count && !home; ++i)
            if (words[size_t(i)].origin >= 0)
                home = &words[size_t(i)];
        const OldPlace *place = home ? &places[size_t(home->origin)] : nullptr;

        int target = -1;
        if (el.table >= 0)
            target = cellContainer(el.table, el.row, el.col);
        if (target < 0 && place)
            target = place->container;
        bool fresh = false;
        if (target < 0 && lastContainer != -1)
            target = lastContainer;
        if (target < 0) {
            for (int c = 0; c < int(containers.size()) && target < 0; ++c)
                if (containers[size_t(c)].table < 0)
                    target = c;
        }
        if (target < 0) {
            extra.emplace_back();
            target = -int(extra.size());
            fresh = true;
        }
        Built &into = target >= 0 ? built[size_t(target)] : extra[size_t(-target - 1)];

        Line line;
        int key;
        if (place && place->container == target) {
            key = place->para;
            const Line &from =
                containers[size_t(target)].block->paras[size_t(place->para)].lines[size_t(
                    place->line)];
            line = from;
            line.words.clear();
            bool &used = usedLines[{place->container, place->para, place->line}];
            if (used)
                line.byHand = true; // broken off the line before it
            used = true;
        } else {
            // Typed where no word was read, or moved into another cell: a line of the person's.
            key = !fresh && target == lastContainer ? lastKey : -1 - newKeys++;
            line.byHand = true;
        }
        for (int i = el.first; i < el.first + el.count; ++i)
            line.words.push_back(words[size_t(i)].word);

        if (into.paras.empty() || into.keys.back() != key) {
            Paragraph p;
            if (key >= 0) {
                const Paragraph &from = containers[size_t(target)].block->paras[size_t(key)];
                p.engine = from.engine;
                p.listItem = from.listItem;
            }
            into.paras.push_back(std::move(p));
            into.keys.push_back(key);
        }
        into.paras.back().lines.push_back(std::move(line));
        lastContainer = target;
        lastKey = key;
    }

    for (size_t c = 0; c < containers.size(); ++c)
        containers[c].block->paras = std::move(built[c].paras);
    for (Built &b : extra) {
        Region r;
        r.text.paras = std::move(b.paras);
        d.regions.push_back(std::move(r));
    }
    prune(d);
    d.edits = before.edits;
    if (d == before)
        return false;
    d.edits = before.edits + 1;
    return true;
}

} // namespace doc
