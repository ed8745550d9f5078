/*
 * Lays out plain strings as made-up Tesseract results, with positions computed from character
 * counts, and turns them into page documents through doc::fromResults. Blocks are stacked down the
 * page with an optional table beneath them, and a running y carries the position from one to the
 * next. fieldsDocument starts from the same layout, then overwrites the confidences before the
 * conversion and the word texts after it.
 */
#include "docgen.h"

#include "document/page_results.h"

namespace docgen {

namespace {

// Returns the y just below the last line's 40-pixel slot, so the caller can stack the next block.
// A line without words still takes a slot and is added with no width.
int addBlock(TesseractBlockResult &b, const QStringList &lines, int top, int left = 10)
{
    int y = top;
    for (int l = 0; l < lines.size(); ++l) {
        int x = left;
        TesseractLine line;
        line.top = y;
        line.bottom = y + 20;
        line.left = x;
        line.baseY0 = line.baseY1 = y + 16;
        line.rowHeight = 14;
        line.ascenders = 4;
        line.descenders = -3;
        for (QString word : lines.at(l).split(' ', Qt::SkipEmptyParts)) {
            TesseractWord w;
            // A trailing "!" is a marker, not text: "ab!" becomes "ab", 24 pixels wide, with
            // confidence 60 instead of 95.
            const bool unsure = word.endsWith('!');
            if (unsure)
                word.chop(1);
            w.text = word.toStdString();
            w.left = x;
            w.top = y;
            w.right = x + 12 * int(word.size());
            w.bottom = y + 20;
            w.conf = unsure ? 60 : 95;
            // The index within the block, by which fieldsDocument finds the field a word came
            // from.
            w.line = l;
            b.words.push_back(w);
            x = w.right + 12;
        }
        line.right = x;
        line.baseX0 = left;
        line.baseX1 = x;
        b.lines.push_back(line);
        y += 40;
    }
    b.paras.resize(1);
    return y;
}

} // namespace

TesseractResultSet results(const QStringList &lines)
{
    return results(QList<QStringList>{lines});
}

TesseractResultSet results(const QList<QStringList> &blocks, const QList<QStringList> &tableRows)
{
    TesseractResultSet set;
    int y = 20;
    for (const QStringList &lines : blocks) {
        auto b = std::make_unique<TesseractBlockResult>();
        // A two-line block starting at 20 returns 100, so the next one starts at 140.
        y = addBlock(*b, lines, y) + 40;
        set.add(std::move(b));
    }
    if (!tableRows.isEmpty()) {
        auto t = std::make_unique<TesseractTableResult>();
        const int cols = tableRows.first().size();
        // Edges, one more than the columns: two columns give 10, 310 and 610. The first row sets
        // the count.
        for (int c = 0; c <= cols; ++c)
            t->colXs.push_back(10 + 300 * c);
        for (int r = 0; r <= tableRows.size(); ++r)
            t->rowYs.push_back(y + 40 * r);
        for (int r = 0; r < tableRows.size(); ++r) {
            std::vector<TesseractTableTd> row;
            for (int c = 0; c < tableRows.at(r).size(); ++c) {
                TesseractTableTd td;
                td.width = 300;
                // The text starts 10 pixels inside the cell's left and top edges; its 20-pixel
                // height fits the 40-pixel row.
                addBlock(td.block, {tableRows.at(r).at(c)}, y + 40 * r + 10, 20 + 300 * c);
                row.push_back(std::move(td));
            }
            t->rows.push_back(std::move(row));
        }
        set.add(std::move(t));
    }
    return set;
}

std::shared_ptr<const doc::PageDocument> document(const QStringList &lines)
{
    return document(QList<QStringList>{lines}, {});
}

std::shared_ptr<const doc::PageDocument> document(const QList<QStringList> &blocks,
                                                  const QList<QStringList> &tableRows)
{
    return std::make_shared<const doc::PageDocument>(
        doc::fromResults(results(blocks, tableRows), {1200, 1600}));
}

} // namespace docgen

namespace docgen {

std::shared_ptr<const doc::PageDocument> fieldsDocument(const QList<QPair<QString, int>> &fields)
{
    QStringList lines;
    for (const auto &f : fields)
        lines << f.first;
    // One block with one line per field, so a word's line number is also its field's index.
    TesseractResultSet set = results(lines);
    // The fields' confidences, word by word.
    for (AbsTesseractResult *r : set)
        if (auto *b = dynamic_cast<TesseractBlockResult *>(r))
            for (TesseractWord &w : b->words)
                if (w.line >= 0 && w.line < fields.size())
                    w.conf = float(fields.at(w.line).second);
    doc::PageDocument d = doc::fromResults(set, {1200, 1600});
    // The texts as given, whatever UTF-8 could not carry on the way.
    int line = 0;
    for (doc::Paragraph &p : d.regions.at(0).text.paras)
        for (doc::Line &l : p.lines) {
            // Blank fields are passed over, as they have no words to match a line of the document.
            while (line < fields.size() && fields.at(line).first.trimmed().isEmpty())
                ++line;
            // Past the last field, value() gives an empty pair, so nothing is replaced. The split
            // matches addBlock's, which keeps words aligned, and a trailing "!" comes back here.
            const QStringList words = fields.value(line).first.split(' ', Qt::SkipEmptyParts);
            for (int i = 0; i < int(l.words.size()) && i < words.size(); ++i)
                l.words[size_t(i)].text = words.at(i);
            ++line;
        }
    return std::make_shared<const doc::PageDocument>(std::move(d));
}

} // namespace docgen
