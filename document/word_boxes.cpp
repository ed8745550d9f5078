#include "word_boxes.h"

namespace doc {

std::vector<Box> shareBox(const Box &box, const QStringList &texts)
{
    std::vector<Box> out(size_t(texts.size()));
    if (box.empty() || texts.isEmpty())
        return out;
    if (texts.size() == 1) {
        out[0] = box;
        return out;
    }
    long long chars = texts.size() - 1;
    for (const QString &t : texts)
        chars += t.size();
    const long long width = box.width();
    long long pos = 0;
    for (int i = 0; i < texts.size(); ++i) {
        Box b = box;
        b.left = box.left + int(pos * width / chars);
        b.right = box.left + int((pos + texts.at(i).size()) * width / chars);
        if (i == texts.size() - 1)
            b.right = box.right;
        if (b.right <= b.left) // a share too narrow for a pixel: one pixel all the same
            b.right = std::min(box.right, b.left + 1);
        if (b.right <= b.left)
            b.left = b.right - 1;
        out[size_t(i)] = b;
        pos += texts.at(i).size() + 1;
    }
    return out;
}

std::vector<Box> replacementBoxes(const std::vector<const Word *> &old, const QStringList &texts)
{
    const size_t k = old.size();
    const size_t m = size_t(texts.size());
    std::vector<Box> out(m);
    if (k == 0 || m == 0)
        return out;
    if (k == m) {
        for (size_t i = 0; i < m; ++i)
            out[i] = old[i]->box;
        return out;
    }
    // Words of one line (each word's middle within the first placed word's height): their
    // united box is the run's place on the line, shared out by length.
    Box all;
    const Word *first = nullptr;
    for (const Word *w : old) {
        all = all.united(w->box);
        if (!first && !w->box.empty())
            first = w;
    }
    bool oneLine = true;
    for (const Word *w : old) {
        if (!first || w->box.empty())
            continue;
        const int middle = w->box.top + w->box.height() / 2;
        if (middle < first->box.top || middle >= first->box.bottom)
            oneLine = false;
    }
    if (oneLine)
        return shareBox(all, texts);
    // Across lines: each new word goes with the old word at its relative place; the new words
    // that go with one old word share its box.
    std::vector<std::vector<int>> groups(k);
    for (size_t j = 0; j < m; ++j)
        groups[j * k / m].push_back(int(j));
    for (size_t i = 0; i < k; ++i) {
        if (groups[i].empty())
            continue;
        QStringList part;
        for (int j : groups[i])
            part << texts.at(j);
        const std::vector<Box> boxes = shareBox(old[i]->box, part);
        for (size_t n = 0; n < groups[i].size(); ++n)
            out[size_t(groups[i][n])] = boxes[n];
    }
    return out;
}

} // namespace doc
