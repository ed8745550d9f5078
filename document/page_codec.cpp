/*
 * Stores a page document as a compact byte string and reads it back with strict checks. Both
 * directions walk the same tree: header, regions, then for a text region or a table cell a block
 * of paragraphs, lines and words. Reader shares the stream with deserialize and remembers the
 * first impossible count or word, so loops stop early and one test at the end decides whether the
 * document is returned. Field order and widths must match on both sides, since nothing in the
 * bytes names a field.
 */
#include "page_codec.h"

#include <QDataStream>
#include <QIODevice>

#include <algorithm>

namespace doc {

namespace {

constexpr quint32 kMagic = 0x4C585044; // "LXPD"

// The fewest bytes each entry takes, to bound counts by the bytes left.
constexpr qint64 kWordBytes = 4 + 4 + 16 + 8 + 4 + 1;
// 45 bytes: flags, four baseline numbers, three doubles and the word count.
constexpr qint64 kLineBytes = 1 + 16 + 24 + 4;
constexpr qint64 kParaBytes = 1 + 4;
constexpr qint64 kCellBytes = 20 + 4;
// The kind and the first count that follows it: paragraphs for text, row boundaries for a table.
constexpr qint64 kRegionBytes = 1 + 4;
constexpr qint64 kIntBytes = 4;
// No table has more rows or columns than this (a bound for damaged bytes).
constexpr qint32 kMaxGrid = 100000;

// Writes paragraphs, lines and words nested, each list behind its count; Reader::block is its
// mirror. Booleans are packed into a flag byte, so a paragraph that is both engine and listItem is
// written as 3.
void writeBlock(QDataStream &out, const TextBlock &b)
{
    out << qint32(b.paras.size());
    for (const Paragraph &p : b.paras) {
        out << quint8((p.engine ? 1 : 0) | (p.listItem ? 2 : 0));
        out << qint32(p.lines.size());
        for (const Line &l : p.lines) {
            out << quint8((l.measured ? 1 : 0) | (l.byHand ? 2 : 0));
            out << qint32(l.baseX0) << qint32(l.baseY0) << qint32(l.baseX1) << qint32(l.baseY1);
            out << double(l.rowHeight) << double(l.ascenders) << double(l.descenders);
            out << qint32(l.words.size());
            for (const Word &w : l.words) {
                out << quint32(w.id) << w.text;
                out << qint32(w.box.left) << qint32(w.box.top) << qint32(w.box.right)
                    << qint32(w.box.bottom);
                out << double(w.conf) << w.lang << quint8(w.flags);
            }
        }
    }
}

// Reads counted lists and keeps a failure for good. Its methods return nothing about errors: the
// caller tests ok() in its loops and once more before using what was built, which may be
// incomplete.
class Reader
{
public:
    explicit Reader(QDataStream &in)
        : m_in(in)
    {
    }

    // Joins two kinds of failure: values found impossible here, and reads past the end, which the
    // stream records in its own status, including reads made directly on it by deserialize.
    bool ok() const { return m_ok && m_in.status() == QDataStream::Ok; }

    // Unlike a reader that cuts counts down, this one rejects the document when a count cannot
    // fit. With 90 bytes left, 2 lines of 45 bytes pass and 3 fail. Dividing the bytes left avoids
    // the overflow that multiplying a huge count could bring. After a failure it returns 0, so the
    // caller's loop does not run.
    int count(qint64 bytesEach)
    {
        qint32 n = 0;
        m_in >> n;
        if (n < 0 || n > m_in.device()->bytesAvailable() / bytesEach) {
            m_ok = false;
            return 0;
        }
        return n;
    }

    void block(TextBlock &b)
    {
        const int paras = count(kParaBytes);
        for (int i = 0; i < paras && ok(); ++i) {
            Paragraph p;
            quint8 flags = 0;
            m_in >> flags;
            p.engine = flags & 1;
            p.listItem = flags & 2;
            const int lines = count(kLineBytes);
            for (int j = 0; j < lines && ok(); ++j) {
                Line l;
                quint8 lf = 0;
                qint32 base[4] = {};
                double h[3] = {};
                m_in >> lf >> base[0] >> base[1] >> base[2] >> base[3] >> h[0] >> h[1] >> h[2];
                l.measured = lf & 1;
                l.byHand = lf & 2;
                l.baseX0 = base[0];
                l.baseY0 = base[1];
                l.baseX1 = base[2];
                l.baseY1 = base[3];
                l.rowHeight = float(h[0]);
                l.ascenders = float(h[1]);
                l.descenders = float(h[2]);
                const int words = count(kWordBytes);
                for (int k = 0; k < words && ok(); ++k) {
                    Word w;
                    quint32 id = 0;
                    qint32 box[4] = {};
                    double conf = 0;
                    quint8 wf = 0;
                    m_in >> id >> w.text >> box[0] >> box[1] >> box[2] >> box[3] >> conf >>
                        w.lang >> wf;
                    w.id = id;
                    w.box = {box[0], box[1], box[2], box[3]};
                    // The confidence is brought into 0 to 100, so 130 becomes 100, while a word
                    // without text or with id 0 below makes the whole document damaged.
                    w.conf = float(std::clamp(conf, 0.0, 100.0));
                    // Bits other than these three are dropped.
                    w.flags = wf & (Word::Corrected | Word::Accepted | Word::Typed);
                    if (w.text.isEmpty() || w.id == 0)
                        m_ok = false;
                    l.words.push_back(std::move(w));
                }
                p.lines.push_back(std::move(l));
            }
            b.paras.push_back(std::move(p));
        }
    }

