#pragma once

// Harvesting the engine's words in its own reading order: the blocks of its layout analysis,
// each with its paragraphs and lines, and each line's words, as the engine found them. The
// engine follows a line even where it slopes or bends, which no rule over word positions does
// (words of neighbouring lines would interleave).

#include "tesseract_result.h"

#include <vector>

namespace tesseract {
class TessBaseAPI;
}

// Recognises what the engine has and appends one TesseractBlockResult per layout block found,
// in the engine's order (tesseract_block_words).
void tesseract_add_blocks(tesseract::TessBaseAPI &api, TesseractResultSet &results);

// Recognises what the engine currently has (image and rectangle) in its current
// page-segmentation mode and appends one block per layout block the engine finds, in the
// engine's block order (columns one after another). Blocks without words are left out. Throws
// std::runtime_error when the engine fails to recognise.
void tesseract_block_words(tesseract::TessBaseAPI &api, std::vector<TesseractBlockResult> &blocks);

// Recognises what the engine currently has (image and rectangle) and appends every block's
// lines and words to `into`, in the engine's order. Throws as tesseract_block_words() does.
void tesseract_words(tesseract::TessBaseAPI &api, TesseractBlockResult &into);

// Appends the paragraphs, lines and words of `block` to `into`, renumbering them.
void append_block(TesseractBlockResult &into, TesseractBlockResult &&block);
