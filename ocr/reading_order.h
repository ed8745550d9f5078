#pragma once

// Harvesting the engine's words in reading order.

#include "tesseract_result.h"

#include <vector>

namespace tesseract {
class TessBaseAPI;
}

// Recognises what the engine has and appends one TesseractBlockResult per layout block found,
// in the engine's order (tesseract_block_words).
void tesseract_add_blocks(tesseract::TessBaseAPI &api, TesseractResultSet &results);

// Recognises what the engine currently has (image and rectangle) in its current
// page-segmentation mode and appends one word list per layout block the engine finds, in the
// engine's block order (columns one after another); each list is sorted into reading order.
// Blocks without words are left out. Never throws.
void tesseract_block_words(tesseract::TessBaseAPI &api,
                           std::vector<std::vector<TesseractWord>> &blocks);

// Recognises what the engine currently has (image and rectangle), appends every word to
// `words` and sorts the whole vector into reading order. Never throws.
void tesseract_words(tesseract::TessBaseAPI &api, std::vector<TesseractWord> &words);

// Reading order: words on different lines (vertical centres further apart than their mean
// height) by vertical centre, words on one line by horizontal centre. Not a strict weak
// ordering for a slanted line; sort only with tesseract_sort_words.
bool tesseract_word_before(const TesseractWord &a, const TesseractWord &b);

// Sorts words into reading order with a merge sort that stays in bounds and terminates
// whatever the comparison answers (std::sort would be undefined behaviour here).
void tesseract_sort_words(std::vector<TesseractWord> &words);
