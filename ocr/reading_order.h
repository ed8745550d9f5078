#pragma once

// Harvesting the engine's words in its own reading order: the blocks of its layout analysis,
// each with its paragraphs and lines, and each line's words, as the engine found them. The
// engine follows a line even where it slopes or bends, which no rule over word positions does
// (words of neighbouring lines would interleave).

#include "tesseract_result.h"

#include <vector>

struct Pix;

namespace tesseract {
class TessBaseAPI;
}

// Recognises what the engine has and appends one TesseractBlockResult per layout block found,
// in the engine's order (tesseract_block_words), then put in reading order
// (order_blocks_for_reading).
void tesseract_add_blocks(tesseract::TessBaseAPI &api, TesseractResultSet &results);

// A part of the page the layout analysis took for a picture, which it does not read, and where
// it lies among the text blocks: before blocks[beforeBlock] (the blocks of one harvest).
struct PictureArea
{
    int left = 0, top = 0, right = 0, bottom = 0; // pixels, right and bottom exclusive
    size_t beforeBlock = 0;
};

// Recognises what the engine currently has (image and rectangle) in its current
// page-segmentation mode and appends one block per layout block the engine finds, in the
// engine's block order (columns one after another). Blocks without words are left out. The
// areas taken for pictures go to `pictures` when given. Throws std::runtime_error when the
// engine fails to recognise.
void tesseract_block_words(tesseract::TessBaseAPI &api, std::vector<TesseractBlockResult> &blocks,
                           std::vector<PictureArea> *pictures = nullptr);

// Reads a whole page as tesseract_block_words() does in automatic page segmentation, then
// reads each area the layout took for a picture that may hold text (may_hold_text) as one
// block of text and keeps what reads as text there (scanned receipts and forms often have their
// item lists between rules taken for pictures). Then the same for text lines the layout left
// out (unread_text_areas). The blocks come in the engine's order, pictures' text where the
// picture lay, recovered lines before the first block below them; then all are put in reading
// order (order_blocks_for_reading).
void tesseract_read_page(tesseract::TessBaseAPI &api, std::vector<TesseractBlockResult> &blocks);

// Puts a page's blocks in reading order, keeping the engine's order where it is not plainly
// wrong. The engine's block order follows its column partitions, and on real pages it puts
// running heads, page feet and blocks of one column out of order: a magazine page's foot
// ("54 TRAVEL&LEISURE SEPTEMBER 1993", under the first column) first, the opening line beside a
// drop capital after its paragraph.
// - Rows of blocks of one line each (the engine's lines) that stand apart above all the rest of
//   the page come first, rows apart below all the rest come last: running heads and page feet,
//   each row from left to right. Apart means by more than the page's usual space between the
//   lines of a block, plus half their usual height: the last lines of columns, which the
//   engine sometimes gives blocks of their own, stay with their columns. A page without blocks
//   of several lines has no usual space, and nothing is set apart.
// - The rest are put down their columns: two blocks share a column when their words' extents
//   across overlap by at least kColumnOverlapShare of the narrower one, and of two such the one
//   whose top is higher comes first. Among the blocks whose predecessors are all placed, the
//   engine's first comes next, so side-by-side columns and blocks sharing no column keep the
//   engine's order. A block without words shares no column, nor does one whose box holds most
//   of two other blocks' (the layout's reading of a bent page spreads one block over both
//   columns): it keeps its place in the engine's order.
// A block whose words carry no line (-1) is never taken for a line of its own.
void order_blocks_for_reading(std::vector<TesseractBlockResult> &blocks);
constexpr double kColumnOverlapShare = 0.25;

// Text the layout analysis left out. On some pages (a receipt's header lines at the reading
// size, lines that curve with the paper) the engine finds no line where the page plainly has
// one, and reports nothing there. Those are found in `ink` (the page as the engine thresholded
// it, 1 = ink): ink that no word of `blocks` and no area of `pictures` covers, smeared along the
// lines, in pieces shaped like text lines (kUnreadLineMin to kUnreadLineMax times the page's
// letter height high, at least kUnreadLineMinWidth letter heights long). Lines less than a
// letter height apart are one area; the kMaxUnreadAreas largest areas are kept, returned in
// page order (top first). `letterHeight` is the median height of the page's confident words.
std::vector<PictureArea> unread_text_areas(Pix *ink,
                                           const std::vector<TesseractBlockResult> &blocks,
                                           const std::vector<PictureArea> &pictures,
                                           int letterHeight);
// Whether an area the layout took for a picture may hold text worth reading: `ink` (as for
// unread_text_areas) has a piece shaped like a text line of letters `letterHeight` high there
// (pieces taller than a line left out) with at least kLettersOfALine pieces of at least half a
// letter's height in it. A photograph's shapes and grain make none, and reading a large
// photograph costs about as much as the rest of the page. True when the letter height is
// unknown (0).
bool may_hold_text(Pix *ink, const PictureArea &area, int letterHeight);
constexpr int kLettersOfALine = 3;
constexpr double kUnreadLineMin = 0.6;
constexpr double kUnreadLineMax = 2.5;
constexpr double kUnreadLineMinWidth = 2;
constexpr int kMaxUnreadAreas = 12;

// Rows of dots or dashes (leaders between a label and its amount, rules across a receipt) that
// the engine read as letters. A word is one when it was read without confidence (below
// kLeaderConf), holds at least three letters or digits, and either
// - its box is far lower than the page's letters (under kLeaderHeightShare of the median
//   height of its confident words) and spread far wider than letters of its height (over
//   kLeaderWidthPerHeight times its height per character), which no real word is; or
// - `ink` (the page as the engine thresholded it, 1 = ink, in the words' coordinates) is given
//   and what lies in the box is a row of specks: at least kLeaderSpecks pieces, nearly all of
//   them (kLeaderSpeckShare) under kLeaderHeightShare of the letters' height. The engine gives
//   such words the height of their line, so their box alone does not show them.
// Removed from `blocks`' words; blocks and lines left without words stay (the caller leaves
// such blocks out). Returns how many words were removed.
int drop_leader_words(std::vector<TesseractBlockResult> &blocks, Pix *ink = nullptr);
constexpr double kLeaderHeightShare = 0.4;
constexpr float kLeaderConf = 70;
constexpr double kLeaderWidthPerHeight = 1.0;
constexpr int kLeaderSpecks = 4;
constexpr double kLeaderSpeckShare = 0.8;

// Recognises what the engine currently has (image and rectangle) and appends every block's
// lines and words to `into`, in the engine's order. Throws as tesseract_block_words() does.
void tesseract_words(tesseract::TessBaseAPI &api, TesseractBlockResult &into);

// Appends the paragraphs, lines and words of `block` to `into`, renumbering them.
void append_block(TesseractBlockResult &into, TesseractBlockResult &&block);
