#include "reading_order.h"

#include "engine.h"
#include "pix_guard.h"

#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>

namespace {

bool is_blank(const char *text)
{
    return std::all_of(text, text + std::strlen(text),
                       [](char c) { return std::isspace(static_cast<unsigned char>(c)); });
}

// The line the iterator stands at the beginning of, with its box, baseline and heights.
TesseractLine line_at(const tesseract::ResultIterator &it)
{
    TesseractLine line;
    it.BoundingBox(tesseract::RIL_TEXTLINE, &line.left, &line.top, &line.right, &line.bottom);
    if (!it.Baseline(tesseract::RIL_TEXTLINE, &line.baseX0, &line.baseY0, &line.baseX1,
                     &line.baseY1)) {
        line.baseX0 = line.left;
        line.baseX1 = line.right;
        line.baseY0 = line.baseY1 = line.bottom;
    }
    it.RowAttributes(&line.rowHeight, &line.descenders, &line.ascenders);
    return line;
}

TesseractParagraph paragraph_at(const tesseract::ResultIterator &it)
{
    TesseractParagraph para;
    tesseract::ParagraphJustification justification = tesseract::JUSTIFICATION_UNKNOWN;
    bool listItem = false, crown = false;
    int indent = 0;
    it.ParagraphInfo(&justification, &listItem, &crown, &indent);
    para.listItem = listItem;
    return para;
}

// Recognises what the engine has and walks its words in the engine's order: blocks, their
// paragraphs, lines and words as the layout analysis found them. A block, paragraph or line is
// kept only when a word with text lies in it (the engine reports blank "words" on rules and
// specks). Throws std::runtime_error when the engine fails to recognise.
void harvest(tesseract::TessBaseAPI &api, std::vector<TesseractBlockResult> &blocks,
             std::vector<PictureArea> *pictures = nullptr)
{
    if (api.Recognize(nullptr) < 0)
        throw std::runtime_error("the engine could not recognise the image");
    std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
    if (!it)
        return; // nothing on the page
    const tesseract::PageIteratorLevel level = tesseract::RIL_WORD;
    it->Begin();
    TesseractBlockResult *block = nullptr;
    bool newBlock = true, newPara = true, newLine = true;
    TesseractParagraph para;
    TesseractLine line;
    do {
        if (it->IsAtBeginningOf(tesseract::RIL_BLOCK)) {
            newBlock = true;
            if (pictures && PTIsImageType(it->BlockType())) {
                PictureArea area;
                it->BoundingBox(tesseract::RIL_BLOCK, &area.left, &area.top, &area.right,
                                &area.bottom);
                area.beforeBlock = blocks.size();
                pictures->push_back(area);
            }
        }
        if (it->IsAtBeginningOf(tesseract::RIL_PARA)) {
            newPara = true;
            para = paragraph_at(*it);
        }
        if (it->IsAtBeginningOf(tesseract::RIL_TEXTLINE)) {
            newLine = true;
            line = line_at(*it);
        }
        std::unique_ptr<char[]> text(it->GetUTF8Text(level));
        if (!text || is_blank(text.get()))
            continue;
        if (newBlock || !block) {
            blocks.emplace_back();
            block = &blocks.back();
            newBlock = false;
            newPara = true;
        }
        if (newPara) {
            block->paras.push_back(para);
            newPara = false;
            newLine = true;
        }
        if (newLine) {
            line.para = int(block->paras.size()) - 1;
            block->lines.push_back(line);
            newLine = false;
        }
        TesseractWord w;
        w.text = text.get();
        w.conf = it->Confidence(level);
        it->BoundingBox(level, &w.left, &w.top, &w.right, &w.bottom);
        w.line = int(block->lines.size()) - 1;
        block->words.push_back(std::move(w));
    } while (it->Next(level));
}

} // namespace

