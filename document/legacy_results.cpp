/*
 * Writes a page's recognition results as one run of bytes and rebuilds them from it. Writing scans
 * the whole result set first to settle on one form, then goes result by result, with a table's
 * cells passing through the same block routine as a block standing alone. Reading takes the form
 * from the leading number and hands it down the same path. The bytes carry no field tags, so each
 * write routine and its reading partner must agree on order and width. Damaged input gives
 * shortened or empty results instead of an error.
 */
#include "legacy_results.h"

#include <QDataStream>
#include <QIODevice>
#include <QString>
#include <QtEndian>

#include <algorithm>
#include <memory>

namespace doc {

namespace {

// Negative, so it cannot be mistaken for the result count that opens form 1.
constexpr qint32 kForm2Mark = -2;

// Least number of bytes each entry takes in the blob, used to bound counts by the data left:
// a damaged count never makes the reader loop or allocate past what the blob can hold.
constexpr qint64 kWordBytes = 4 * 4 + 8 + 4;   // box, confidence, text length
// 32 bytes against 28 in form 1; a text counts as its bare length, since it may be empty.
constexpr qint64 kWordBytes2 = kWordBytes + 4; // and the line
constexpr qint64 kLineBytes = 9 * 4 + 3 * 8;   // box, paragraph, baseline, three heights
// Form 2 adds two more counts to a cell's block; leaving them out keeps this a lower bound for
// both forms.
constexpr qint64 kCellBytes = 3 * 4 + 4;       // spans and width, word count
constexpr qint64 kIntBytes = 4;

// Reads a count and cuts it to the entries that the remaining bytes could hold at bytesEach
// apiece. With 100 bytes left, a count of 1000000 form 1 words becomes 100 / 28 = 3. Zero and
// negative counts give 0, and so does a count cut off by the end of the data, because the stream
// then delivers 0.
int readCount(QDataStream &in, qint64 bytesEach)
{
    qint32 n = 0;
    in >> n;
    if (n <= 0)
        return 0;
    const qint64 fit = in.device()->bytesAvailable() / bytesEach;
    return int(std::min<qint64>(n, fit));
}

void writeWords(QDataStream &out, const std::vector<TesseractWord> &words, int form)
{
    out << qint32(words.size());
    for (const TesseractWord &w : words) {
        out << qint32(w.left) << qint32(w.top) << qint32(w.right) << qint32(w.bottom);
        out << double(w.conf);
        out << QString::fromStdString(w.text);
        if (form == 2)
            out << qint32(w.line);
    }
}

void readWords(QDataStream &in, std::vector<TesseractWord> &words, int form)
{
    const int n = readCount(in, form == 2 ? kWordBytes2 : kWordBytes);
    for (int i = 0; i < n; ++i) {
        TesseractWord w;
        // Form 1 stores no line, so its words keep -1, the value for a word on no known line.
        qint32 l = 0, t = 0, r = 0, b = 0, line = -1;
        double conf = 0;
        QString text;
        in >> l >> t >> r >> b >> conf >> text;
        if (form == 2)
            in >> line;
        w.left = l;
        w.top = t;
        w.right = r;
        w.bottom = b;
        w.conf = float(conf);
        w.text = text.toStdString();
        w.line = line;
        words.push_back(std::move(w));
    }
}

// The order is words, lines, paragraphs. Words and lines refer to later lists by index, so
// readBlock can check those indexes only after all three are in.
void writeBlock(QDataStream &out, const TesseractBlockResult &block, int form)
{
    writeWords(out, block.words, form);
    if (form != 2)
        return;
    out << qint32(block.lines.size());
    for (const TesseractLine &l : block.lines) {
        out << qint32(l.left) << qint32(l.top) << qint32(l.right) << qint32(l.bottom)
            << qint32(l.para);
        out << qint32(l.baseX0) << qint32(l.baseY0) << qint32(l.baseX1) << qint32(l.baseY1);
        out << double(l.rowHeight) << double(l.ascenders) << double(l.descenders);
    }
    // A paragraph takes a whole int32 of flags, of which bit 0 marks a list item.
    out << qint32(block.paras.size());
    for (const TesseractParagraph &p : block.paras)
        out << qint32(p.listItem ? 1 : 0);
}

void readBlock(QDataStream &in, TesseractBlockResult &block, int form)
{
    readWords(in, block.words, form);
    if (form != 2)
        return;
    const int lines = readCount(in, kLineBytes);
    for (int i = 0; i < lines; ++i) {
        TesseractLine l;
        qint32 v[9] = {};
        double h[3] = {};
        for (qint32 &x : v)
            in >> x;
        for (double &x : h)
            in >> x;
        l.left = v[0];
        l.top = v[1];
        l.right = v[2];
        l.bottom = v[3];
        l.para = v[4];
        l.baseX0 = v[5];
        l.baseY0 = v[6];
        l.baseX1 = v[7];
        l.baseY1 = v[8];
        l.rowHeight = float(h[0]);
        l.ascenders = float(h[1]);
        l.descenders = float(h[2]);
        block.lines.push_back(l);
    }
    // Lines and paragraphs follow in form 2 alone; a form 1 block has ended after its words, and
    // reading on would swallow the next result.
    const int paras = readCount(in, kIntBytes);
    for (int i = 0; i < paras; ++i) {
        qint32 flags = 0;
        in >> flags;
        TesseractParagraph p;
        p.listItem = (flags & 1) != 0;
        block.paras.push_back(p);
    }
    // Indexes from a damaged blob never point outside their lists.
    for (TesseractLine &l : block.lines)
        if (l.para < 0 || l.para >= int(block.paras.size()))
            l.para = 0;
    // Line paragraphs out of range were just set to 0, which needs a paragraph 0 to exist. A block
    // with lines but no paragraphs therefore gets one plain paragraph.
    if (block.paras.empty() && !block.lines.empty())
        block.paras.emplace_back();
    // -1 is a legal value here and stays; anything else outside the list of lines becomes -1. With
    // 3 lines, 0 to 2 are kept and 3 turns into -1.
    for (TesseractWord &w : block.words)
        if (w.line >= int(block.lines.size()) || w.line < -1)
            w.line = -1;
}

bool hasLines(const TesseractBlockResult &block)
{
    return !block.lines.empty();
}

// Form 2 only where some block carries the engine's lines: results without them keep the bytes
// earlier versions wrote.
int formOf(const TesseractResultSet &results)
{
    // One block with lines, even inside a single table cell, puts the whole set into form 2,
    // because the mark stands once at the start and governs every block after it.
    for (const AbsTesseractResult *r : results) {
        if (const auto *block = dynamic_cast<const TesseractBlockResult *>(r)) {
            if (hasLines(*block))
                return 2;
        } else if (const auto *table = dynamic_cast<const TesseractTableResult *>(r)) {
            for (const auto &row : table->rows)
                for (const TesseractTableTd &td : row)
                    if (hasLines(td.block))
                        return 2;
        }
    }
    return 1;
}

} // namespace

QByteArray resultsBlob(const TesseractResultSet &results)
{
    QByteArray data;
    QDataStream out(&data, QIODevice::WriteOnly);
    const int form = formOf(results);
    // The mark goes before the count; form 1 has no mark and starts with the count itself.
    if (form == 2)
        out << kForm2Mark;
    out << qint32(results.size());
    for (const AbsTesseractResult *r : results) {
        if (const auto *table = dynamic_cast<const TesseractTableResult *>(r)) {
            out << qint32(2);
            out << qint32(table->rowYs.size());
            for (int y : table->rowYs)
                out << qint32(y);
            out << qint32(table->colXs.size());
            for (int x : table->colXs)
                out << qint32(x);
            // Rows may differ in length, so each one carries its own cell count.
            out << qint32(table->rows.size());
            for (const auto &row : table->rows) {
                out << qint32(row.size());
                for (const TesseractTableTd &td : row) {
                    out << qint32(td.colspan) << qint32(td.rowspan) << qint32(td.width);
                    writeBlock(out, td.block, form);
                }
            }
        } else if (const auto *block = dynamic_cast<const TesseractBlockResult *>(r)) {
            out << qint32(1);
            writeBlock(out, *block, form);
        } else {
            out << qint32(0); // unknown kinds read back as nothing
        }
    }
    return data;
}

TesseractResultSet resultsFromBlob(const QByteArray &data)
{
    TesseractResultSet results;
    QDataStream in(data);
    int form = 1;
    // Looks at the first four bytes without moving the stream, so in form 1 they are still there
    // to be read as the result count. The size test comes first because the conversion reads four
    // bytes whatever the array holds.
    if (data.size() >= 4 && qint32(qFromBigEndian<quint32>(data.constData())) == kForm2Mark) {
        qint32 mark = 0;
        in >> mark;
        form = 2;
    }
    const int count = readCount(in, kIntBytes);
    // The count was bounded by four bytes per result, the size of a bare kind, while real results
    // take more. The end test stops the loop once earlier results have used up the data. A kind
    // other than 1 or 2 adds nothing, so the set can end up smaller than its count.
    for (int i = 0; i < count && !in.atEnd(); ++i) {
        qint32 kind = 0;
        in >> kind;
        if (kind == 1) {
            auto block = std::make_unique<TesseractBlockResult>();
            readBlock(in, *block, form);
            results.add(std::move(block));
        } else if (kind == 2) {
            auto table = std::make_unique<TesseractTableResult>();
            // Row boundaries come before column boundaries, as resultsBlob writes them.
            for (auto *bounds : {&table->rowYs, &table->colXs}) {
                const int n = readCount(in, kIntBytes);
                for (int k = 0; k < n; ++k) {
                    qint32 v = 0;
                    in >> v;
                    bounds->push_back(v);
                }
            }
            // A row without cells still takes the four bytes of its cell count, hence this bound.
            const int rows = readCount(in, kIntBytes);
            for (int r = 0; r < rows; ++r) {
                std::vector<TesseractTableTd> row;
                const int cells = readCount(in, kCellBytes);
                for (int c = 0; c < cells; ++c) {
                    TesseractTableTd td;
                    qint32 colspan = 0, rowspan = 0, width = 0;
                    in >> colspan >> rowspan >> width;
                    td.colspan = colspan;
                    td.rowspan = rowspan;
                    td.width = width;
                    readBlock(in, td.block, form);
                    row.push_back(std::move(td));
                }
                table->rows.push_back(std::move(row));
            }
            results.add(std::move(table));
        }
    }
    return results;
}

} // namespace doc
