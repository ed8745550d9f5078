/*
 * Splits text into words and carries the data of old words over to the texts that replace them.
 * rewriteWords gets runs from alignWords, copies the kept words, leaves out the removed ones and
 * builds the new ones with boxes from replacementBoxes. In the document itself it only advances
 * nextId; putting the returned words in place is left to the caller.
 */
#include "word_edit.h"

#include "text_align.h"
#include "word_boxes.h"

#include <QRegularExpression>

namespace doc {

QStringList wordsOf(const QString &text)
{
    // The non-breaking space and the two separators are listed because \s alone matches ASCII
    // white space only.
    static const QRegularExpression blanks(QStringLiteral("[\\s\\x{00A0}\\x{2028}\\x{2029}]+"));
    return text.split(blanks, Qt::SkipEmptyParts);
}

std::vector<RewrittenWord> rewriteWords(PageDocument &d, const std::vector<const Word *> &old,
                                        const QStringList &texts, quint8 keptFlags)
{
    QStringList oldTexts;
    for (const Word *w : old)
        oldTexts << w->text;
    std::vector<RewrittenWord> out;
    for (const AlignRun &run : alignWords(oldTexts, texts)) {
        if (run.kept) {
            for (int i = 0; i < run.oldCount; ++i) {
                RewrittenWord r;
                r.word = *old[size_t(run.oldFirst + i)];
                r.word.flags |= keptFlags;
                r.origin = run.oldFirst + i;
                // A kept word counts as changed only if keptFlags added a flag it did not have.
                r.changed = r.word.flags != old[size_t(run.oldFirst + i)]->flags;
                out.push_back(std::move(r));
            }
            continue;
        }
        if (run.newCount == 0)
            continue; // words removed
        const std::vector<const Word *> replaced(old.begin() + run.oldFirst,
                                                 old.begin() + run.oldFirst + run.oldCount);
        const QStringList newTexts = texts.mid(run.newFirst, run.newCount);
        const std::vector<Box> boxes = replacementBoxes(replaced, newTexts);
        const int k = run.oldCount;
        const int m = run.newCount;
        for (int j = 0; j < m; ++j) {
            RewrittenWord r;
            r.changed = true;
            Word &w = r.word;
            w.text = newTexts.at(j);
            w.box = boxes[size_t(j)];
            if (k > 0) {
                // The word it stands for: the one at its place, or the one of its share; the
                // first new word standing for an old one takes over its identity.
                const auto at = [k, m](int n) { return m == k ? n : int((long long)n * k / m); };
                // With two old words and three new ones, at gives 0, 0, 1: the first and third new
                // word take over the identities, the second gets a fresh one. With three old and
                // two new it gives 0, 1, and the third identity is dropped.
                const Word *from = replaced[size_t(at(j))];
                w.id = j == 0 || at(j - 1) != at(j) ? from->id : d.nextId++;
                w.conf = from->conf;
                w.lang = from->lang;
                // Of the old word's flags only Typed lives on.
                w.flags = quint8((from->flags & Word::Typed) | Word::Corrected);
                r.origin = run.oldFirst + at(j);
            } else {
                w.id = d.nextId++;
                w.flags = Word::Corrected | Word::Typed;
            }
            // New words get keptFlags too, not just the kept ones.
            w.flags |= keptFlags;
            out.push_back(std::move(r));
        }
    }
    return out;
}

} // namespace doc