void tesseract_add_blocks(tesseract::TessBaseAPI &api, TesseractResultSet &results)
{
    std::vector<TesseractBlockResult> blocks;
    tesseract_block_words(api, blocks);
    order_blocks_for_reading(blocks);
    for (TesseractBlockResult &b : blocks)
        results.add(std::make_unique<TesseractBlockResult>(std::move(b)));
}

void tesseract_block_words(tesseract::TessBaseAPI &api, std::vector<TesseractBlockResult> &blocks,
                           std::vector<PictureArea> *pictures)
{
    ocr::engine_use_calling_thread_only();
    harvest(api, blocks, pictures);
}

namespace {

// Words read in a picture area are kept when their mean confidence (weighted by length) is at
// least this: text reads so, the shapes of a photograph taken for letters read far worse.
constexpr double kPictureTextConf = 65;

// Whether a block read in a picture area is text: enough words, and read with the confidence
// of text rather than of a photograph's shapes taken for letters.
bool reads_as_text(const TesseractBlockResult &block)
{
    double confChars = 0;
    int chars = 0;
    for (const TesseractWord &w : block.words) {
        const int n = int(w.text.size());
        confChars += double(w.conf) * n;
        chars += n;
    }
    return block.words.size() >= 2 && chars > 0 && confChars / chars >= kPictureTextConf;
}

bool overlaps_much(const TesseractWord &w, const std::vector<TesseractBlockResult> &blocks)
{
    const long long area =
        std::max<long long>(1, (long long)(w.right - w.left) * (w.bottom - w.top));
    for (const TesseractBlockResult &b : blocks)
        for (const TesseractWord &o : b.words) {
            const long long iw = std::min(w.right, o.right) - std::max(w.left, o.left);
            const long long ih = std::min(w.bottom, o.bottom) - std::max(w.top, o.top);
            if (iw > 0 && ih > 0 && 2 * iw * ih > area)
                return true;
        }
    return false;
}

} // namespace

namespace {

// The median height of the confident words' boxes; 0 when fewer than three.
int median_letter_height(const std::vector<TesseractBlockResult> &blocks)
{
    std::vector<int> heights;
    for (const TesseractBlockResult &b : blocks)
        for (const TesseractWord &w : b.words)
            if (w.conf >= kLeaderConf && w.bottom > w.top)
                heights.push_back(w.bottom - w.top);
    if (heights.size() < 3)
        return 0;
    std::nth_element(heights.begin(), heights.begin() + heights.size() / 2, heights.end());
    return heights[heights.size() / 2];
}

// The part of `pix` from (left, top) to (right, bottom), exclusive; null when none is left.
ocr::PixPtr clipped(Pix *pix, int left, int top, int right, int bottom)
{
    Box *box = boxCreate(left, top, right - left, bottom - top);
    ocr::PixPtr clip(box ? pixClipRectangle(pix, box, nullptr) : nullptr);
    boxDestroy(&box);
    return clip;
}

// Whether the ink inside the word's box is a row of specks (dots, dashes), none of them as high
// as letters.
bool ink_is_specks(Pix *ink, const TesseractWord &w, double letterHeight)
{
    if (!ink || w.right <= w.left || w.bottom <= w.top)
        return false;
    const ocr::PixPtr clip = clipped(ink, w.left, w.top, w.right, w.bottom);
    if (!clip)
        return false;
    Boxa *pieces = pixConnComp(clip.get(), nullptr, 8);
    if (!pieces)
        return false;
    const int n = boxaGetCount(pieces);
    int low = 0;
    for (int i = 0; i < n; ++i) {
        l_int32 x = 0, y = 0, bw = 0, bh = 0;
        boxaGetBoxGeometry(pieces, i, &x, &y, &bw, &bh);
        low += bh < kLeaderHeightShare * letterHeight;
    }
    boxaDestroy(&pieces);
    return n >= kLeaderSpecks && low >= kLeaderSpeckShare * n;
}

} // namespace

