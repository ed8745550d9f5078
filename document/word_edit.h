#pragma once

// A run of a document's words rewritten into new texts: the one rule by which a correction,
// in either view, keeps identities, boxes and confidences. Used by the field edits and by the
// files-mode text edit.

#include "page_document.h"

#include <QStringList>

#include <vector>

namespace doc {

struct RewrittenWord
{
    Word word;
    // The index (into the old words) of the word it stands for: itself when kept or corrected,
    // the word it was split from or joined into; -1 for a word typed where there was none.
    int origin = -1;
    bool changed = false; // not an old word kept as it was
};

// The words for `texts` replacing `old`. Words equal in text and order are kept (with
// `keptFlags` added); in each changed run the new words take the old ones' identities in
// order (a split keeps the first word's, a join the first joined word's), the others new
// ones from d.nextId; boxes as replacementBoxes gives them; each takes the confidence and
// language of the word it stands for and counts as corrected. Words inserted where no word
// was are typed words without a place.
std::vector<RewrittenWord> rewriteWords(PageDocument &d, const std::vector<const Word *> &old,
                                        const QStringList &texts, quint8 keptFlags = 0);

// A text split into words at blanks (any white space, non-breaking spaces included).
QStringList wordsOf(const QString &text);

} // namespace doc
