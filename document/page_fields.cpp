/*
 * Shows a page document as a flat list of fields and carries changes to a field back into its
 * words. Each line is cut into runs of words at wide gaps, and a field's index is the run's
 * position in reading order over the whole page, table cells included. An index therefore holds
 * only for the same spacing and an unchanged document. Each editing call that succeeds raises the
 * edit count by one, and those that can take words out also prune what they emptied.
 */
#include "page_fields.h"

#include "word_edit.h"

#include <algorithm>

namespace doc {

namespace {

// Where a field lies: a run of words of one line.
struct FieldSpan
{
    // Null when no field has the index asked for; otherwise it points into the document and is
    // good only until lines are moved or removed.
    Line *line = nullptr;
    int first = 0;
    int count = 0;
};

// The fields of one line, as runs of its words.
template <typename Out> void lineFields(const Line &line, int spacing, Out &&take)
{
    long long h = 0;         // the line's running height
    long long prevRight = 0; // the right edge of the last placed word
    bool placed = false;     // a word with a box was taken on this line
    int first = 0;
    for (int i = 0; i < int(line.words.size()); ++i) {
        const Word &w = line.words[size_t(i)];
        // A gap of `spacing` running heights or more starts a new field. With height 20, spacing 2
        // and the last right edge at 100, a word at 139 stays in the run and one at 140 begins the
        // next. A word without a box never starts a field.
        if (i > 0 && !w.box.empty() && placed && !(w.box.left - prevRight < h * spacing)) {
            take(first, i - first);
            first = i;
        }
        // Skipped before the updates below, so the next gap is measured from the last word that
        // has a place.
        if (w.box.empty())
            continue;
        prevRight = w.box.right;
        // Averages with the height so far, so later words weigh more: heights 20, 30, 40 give 20,
        // 25, 32.
        h = h == 0 ? w.box.height() : (w.box.height() + h) / 2;
        placed = true;
    }
    if (!line.words.empty())
        take(first, int(line.words.size()) - first);
}

// D may be const or not, so reading and editing share one walk and number the fields alike.
template <typename D, typename F> void forEachLine(D &d, F &&f)
{
    d.forEachBlock([&f](auto &b) {
        for (auto &p : b.paras)
            for (auto &l : p.lines)
                f(l);
    });
}

// The span of field `index`, or a span without a line.
FieldSpan spanOf(PageDocument &d, int spacing, int index)
{
    FieldSpan found;
    int n = 0;
    forEachLine(d, [&](Line &l) {
        lineFields(l, spacing, [&](int first, int count) {
            // Counting runs on past the match, as the walk has no early exit; a negative or too
            // large index matches nothing.
            if (n++ == index)
                found = {&l, first, count};
        });
    });
    return found;
}

} // namespace

std::vector<Field> fields(const PageDocument &d, int spacing)
{
    std::vector<Field> out;
    forEachLine(d, [&](const Line &l) {
        lineFields(l, spacing, [&](int first, int count) {
            Field f;
            for (int i = first; i < first + count; ++i) {
                const Word &w = l.words[size_t(i)];
                if (!f.text.isEmpty())
                    f.text += QLatin1Char(' ');
                f.text += w.text;
                // The field is shown no surer than its weakest word; a corrected or accepted word
                // counts as 100 here.
                f.conf = std::min(f.conf, w.shownConf());
                f.words.push_back(w.id);
            }
            out.push_back(std::move(f));
        });
    });
    return out;
}

QList<OcrImgItemField> shownFields(const PageDocument &d, int spacing)
{
    QList<OcrImgItemField> out;
    for (const Field &f : fields(d, spacing))
        out << f.shown();
    return out;
}

// Puts `text` in place of the span from the first to the last listed word on the line where one is
// first found; listed words on other lines are removed. Returns false when no identity is found or
// the rewrite changes nothing.
bool setWordsText(PageDocument &d, const std::vector<WordId> &ids, const QString &text,
                  quint8 keptFlags)
{
    // The line of the first word found, and the span of the words on it.
    Line *first = nullptr;
    int from = 0, to = -1;
    std::vector<std::pair<Line *, int>> elsewhere;
    forEachLine(d, [&](Line &l) {
        for (int i = 0; i < int(l.words.size()); ++i) {
            if (std::find(ids.begin(), ids.end(), l.words[size_t(i)].id) == ids.end())
                continue;
            if (!first) {
                first = &l;
                from = to = i;
            } else if (&l == first) {
                to = i;
            } else {
                elsewhere.emplace_back(&l, i);
            }
        }
    });
    if (!first)
        return false;
    // These pointers lead into the line's own words, so the line must stay as it is until
    // rewriteWords has returned.
    std::vector<const Word *> old;
    for (int i = from; i <= to; ++i)
        old.push_back(&first->words[size_t(i)]);
    const std::vector<RewrittenWord> now = rewriteWords(d, old, wordsOf(text), keptFlags);
    const bool changed =
        !elsewhere.empty() || now.size() != old.size() ||
        std::any_of(now.begin(), now.end(), [](const RewrittenWord &r) { return r.changed; });
    if (!changed)
        return false;
    // With from 2 and to 3, words 0 and 1 are kept, the rewritten ones follow, then the rest from
    // 4 on.
    std::vector<Word> words(first->words.begin(), first->words.begin() + from);
    for (const RewrittenWord &r : now)
        words.push_back(r.word);
    words.insert(words.end(), first->words.begin() + to + 1, first->words.end());
    first->words = std::move(words);
    // Later positions first, so that earlier ones stay where they were.
    for (auto it = elsewhere.rbegin(); it != elsewhere.rend(); ++it)
        it->first->words.erase(it->first->words.begin() + it->second);
    // Has to follow the erasures: pruning moves lines, and the Line pointers held above would no
    // longer fit.
    prune(d);
    ++d.edits;
    return true;
}

// Turns the index into word identities first, so the rewrite does not depend on field positions.
bool setFieldText(PageDocument &d, int spacing, int index, const QString &text)
{
    const std::vector<Field> all = fields(d, spacing);
    if (index < 0 || index >= int(all.size()))
        return false;
    return setWordsText(d, all[size_t(index)].words, text, Word::Accepted);
}

bool removeField(PageDocument &d, int spacing, int index)
{
    const FieldSpan span = spanOf(d, spacing, index);
    if (!span.line)
        return false;
    span.line->words.erase(span.line->words.begin() + span.first,
                           span.line->words.begin() + span.first + span.count);
    prune(d);
    ++d.edits;
    return true;
}

// The text gets a line of its own: words without boxes never split a run, so it shows as exactly
// one field, and it would merge into a neighbour if put on an existing line.
bool addField(PageDocument &d, const QString &text)
{
    const QStringList words = wordsOf(text);
    if (words.isEmpty())
        return false;
    Line line;
    line.byHand = true;
    for (const QString &t : words) {
        Word w;
        // Taking the number and advancing it together keeps identities unique: from nextId 7, two
        // words get 7 and 8, leaving 9.
        w.id = d.nextId++;
        w.text = t;
        w.flags = Word::Typed | Word::Corrected;
        line.words.push_back(std::move(w));
    }
    // Into the last text region when the page ends with one, else into a new one.
    if (d.regions.empty() || d.regions.back().isTable()) {
        Region r;
        d.regions.push_back(r);
    }
    // Taken only after the possible push_back, which may move the regions.
    TextBlock &b = d.regions.back().text;
    Paragraph p;
    p.lines.push_back(std::move(line));
    b.paras.push_back(std::move(p));
    ++d.edits;
    return true;
}

// Accepting a word twice returns false the second time and leaves the edit count alone.
bool acceptWord(PageDocument &d, WordId id)
{
    bool done = false;
    d.forEachWord([&](Word &w) {
        if (w.id == id && !w.accepted()) {
            w.flags |= Word::Accepted;
            done = true;
        }
    });
    if (done)
        ++d.edits;
    return done;
}

} // namespace doc