int drop_leader_words(std::vector<TesseractBlockResult> &blocks, Pix *ink)
{
    const double letterHeight = median_letter_height(blocks);
    if (letterHeight <= 0)
        return 0; // too little read to know the page's letters
    const double limit = kLeaderHeightShare * letterHeight;
    const auto isLeader = [limit, letterHeight, ink](const TesseractWord &w) {
        if (w.conf >= kLeaderConf)
            return false;
        int alnum = 0, chars = 0;
        for (unsigned char c : w.text) {
            alnum += std::isalnum(c) || c >= 0x80; // letters outside ASCII count too
            chars += (c & 0xC0) != 0x80;           // UTF-8 lead bytes
        }
        if (alnum < 3)
            return false;
        // Dots and dashes spread over a width far greater than letters of their height take.
        const double perChar = double(w.right - w.left) / std::max(1, chars);
        if (w.bottom - w.top < limit && perChar > kLeaderWidthPerHeight * (w.bottom - w.top))
            return true;
        return ink_is_specks(ink, w, letterHeight);
    };
    int removed = 0;
    for (TesseractBlockResult &b : blocks) {
        const auto end = std::remove_if(b.words.begin(), b.words.end(), isLeader);
        removed += int(b.words.end() - end);
        b.words.erase(end, b.words.end());
    }
    return removed;
}

namespace {

// Reads an area of the page as one block of text. The words the blocks in `taken` already hold
// stay theirs; leader rows are left out. True when what remains reads as text.
bool read_area(tesseract::TessBaseAPI &api, const PictureArea &p,
               const std::vector<TesseractBlockResult> &taken, Pix *ink, TesseractBlockResult *out)
{
    if (p.right - p.left < 8 || p.bottom - p.top < 8)
        return false;
    api.SetRectangle(p.left, p.top, p.right - p.left, p.bottom - p.top);
    std::vector<TesseractBlockResult> read;
    harvest(api, read);
    TesseractBlockResult text;
    for (TesseractBlockResult &b : read)
        append_block(text, std::move(b));
    TesseractBlockResult kept;
    kept.paras = text.paras;
    kept.lines = text.lines;
    for (TesseractWord &w : text.words)
        if (!overlaps_much(w, taken))
            kept.words.push_back(std::move(w));
    std::vector<TesseractBlockResult> one(1);
    one[0] = std::move(kept);
    drop_leader_words(one, ink);
    if (!reads_as_text(one[0]))
        return false;
    *out = std::move(one[0]);
    return true;
}

int block_top(const TesseractBlockResult &b)
{
    int top = std::numeric_limits<int>::max();
    for (const TesseractWord &w : b.words)
        top = std::min(top, w.top);
    return top;
}

void clear_rect(Pix *pix, int left, int top, int right, int bottom)
{
    left = std::max(0, left);
    top = std::max(0, top);
    right = std::min(int(pixGetWidth(pix)), right);
    bottom = std::min(int(pixGetHeight(pix)), bottom);
    if (right <= left || bottom <= top)
        return;
    Box *box = boxCreate(left, top, right - left, bottom - top);
    pixClearInRect(pix, box);
    boxDestroy(&box);
}

// The pieces of `ink` shaped like text lines of letters `letterHeight` high (kUnreadLineMin to
// kUnreadLineMax letter heights high, at least kUnreadLineMinWidth long), once the letters of a
// line are merged into one piece. Their boxes, in the ink's pixels.
std::vector<PictureArea> line_pieces(Pix *ink, int letterHeight)
{
    std::vector<PictureArea> lines;
    // The letters of a line merge into one piece; lines stay apart.
    ocr::PixPtr smeared(pixCloseBrick(nullptr, ink, std::max(2, letterHeight), 1));
    if (!smeared)
        return lines;
    Boxa *pieces = pixConnComp(smeared.get(), nullptr, 8);
    if (!pieces)
        return lines;
    for (int i = 0, n = boxaGetCount(pieces); i < n; ++i) {
        l_int32 x = 0, y = 0, bw = 0, bh = 0;
        boxaGetBoxGeometry(pieces, i, &x, &y, &bw, &bh);
        if (bh >= kUnreadLineMin * letterHeight && bh <= kUnreadLineMax * letterHeight &&
            bw >= kUnreadLineMinWidth * letterHeight) {
            PictureArea line;
            line.left = x;
            line.top = y;
            line.right = x + bw;
            line.bottom = y + bh;
            lines.push_back(line);
        }
    }
    boxaDestroy(&pieces);
    return lines;
}

} // namespace

