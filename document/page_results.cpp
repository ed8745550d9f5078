/*
 * Converts engine results into a page document and back. On the way in, one counter is handed by
 * reference through tables, cells and lines, so word identities are unique across the page and
 * follow reading order; the next free one is left in the document. On the way out, lines and
 * paragraphs become indexes within their block again. Identities, image size and transform have no
 * place in the results, and corrections survive only as full confidence.
 */
#include "page_results.h"

#include "word_boxes.h"

#include <QRegularExpression>

#include <map>
#include <set>

namespace doc {

namespace {

// Words of an engine word: its text split at blanks (engine words hold none, but a result read
// back from a project may), sharing its box.
void addWords(const TesseractWord &tw, Line &line, WordId &next)
{
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    const QStringList parts = QString::fromStdString(tw.text).split(blanks, Qt::SkipEmptyParts);
    // A word of blanks only adds nothing and uses up no identity.
    if (parts.isEmpty())
        return;
    const Box box{tw.left, tw.top, tw.right, tw.bottom};
    const std::vector<Box> boxes = shareBox(box, parts);
    // Each part gets its own identity and its own share of the box, but the full confidence of the
    // whole: "New York" at 80 becomes two words at 80. shareBox must return one box per part, as
    // they are indexed together.
    for (int i = 0; i < parts.size(); ++i) {
        Word w;
        w.id = next++;
        w.text = parts.at(i);
        w.box = boxes[size_t(i)];
        w.conf = tw.conf;
        line.words.push_back(std::move(w));
    }
}

// Gathers the engine's fields into lines and the lines into paragraphs. Neighbouring fields with
// the same line number end up in one Line, since the document stores words and not fields.
TextBlock blockOf(const TesseractBlockResult &b, WordId &next)
{
    std::vector<TesseractField> fields;
    parseFields(b.words, fields, 5);
    TextBlock out;
    int lastLine = -1;
    int lastPara = -1; // the engine paragraph of the last line, -1 when not known
    // Makes the first field start a line whatever its number, even one equal to the initial -1;
    // the back() calls below rely on that.
    bool open = false;
    for (const TesseractField &f : fields) {
        if (!open || f.line != lastLine) {
            Line line;
            int para = -1;
            // The line index stored in the word, which leads to the engine's measurements; f.line
            // only tells when a new line begins. Each field must hold at least one word.
            const int l = f.words.front().line;
            // Without a matching engine line the measurements are not filled in and the paragraph
            // stays unknown.
            if (l >= 0 && l < int(b.lines.size())) {
                const TesseractLine &el = b.lines[size_t(l)];
                line.measured = true;
                line.baseX0 = el.baseX0;
                line.baseY0 = el.baseY0;
                line.baseX1 = el.baseX1;
                line.baseY1 = el.baseY1;
                line.rowHeight = el.rowHeight;
                line.ascenders = el.ascenders;
                line.descenders = el.descenders;
                if (el.para >= 0 && el.para < int(b.paras.size()))
                    para = el.para;
            }
            // A line of unknown paragraph always gets one of its own, even after another such
            // line: paragraphs 0, 0, -1, -1, 1 make four.
            if (para < 0 || out.paras.empty() || para != lastPara) {
                Paragraph p;
                p.engine = para >= 0;
                p.listItem = para >= 0 && b.paras[size_t(para)].listItem;
                out.paras.push_back(std::move(p));
            }
            out.paras.back().lines.push_back(std::move(line));
            lastPara = para;
            lastLine = f.line;
            open = true;
        }
        for (const TesseractWord &w : f.words)
            addWords(w, out.paras.back().lines.back(), next);
    }
    return out;
}

// The engine lists only the cells that begin in each row, without columns. The columns are worked
// out here from the spans, going row by row from the top.
Table tableOf(const TesseractTableResult &t, WordId &next)
{
    Table out;
    out.rowYs = t.rowYs;
    out.colXs = t.colXs;
    out.rows = int(t.rows.size());
    // Positions (row -> column -> span) covered by row spans from the rows above.
    std::map<int, std::map<int, int>> occupied;
    // Returns the first column from `col` on where no span from above begins. It looks again after
    // each jump, so spans side by side are all passed; a step of at least 1 keeps it moving.
    auto skipOccupied = [&occupied](int r, int col) {
        const auto row = occupied.find(r);
        if (row == occupied.end())
            return col;
        for (auto it = row->second.find(col); it != row->second.end(); it = row->second.find(col))
            col += std::max(1, it->second);
        return col;
    };
    for (int r = 0; r < out.rows; ++r) {
        int col = skipOccupied(r, 0);
        for (const TesseractTableTd &td : t.rows[size_t(r)]) {
            Cell c;
            c.row = r;
            c.col = col;
            // Bounded: a damaged project must not make a grid of millions of columns.
            c.colspan = std::clamp(td.colspan, 1, 1000);
            // Cut off at the last row, so `occupied` never names a row outside the table.
            c.rowspan = std::clamp(td.rowspan, 1, std::max(1, out.rows - r));
            c.width = td.width;
            c.content = blockOf(td.block, next);
            // Only the rows below are marked; in its own row the cell is passed by adding its
            // colspan. A cell at column 0 with both spans 2 sets occupied[1][0] to 2, so the first
            // cell of row 1 lands in column 2.
            for (int j = 1; j < c.rowspan; ++j)
                occupied[r + j][col] = c.colspan;
            col = skipOccupied(r, col + c.colspan);
            out.cols = std::max(out.cols, c.col + c.colspan);
            out.cells.push_back(std::move(c));
        }
    }
    for (const auto &row : occupied)
        for (const auto &cell : row.second)
            if (row.first < out.rows)
                out.cols = std::max(out.cols, cell.first + cell.second);
    return out;
}

// The reverse of blockOf. Paragraphs and lines are numbered by their place in `out`, and each
// number is taken just before its entry is appended, so words and lines point at the right one.
void blockResultOf(const TextBlock &b, TesseractBlockResult &out)
{
    for (const Paragraph &p : b.paras) {
        TesseractParagraph tp;
        tp.listItem = p.listItem;
        const int para = int(out.paras.size());
        out.paras.push_back(tp);
        for (const Line &l : p.lines) {
            // The engine line needs a box, which is worked out from the document line here.
            const Box lb = l.box();
            TesseractLine tl;
            tl.left = lb.left;
            tl.top = lb.top;
            tl.right = lb.right;
            tl.bottom = lb.bottom;
            tl.para = para;
            tl.baseX0 = l.baseX0;
            tl.baseY0 = l.baseY0;
            tl.baseX1 = l.baseX1;
            tl.baseY1 = l.baseY1;
            tl.rowHeight = l.rowHeight;
            tl.ascenders = l.ascenders;
            tl.descenders = l.descenders;
            const int line = int(out.lines.size());
            out.lines.push_back(tl);
            for (const Word &w : l.words) {
                TesseractWord tw;
                tw.left = w.box.left;
                tw.top = w.box.top;
                tw.right = w.box.right;
                tw.bottom = w.box.bottom;
                // Readers of results know no corrections: a corrected word is a certain one.
                tw.conf = w.corrected() || w.accepted() ? 100.0f : w.conf;
                tw.text = w.text.toStdString();
                tw.line = line;
                out.words.push_back(std::move(tw));
            }
        }
    }
}

} // namespace

PageDocument fromResults(const TesseractResultSet &results, ocr::SizeI imageSize,
                         const ocr::PageTransform &transform)
{
    PageDocument d;
    d.imageSize = imageSize;
    d.transform = transform;
    // Identities start at 1, so no word made here has identity 0.
    WordId next = 1;
    for (const AbsTesseractResult *r : results) {
        Region region;
        if (const auto *table = dynamic_cast<const TesseractTableResult *>(r)) {
            region.kind = Region::Kind::Table;
            region.table = tableOf(*table, next);
        } else if (const auto *block = dynamic_cast<const TesseractBlockResult *>(r)) {
            region.text = blockOf(*block, next);
        } else {
            // A result that is neither a table nor a block gives no region.
            continue;
        }
        d.regions.push_back(std::move(region));
    }
    // Words added later continue from here and cannot take an identity already in use.
    d.nextId = next;
    return d;
}

TesseractResultSet toResults(const PageDocument &d)
{
    TesseractResultSet out;
    for (const Region &r : d.regions) {
        if (!r.isTable()) {
            auto block = std::make_unique<TesseractBlockResult>();
            blockResultOf(r.text, *block);
            out.add(std::move(block));
            continue;
        }
        auto table = std::make_unique<TesseractTableResult>();
        table->rowYs = r.table.rowYs;
        table->colXs = r.table.colXs;
        // Sized by the grid and not by the cells, so a row wholly covered by spans from above
        // remains as an empty row and the rows below it keep their index.
        table->rows.resize(size_t(std::max(0, r.table.rows)));
        for (const Cell &c : r.table.cells) {
            // A cell outside the grid is left out, as its row would index past the vector.
            if (c.row < 0 || c.row >= int(table->rows.size()))
                continue;
            TesseractTableTd td;
            td.colspan = c.colspan;
            td.rowspan = c.rowspan;
            td.width = c.width;
            blockResultOf(c.content, td.block);
            // The column is not stored: it follows from the order of cells within the row, so the
            // document must hold them from left to right for tableOf to find the same places
            // again.
            table->rows[size_t(c.row)].push_back(std::move(td));
        }
        out.add(std::move(table));
    }
    return out;
}

} // namespace doc