    void ints(std::vector<int> &out)
    {
        const int n = count(kIntBytes);
        for (int i = 0; i < n && ok(); ++i) {
            qint32 v = 0;
            m_in >> v;
            out.push_back(v);
        }
    }

private:
    QDataStream &m_in;
    bool m_ok = true;
};

} // namespace

QByteArray serialize(const PageDocument &d)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // These two values must stay first and keep their widths: deserialize judges by them before it
    // reads anything else. A change of layout needs a higher kDocumentForm, which is what makes a
    // program that knows only the lower one refuse the bytes.
    out << kMagic << kDocumentForm;
    out << qint32(d.imageSize.width) << qint32(d.imageSize.height);
    // A transform not known (no steps, no source size) is written as nothing.
    const bool known = !d.transform.isIdentity() || !d.transform.sourceSize.empty();
    const std::string t = known ? d.transform.serialize() : std::string();
    // Written as a byte array with its length in front, so an unknown transform still takes up its
    // field and the fields after it keep their place.
    out << QByteArray(t.data(), int(t.size()));
    out << quint32(d.nextId) << qint32(d.edits);
    out << qint32(d.regions.size());
    for (const Region &r : d.regions) {
        out << quint8(r.kind);
        if (!r.isTable()) {
            writeBlock(out, r.text);
            continue;
        }
        const Table &tb = r.table;
        for (const std::vector<int> *v : {&tb.rowYs, &tb.colXs}) {
            out << qint32(v->size());
            for (int x : *v)
                out << qint32(x);
        }
        // The grid size is stored apart from the cell count, as one cell can span several rows and
        // columns.
        out << qint32(tb.rows) << qint32(tb.cols) << qint32(tb.cells.size());
        for (const Cell &c : tb.cells) {
            out << qint32(c.row) << qint32(c.col) << qint32(c.rowspan) << qint32(c.colspan)
                << qint32(c.width);
            writeBlock(out, c.content);
        }
    }
    return bytes;
}

platform::Result<PageDocument> deserialize(const QByteArray &bytes)
{
    using platform::ErrorCode;
    const auto damaged = [](const char *why) {
        return platform::Result<PageDocument>::fail(
            ErrorCode::ProjectDamaged, std::string("The page's stored text is damaged: ") + why);
    };
    // Header fields below are read without a check after each one. A stream that has run out stays
    // in its failed state and yields zeros, and the final ok() catches that.
    QDataStream in(bytes);
    quint32 magic = 0, form = 0;
    in >> magic >> form;
    if (in.status() != QDataStream::Ok || magic != kMagic)
        return damaged("it is not a page document.");
    if (form > kDocumentForm)
        return platform::Result<PageDocument>::fail(
            ErrorCode::ProjectTooNew,
            "The page's text was stored by a later version of the program.");
    PageDocument d;
    qint32 w = 0, h = 0;
    QByteArray transform;
    in >> w >> h >> transform;
    // A negative size is raised to 0 and a negative edit count likewise; neither makes the
    // document unreadable.
    d.imageSize = {std::max(0, int(w)), std::max(0, int(h))};
    // An empty array is the writer's sign for a transform not known, so the default transform
    // stays.
    if (!transform.isEmpty() &&
        !ocr::PageTransform::deserialize(
            std::string(transform.constData(), size_t(transform.size())), &d.transform))
        return damaged("its picture transform cannot be read.");
    quint32 nextId = 0;
    qint32 edits = 0;
    in >> nextId >> edits;
    d.nextId = nextId;
    d.edits = std::max(0, int(edits));
    Reader r(in);
    const int regions = r.count(kRegionBytes);
    for (int i = 0; i < regions && r.ok(); ++i) {
        quint8 kind = 0;
        in >> kind;
        Region region;
        // The kind is set explicitly for tables only; a text region keeps the kind a new Region
        // starts with.
        if (kind == quint8(Region::Kind::Text)) {
            r.block(region.text);
        } else if (kind == quint8(Region::Kind::Table)) {
            region.kind = Region::Kind::Table;
            Table &t = region.table;
            r.ints(t.rowYs);
            r.ints(t.colXs);
            qint32 rows = 0, cols = 0;
            in >> rows >> cols;
            // The cell count is taken through Reader, so an impossible one leaves the loop below
            // without a turn and is reported by the last check.
            const int cells = r.count(kCellBytes);
            if (rows < 0 || cols < 0 || rows > kMaxGrid || cols > kMaxGrid)
                return damaged("a table's grid is out of bounds.");
            t.rows = rows;
            t.cols = cols;
            for (int c = 0; c < cells && r.ok(); ++c) {
                Cell cell;
                qint32 v[5] = {};
                in >> v[0] >> v[1] >> v[2] >> v[3] >> v[4];
                cell.row = v[0];
                cell.col = v[1];
                cell.rowspan = v[2];
                cell.colspan = v[3];
                cell.width = v[4];
                if (cell.row < 0 || cell.col < 0 || cell.rowspan < 1 || cell.colspan < 1 ||
                    cell.row + cell.rowspan > rows || cell.col + cell.colspan > cols)
                    return damaged("a table cell lies outside its table.");
                r.block(cell.content);
                t.cells.push_back(std::move(cell));
            }
        } else {
            return damaged("a region of an unknown kind.");
        }
        d.regions.push_back(std::move(region));
    }
    // Has to come before the document is used: a loop that stopped early has left a partly filled
    // region in it.
    if (!r.ok())
        return damaged("it is cut short or holds impossible counts.");
    // Identities stay unique and below the next one, whatever the bytes said.
    WordId highest = 0;
    d.forEachWord([&highest](const Word &word) { highest = std::max(highest, word.id); });
    // A stored next id of 5 beside a word with id 7 becomes 8; a next id already above the highest
    // is kept.
    if (d.nextId <= highest)
        d.nextId = highest + 1;
    return d;
}

} // namespace doc