bool may_hold_text(Pix *ink, const PictureArea &area, int letterHeight)
{
    if (!ink || pixGetDepth(ink) != 1 || letterHeight <= 0)
        return true;
    ocr::PixPtr clip = clipped(ink, area.left, area.top, area.right, area.bottom);
    if (!clip)
        return true;
    // Frames, strokes across the text and dark shapes would join its lines into one tall piece:
    // only the pieces of ink no taller than a line are looked at.
    const int tallest = int(kUnreadLineMax * letterHeight);
    l_int32 changed = 0;
    ocr::PixPtr low(pixSelectBySize(clip.get(), pixGetWidth(clip.get()), tallest, 8,
                                    L_SELECT_HEIGHT, L_SELECT_IF_LTE, &changed));
    if (!low)
        return true;
    clip = std::move(low);
    // A line of text holds letters; grain along the edge of a dark shape smears into pieces of
    // a line's shape too, but of specks.
    const std::vector<PictureArea> lines = line_pieces(clip.get(), letterHeight);
    if (lines.empty())
        return false;
    Boxa *pieces = pixConnComp(clip.get(), nullptr, 8);
    if (!pieces)
        return true;
    std::vector<int> letters(lines.size(), 0);
    bool text = false;
    for (int i = 0, n = boxaGetCount(pieces); i < n && !text; ++i) {
        l_int32 x = 0, y = 0, bw = 0, bh = 0;
        boxaGetBoxGeometry(pieces, i, &x, &y, &bw, &bh);
        if (bh * 2 < letterHeight)
            continue;
        const int cx = x + bw / 2, cy = y + bh / 2;
        for (size_t l = 0; l < lines.size(); ++l)
            if (cx >= lines[l].left && cx < lines[l].right && cy >= lines[l].top &&
                cy < lines[l].bottom)
                text = ++letters[l] >= kLettersOfALine;
    }
    boxaDestroy(&pieces);
    return text;
}

std::vector<PictureArea> unread_text_areas(Pix *ink,
                                           const std::vector<TesseractBlockResult> &blocks,
                                           const std::vector<PictureArea> &pictures,
                                           int letterHeight)
{
    std::vector<PictureArea> areas;
    if (!ink || pixGetDepth(ink) != 1 || letterHeight <= 0)
        return areas;
    ocr::PixPtr rest(pixCopy(nullptr, ink));
    if (!rest)
        return areas;
    // What was read, with a margin for the strokes around its boxes.
    const int margin = std::max(1, letterHeight / 3);
    for (const TesseractBlockResult &b : blocks)
        for (const TesseractWord &w : b.words)
            clear_rect(rest.get(), w.left - margin, w.top - margin, w.right + margin,
                       w.bottom + margin);
    for (const PictureArea &p : pictures)
        clear_rect(rest.get(), p.left, p.top, p.right, p.bottom);
    std::vector<PictureArea> lines = line_pieces(rest.get(), letterHeight);
    // Lines less than a letter height apart, one above the other, make one area.
    std::sort(lines.begin(), lines.end(),
              [](const PictureArea &a, const PictureArea &b) { return a.top < b.top; });
    for (const PictureArea &line : lines) {
        auto near = std::find_if(areas.begin(), areas.end(), [&](const PictureArea &a) {
            return line.top - a.bottom < letterHeight && line.left < a.right && a.left < line.right;
        });
        if (near == areas.end()) {
            areas.push_back(line);
        } else {
            near->left = std::min(near->left, line.left);
            near->right = std::max(near->right, line.right);
            near->bottom = std::max(near->bottom, line.bottom);
        }
    }
    const auto size = [](const PictureArea &a) {
        return (long long)(a.right - a.left) * (a.bottom - a.top);
    };
    if (int(areas.size()) > kMaxUnreadAreas) {
        std::stable_sort(
            areas.begin(), areas.end(),
            [&](const PictureArea &a, const PictureArea &b) { return size(a) > size(b); });
        areas.resize(kMaxUnreadAreas);
        std::sort(areas.begin(), areas.end(),
                  [](const PictureArea &a, const PictureArea &b) { return a.top < b.top; });
    }
    // A margin around the ink, as the engine sees lines in their blocks.
    for (PictureArea &a : areas) {
        a.left = std::max(0, a.left - margin);
        a.top = std::max(0, a.top - margin);
        a.right = std::min(int(pixGetWidth(ink)), a.right + margin);
        a.bottom = std::min(int(pixGetHeight(ink)), a.bottom + margin);
    }
    return areas;
}

