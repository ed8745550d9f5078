#include "reading_order.h"

#include "engine.h"

#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>

namespace {

// Recognises and walks the words in the engine's order; a new list starts at every layout
// block. `upright` (may be null) gets, for every list, whether the engine found its block
// upright on the page. Exceptions end the walk, keeping the words read so far.
void harvest(tesseract::TessBaseAPI &api, std::vector<std::vector<TesseractWord>> &blocks,
             std::vector<bool> *upright = nullptr)
{
    try {
        api.Recognize(nullptr);
        std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
        if (!it)
            return;
        const tesseract::PageIteratorLevel level = tesseract::RIL_WORD;
        it->Begin();
        bool newBlock = true;
        bool blockUpright = true;
        do {
            if (it->IsAtBeginningOf(tesseract::RIL_BLOCK)) {
                newBlock = true;
                tesseract::Orientation orientation = tesseract::ORIENTATION_PAGE_UP;
                tesseract::WritingDirection direction = tesseract::WRITING_DIRECTION_LEFT_TO_RIGHT;
                tesseract::TextlineOrder order;
                float deskew = 0;
                it->Orientation(&orientation, &direction, &order, &deskew);
                // A page lying sideways is reported upright with its words written top to
                // bottom.
                blockUpright = orientation == tesseract::ORIENTATION_PAGE_UP
                               && direction != tesseract::WRITING_DIRECTION_TOP_TO_BOTTOM;
            }
            std::unique_ptr<char[]> text(it->GetUTF8Text(level));
            // The engine reports blank "words" on rules and specks; they hold no text.
            if (!text || std::all_of(text.get(), text.get() + std::strlen(text.get()),
                                     [](char c) { return std::isspace(static_cast<unsigned char>(c)); }))
                continue;
            TesseractWord w;
            w.text = text.get();
            w.conf = it->Confidence(level);
            it->BoundingBox(level, &w.left, &w.top, &w.right, &w.bottom);
            if (newBlock || blocks.empty()) {
                blocks.emplace_back();
                if (upright)
                    upright->push_back(blockUpright);
                newBlock = false;
            }
            blocks.back().push_back(std::move(w));
        } while (it->Next(level));
    } catch (...) {
    }
}

} // namespace

void tesseract_add_blocks(tesseract::TessBaseAPI &api, TesseractResultSet &results)
{
    std::vector<std::vector<TesseractWord>> blocks;
    tesseract_block_words(api, blocks);
    for (std::vector<TesseractWord> &words : blocks) {
        auto block = std::make_unique<TesseractBlockResult>();
        block->words = std::move(words);
        results.add(std::move(block));
    }
}

void tesseract_block_words(tesseract::TessBaseAPI &api,
                           std::vector<std::vector<TesseractWord>> &blocks)
{
    ocr::engine_use_calling_thread_only();
    const size_t first = blocks.size();
    std::vector<bool> upright;
    harvest(api, blocks, &upright);
    // The line rule is made for lines across the page. A block whose text runs down the page
    // (a page left lying sideways) keeps the engine's own order, which follows its lines.
    for (size_t i = first; i < blocks.size(); ++i)
        if (upright[i - first])
            tesseract_sort_words(blocks[i]);
}

void tesseract_words(tesseract::TessBaseAPI &api, std::vector<TesseractWord> &words)
{
    ocr::engine_use_calling_thread_only();
    std::vector<std::vector<TesseractWord>> blocks;
    harvest(api, blocks);
    for (std::vector<TesseractWord> &b : blocks)
        for (TesseractWord &w : b)
            words.push_back(std::move(w));
    tesseract_sort_words(words);
}

bool tesseract_word_before(const TesseractWord &a, const TesseractWord &b)
{
    const long long ca = a.centerY();
    const long long cb = b.centerY();
    const long long s = (a.height() + b.height()) / 2;
    const long long d = ca > cb ? ca - cb : cb - ca;
    if (d > s)
        return ca < cb;
    return a.centerX() < b.centerX();
}

// Bottom-up merge sort. Every access is bounded by the run limits alone, never by what the
// comparison answered, so an inconsistent comparison can only give an unexpected order.
// Stable: words the comparison does not separate keep the engine's order.
void tesseract_sort_words(std::vector<TesseractWord> &words)
{
    const size_t n = words.size();
    if (n < 2)
        return;
    std::vector<TesseractWord> buf(n);
    std::vector<TesseractWord> *src = &words;
    std::vector<TesseractWord> *dst = &buf;
    for (size_t width = 1; width < n; width *= 2) {
        for (size_t lo = 0; lo < n; lo += 2 * width) {
            const size_t mid = std::min(lo + width, n);
            const size_t hi = std::min(lo + 2 * width, n);
            size_t i = lo, j = mid, k = lo;
            while (i < mid && j < hi) {
                if (tesseract_word_before((*src)[j], (*src)[i]))
                    (*dst)[k++] = std::move((*src)[j++]);
                else
                    (*dst)[k++] = std::move((*src)[i++]);
            }
            while (i < mid)
                (*dst)[k++] = std::move((*src)[i++]);
            while (j < hi)
                (*dst)[k++] = std::move((*src)[j++]);
        }
        std::swap(src, dst);
    }
    if (src != &words)
        words = std::move(*src);
}
