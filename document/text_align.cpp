/*
 * Compares two word lists and describes the change as kept and replaced runs. alignWords takes off
 * the equal words at both ends, fills a table for the middle and walks it from its first cell.
 * Each run passes through push, which drops empty runs and joins neighbours of one kind, so the
 * walk can report single words.
 */
#include "text_align.h"

#include <algorithm>
#include <cstdint>

namespace doc {

namespace {

void push(std::vector<AlignRun> &out, bool kept, int o, int oc, int n, int nc)
{
    if (oc == 0 && nc == 0)
        return;
    if (!out.empty() && out.back().kept == kept) {
        AlignRun &last = out.back();
        if (last.oldFirst + last.oldCount == o && last.newFirst + last.newCount == n) {
            last.oldCount += oc;
            last.newCount += nc;
            return;
        }
    }
    out.push_back({kept, o, oc, n, nc});
}

} // namespace

std::vector<AlignRun> alignWords(const QStringList &a, const QStringList &b, long long maxCells)
{
    std::vector<AlignRun> out;
    const int na = a.size();
    const int nb = b.size();
    int head = 0;
    while (head < na && head < nb && a.at(head) == b.at(head))
        ++head;
    int tail = 0;
    // The bounds keep the tail clear of the head: for "a a" against "a" the head takes the only
    // new word and the tail stays 0.
    while (tail < na - head && tail < nb - head && a.at(na - 1 - tail) == b.at(nb - 1 - tail))
        ++tail;
    push(out, true, 0, head, 0, head);

    const int ma = na - head - tail;
    const int mb = nb - head - tail;
    if (ma == 0 || mb == 0 || (long long)(ma + 1) * (mb + 1) > maxCells) {
        push(out, false, head, ma, head, mb);
    } else {
        // lcs[i][j]: the longest common subsequence of a[head+i..] and b[head+j..].
        const int w = mb + 1;
        // The extra last row and column stay 0, standing for an exhausted side, so the backward
        // fill needs no bounds test.
        std::vector<std::uint32_t> lcs(size_t(ma + 1) * size_t(w), 0);
        for (int i = ma - 1; i >= 0; --i)
            for (int j = mb - 1; j >= 0; --j)
                lcs[size_t(i) * w + j] =
                    a.at(head + i) == b.at(head + j)
                        ? lcs[size_t(i + 1) * w + j + 1] + 1
                        : std::max(lcs[size_t(i + 1) * w + j], lcs[size_t(i) * w + j + 1]);
        int i = 0, j = 0;
        int ro = 0, rn = 0; // the replaced run gathered so far
        auto flush = [&] {
            // i and j are already past the gathered words, hence the step back by ro and rn.
            push(out, false, head + i - ro, ro, head + j - rn, rn);
            ro = rn = 0;
        };
        while (i < ma && j < mb) {
            if (a.at(head + i) == b.at(head + j)) {
                flush();
                push(out, true, head + i, 1, head + j, 1);
                ++i;
                ++j;
            } else if (lcs[size_t(i + 1) * w + j] >= lcs[size_t(i) * w + j + 1]) {
                // On a tie the old word goes first: "x y" against "y x" removes x, keeps y, then
                // inserts x.
                ++i;
                ++ro;
            } else {
                ++j;
                ++rn;
            }
        }
        ro += ma - i;
        rn += mb - j;
        i = ma;
        j = mb;
        flush();
    }
    push(out, true, na - tail, tail, nb - tail, tail);
    return out;
}

} // namespace doc