void tesseract_read_page(tesseract::TessBaseAPI &api, std::vector<TesseractBlockResult> &blocks)
{
    ocr::engine_use_calling_thread_only();
    std::vector<TesseractBlockResult> found;
    std::vector<PictureArea> pictures;
    api.SetPageSegMode(tesseract::PSM_AUTO);
    harvest(api, found, &pictures);
    // The page as the engine thresholded it, for the whole run: reading the pictures' areas
    // below changes what the engine holds.
    ocr::PixPtr ink(api.GetThresholdedImage());
    drop_leader_words(found, ink.get());
    // Text read in the pictures, by the index of the block it goes before.
    std::vector<std::pair<size_t, TesseractBlockResult>> extra;
    api.SetPageSegMode(tesseract::PSM_SINGLE_BLOCK);
    const int letterHeight = median_letter_height(found);
    for (const PictureArea &p : pictures) {
        TesseractBlockResult text;
        if (may_hold_text(ink.get(), p, letterHeight) && read_area(api, p, found, ink.get(), &text))
            extra.emplace_back(p.beforeBlock, std::move(text));
    }
    size_t next = 0;
    for (size_t i = 0; i <= found.size(); ++i) {
        for (; next < extra.size() && extra[next].first == i; ++next)
            blocks.push_back(std::move(extra[next].second));
        if (i < found.size() && !found[i].words.empty())
            blocks.push_back(std::move(found[i]));
    }
    // Lines the layout left out, each before the first block below it.
    const std::vector<PictureArea> unread =
        unread_text_areas(ink.get(), blocks, pictures, median_letter_height(blocks));
    for (const PictureArea &a : unread) {
        TesseractBlockResult text;
        if (!read_area(api, a, blocks, ink.get(), &text))
            continue;
        const auto below =
            std::find_if(blocks.begin(), blocks.end(),
                         [&](const TesseractBlockResult &b) { return block_top(b) > a.top; });
        blocks.insert(below, std::move(text));
    }
    order_blocks_for_reading(blocks);
}

