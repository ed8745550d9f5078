#pragma once

// Where the words of a corrected run of text lie: the boxes of the words they replace, shared
// out or merged.

#include "page_document.h"

#include <QStringList>

#include <vector>

namespace doc {

// `box` cut from left to right into one box per text of `texts`, each as wide as its share of
// the characters (a blank between two texts counting as one). An empty box gives empty boxes.
std::vector<Box> shareBox(const Box &box, const QStringList &texts);

// The boxes for `texts` replacing the words `old` (in order): one for one, each new word takes
// the box of the word at its place; otherwise the words lying on one line share their united
// box by length (a split or a join), and words taken from several lines take the boxes of the
// old words at their relative places. No old word with a box: every box is empty.
std::vector<Box> replacementBoxes(const std::vector<const Word *> &old, const QStringList &texts);

} // namespace doc
