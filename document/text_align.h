#pragma once

// Which words of a text stayed when it was changed into another: the longest common
// subsequence of the two word sequences, as runs.

#include <QStringList>

#include <vector>

namespace doc {

struct AlignRun
{
    bool kept = false; // the words are the same in both; else old ones replaced by new ones
    int oldFirst = 0;
    int oldCount = 0;
    int newFirst = 0;
    int newCount = 0; // equal to oldCount for a kept run; either count may be 0 otherwise
};

// Runs covering both sequences in order. Equal words at the start and the end are matched
// first; between them a longest common subsequence is found exactly up to `maxCells` cells of
// its table (old words times new words), beyond which the middle counts as replaced as a whole.
std::vector<AlignRun> alignWords(const QStringList &oldWords, const QStringList &newWords,
                                 long long maxCells = 16'000'000);

} // namespace doc