namespace {

struct BlockExtent
{
    int left = std::numeric_limits<int>::max(), top = std::numeric_limits<int>::max();
    int right = std::numeric_limits<int>::min(), bottom = std::numeric_limits<int>::min();
    bool empty = true;
    bool oneLine = false; // its words lie on one of the engine's lines
};

BlockExtent extent_of(const TesseractBlockResult &b)
{
    BlockExtent e;
    int line = -2;
    bool oneLine = true;
    for (const TesseractWord &w : b.words) {
        e.left = std::min(e.left, w.left);
        e.right = std::max(e.right, w.right);
        e.top = std::min(e.top, w.top);
        e.bottom = std::max(e.bottom, w.bottom);
        e.empty = false;
        // Words of results without the engine's lines (-1) say nothing of their line.
        oneLine = oneLine && w.line >= 0 && (line == -2 || w.line == line);
        line = w.line;
    }
    e.oneLine = !e.empty && oneLine;
    return e;
}

// Whether two blocks stand on one row: their heights overlap by half the lower one's.
bool same_row(const BlockExtent &a, const BlockExtent &b)
{
    const int overlap = std::min(a.bottom, b.bottom) - std::max(a.top, b.top);
    return overlap > 0 && 2 * overlap >= std::min(a.bottom - a.top, b.bottom - b.top);
}

// Whether a's box holds at least half of b's.
bool holds_most_of(const BlockExtent &a, const BlockExtent &b)
{
    if (a.empty || b.empty)
        return false;
    const long long w = std::min(a.right, b.right) - std::max(a.left, b.left);
    const long long h = std::min(a.bottom, b.bottom) - std::max(a.top, b.top);
    const long long area = static_cast<long long>(b.right - b.left) * (b.bottom - b.top);
    return w > 0 && h > 0 && 2 * w * h >= area;
}

// How much more than the page's usual space between the lines of a block sets a line apart
// from the text, in the lines' usual height.
constexpr double kApartShare = 0.5;

// The space that sets a line apart from the text above or below it: the median space between
// consecutive lines of a block, plus kApartShare of their median height. 0 when the page has no
// block of several lines to tell.
int apart_space(const std::vector<TesseractBlockResult> &blocks)
{
    std::vector<int> gaps, heights;
    for (const TesseractBlockResult &b : blocks)
        for (size_t k = 1; k < b.lines.size(); ++k) {
            const TesseractLine &a = b.lines[k - 1], &c = b.lines[k];
            if (c.top <= a.top)
                continue; // not one under the other
            gaps.push_back(std::max(0, c.top - a.bottom));
            heights.push_back(a.bottom - a.top);
        }
    if (gaps.empty())
        return 0;
    const auto median = [](std::vector<int> &v) {
        std::nth_element(v.begin(), v.begin() + long(v.size() / 2), v.end());
        return v[v.size() / 2];
    };
    return std::max(1, int(std::lround(median(gaps) + kApartShare * median(heights))));
}

// Takes the rows of single-line blocks that stand apart (at least `apart` pixels) above
// (`fromTop`) or below all the rest of the page out of `rest`, outermost row first; each row's
// blocks from left to right. None when `apart` is 0.
std::vector<std::vector<size_t>> peel_rows(const std::vector<BlockExtent> &ext,
                                           std::vector<size_t> &rest, bool fromTop, int apart)
{
    std::vector<std::vector<size_t>> rows;
    while (apart > 0 && !rest.empty()) {
        // The outermost block, and the blocks on its row.
        const size_t outer = *std::min_element(rest.begin(), rest.end(), [&](size_t a, size_t b) {
            return fromTop ? ext[a].top < ext[b].top : ext[a].bottom > ext[b].bottom;
        });
        std::vector<size_t> row, others;
        for (size_t i : rest)
            (same_row(ext[i], ext[outer]) ? row : others).push_back(i);
        int rowTop = std::numeric_limits<int>::max(), rowBottom = std::numeric_limits<int>::min();
        bool lines = true;
        for (size_t i : row) {
            rowTop = std::min(rowTop, ext[i].top);
            rowBottom = std::max(rowBottom, ext[i].bottom);
            lines = lines && ext[i].oneLine;
        }
        const bool clear = std::all_of(others.begin(), others.end(), [&](size_t i) {
            return fromTop ? ext[i].top - rowBottom >= apart : rowTop - ext[i].bottom >= apart;
        });
        if (!lines || !clear)
            break;
        std::sort(row.begin(), row.end(),
                  [&](size_t a, size_t b) { return ext[a].left < ext[b].left; });
        rows.push_back(row);
        rest = others;
    }
    return rows;
}

} // namespace

