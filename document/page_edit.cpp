#include "page_edit.h"

#include "page_text.h"
#include "word_edit.h"

#include <map>
#include <memory>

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
    int region = -1; // the document region it lies in; -1 for a table made in the editor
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
    for (int ri = 0; ri < int(d.regions.size()); ++ri) {
        Region &r = d.regions[size_t(ri)];
        if (!r.isTable()) {
            containers.push_back({&r.text, -1, 0, 0, ri});
            continue;
        }
        for (Cell &c : r.table.cells)
            containers.push_back({&c.content, tables, c.row, c.col, ri});
        ++tables;
    }

    // Tables of the edit that the document does not have (made in the editor) become tables of
    // the document, their cells empty until the edit's lines fill them.
    std::vector<std::unique_ptr<Region>> newTables;
    {
        int t = 0;
        for (const EditedBlock &b : text.blocks) {
            if (!b.isTable)
                continue;
            if (t++ < tables)
                continue;
            auto region = std::make_unique<Region>();
            region->kind = Region::Kind::Table;
            region->table.rows = b.table.rows;
            region->table.cols = b.table.cols;
            for (const EditedCell &c : b.table.cells) {
                Cell cell;
                cell.row = c.row;
                cell.col = c.col;
                cell.rowspan = c.rowspan;
                cell.colspan = c.colspan;
                region->table.cells.push_back(cell);
            }
            for (Cell &c : region->table.cells)
                containers.push_back({&c.content, t - 1, c.row, c.col, -1});
            newTables.push_back(std::move(region));
        }
    }
    // Regions the edit adds, in its order, each after the document region (`after`, -1: before
    // the first) that the edit's lines before it went into: a new text region (an index into
    // `extra`) or a new table (an index into newTables).
    struct Added
    {
        bool isTable = false;
        int index = 0;
        int after = -1;
    };
    std::vector<Added> added;
    std::vector<bool> tablePlaced(newTables.size(), false);
    const int firstNewTable = tables;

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
    bool anyLast = false;
    int lastContainer = 0; // where the last line went (an index into containers, or -1 - n)
    int lastKey = 0;
    int lastAfter = -1; // the document region the last line went into, or its new one's place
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

        // Where the line goes: the edit's cell, its first word's block, the block the line
        // before it went into (unless a table's cell: then a new region after the table), the
        // first text region, or a new region.
        int target = el.table >= 0 ? cellContainer(el.table, el.row, el.col) : -1;
        bool found = target >= 0;
        if (!found && place) {
            target = place->container;
            found = true;
        }
        const bool afterCell =
            anyLast && lastContainer >= 0 && containers[size_t(lastContainer)].table >= 0;
        if (!found && anyLast && (el.table >= 0 || !afterCell)) {
            target = lastContainer;
            found = true;
        }
        for (int c = 0; c < int(containers.size()) && !found && !anyLast; ++c)
            if (containers[size_t(c)].table < 0) {
                target = c;
                found = true;
            }
        bool fresh = false;
        if (!found) {
            extra.emplace_back();
            target = -int(extra.size());
            added.push_back({false, int(extra.size()) - 1, lastAfter});
            fresh = true;
        }
        if (target >= 0 && containers[size_t(target)].table >= firstNewTable) {
            const int t = containers[size_t(target)].table - firstNewTable;
            if (!tablePlaced[size_t(t)]) {
                tablePlaced[size_t(t)] = true;
                added.push_back({true, t, lastAfter});
            }
        }
        if (target >= 0 && containers[size_t(target)].region >= 0)
            lastAfter = containers[size_t(target)].region;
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
            key = !fresh && anyLast && target == lastContainer ? lastKey : -1 - newKeys++;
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
        anyLast = true;
        lastContainer = target;
        lastKey = key;
    }

    for (size_t c = 0; c < containers.size(); ++c)
        containers[c].block->paras = std::move(built[c].paras);
    for (size_t t = 0; t < newTables.size(); ++t)
        if (!tablePlaced[t])
            added.push_back({true, int(t), lastAfter}); // a table of empty cells
    if (!added.empty()) {
        std::vector<Region> regions;
        auto addAfter = [&](int after) {
            for (const Added &a : added) {
                if (a.after != after)
                    continue;
                if (a.isTable) {
                    regions.push_back(std::move(*newTables[size_t(a.index)]));
                    continue;
                }
                Region r;
                r.text.paras = std::move(extra[size_t(a.index)].paras);
                regions.push_back(std::move(r));
            }
        };
        addAfter(-1);
        for (int ri = 0; ri < int(d.regions.size()); ++ri) {
            regions.push_back(std::move(d.regions[size_t(ri)]));
            addAfter(ri);
        }
        d.regions = std::move(regions);
    }
    prune(d);
    d.edits = before.edits;
    if (d == before)
        return false;
    d.edits = before.edits + 1;
    return true;
}

} // namespace doc