void order_blocks_for_reading(std::vector<TesseractBlockResult> &blocks)
{
    const size_t n = blocks.size();
    std::vector<BlockExtent> ext(n);
    std::vector<size_t> rest;
    for (size_t i = 0; i < n; ++i) {
        ext[i] = extent_of(blocks[i]);
        if (!ext[i].empty)
            rest.push_back(i);
    }
    // Running heads and page feet: lines of their own above or below all the rest.
    const int apart = apart_space(blocks);
    const std::vector<std::vector<size_t>> feet = peel_rows(ext, rest, false, apart);
    const std::vector<std::vector<size_t>> heads = peel_rows(ext, rest, true, apart);
    // The rest, and blocks without words, are put down the columns.
    std::vector<bool> placed(n, false);
    for (const auto *rows : {&heads, &feet})
        for (const std::vector<size_t> &row : *rows)
            for (size_t i : row)
                placed[i] = true;

    std::vector<size_t> order;
    order.reserve(n);
    for (const std::vector<size_t> &row : heads)
        order.insert(order.end(), row.begin(), row.end());
    // A block whose box holds most of two others' is no piece of a column but a spread of
    // pieces (the layout's reading of a bent page, or a picture's area read whole); it keeps
    // its place in the engine's order. (A drop capital's line lies half in its paragraph's box,
    // but no second block does.)
    std::vector<bool> spread(n, false);
    for (size_t i = 0; i < n; ++i) {
        int held = 0;
        for (size_t j = 0; j < n && held < 2; ++j)
            held += i != j && holds_most_of(ext[i], ext[j]);
        spread[i] = held >= 2;
    }
    // before(i, j): i must come before j.
    const auto before = [&ext, &spread](size_t i, size_t j) {
        const BlockExtent &a = ext[i], &b = ext[j];
        if (a.empty || b.empty || spread[i] || spread[j] || a.top >= b.top)
            return false;
        const int overlap = std::min(a.right, b.right) - std::max(a.left, b.left);
        const int narrower = std::min(a.right - a.left, b.right - b.left);
        return overlap > 0 && overlap >= kColumnOverlapShare * narrower;
    };
    // Kahn's order: a block is ready once every block before it is placed, and of the ready
    // ones the engine's first comes next. waiting[j]: blocks before j not yet placed.
    std::vector<int> waiting(n, 0);
    for (size_t i = 0; i < n; ++i)
        for (size_t j = 0; j < n; ++j)
            if (!placed[i] && !placed[j] && before(i, j))
                ++waiting[j];
    for (;;) {
        size_t next = 0;
        while (next < n && (placed[next] || waiting[next] > 0))
            ++next;
        if (next == n) {
            // Tops order the pairs strictly, so some block is always ready while any is left;
            // were none, the engine's first unplaced one would come next.
            next = size_t(std::find(placed.begin(), placed.end(), false) - placed.begin());
            if (next == n)
                break;
        }
        placed[next] = true;
        order.push_back(next);
        for (size_t j = 0; j < n; ++j)
            if (!placed[j] && before(next, j))
                --waiting[j];
    }
    for (auto row = feet.rbegin(); row != feet.rend(); ++row)
        order.insert(order.end(), row->begin(), row->end());

    std::vector<TesseractBlockResult> sorted;
    sorted.reserve(n);
    for (size_t i : order)
        sorted.push_back(std::move(blocks[i]));
    blocks = std::move(sorted);
}

void tesseract_words(tesseract::TessBaseAPI &api, TesseractBlockResult &into)
{
    ocr::engine_use_calling_thread_only();
    std::vector<TesseractBlockResult> blocks;
    harvest(api, blocks);
    for (TesseractBlockResult &b : blocks)
        append_block(into, std::move(b));
}

void append_block(TesseractBlockResult &into, TesseractBlockResult &&block)
{
    const int lineBase = int(into.lines.size());
    const int paraBase = int(into.paras.size());
    for (TesseractParagraph &p : block.paras)
        into.paras.push_back(p);
    for (TesseractLine &l : block.lines) {
        l.para += paraBase;
        into.lines.push_back(l);
    }
    for (TesseractWord &w : block.words) {
        if (w.line >= 0)
            w.line += lineBase;
        into.words.push_back(std::move(w));
    }
}
