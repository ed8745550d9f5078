#pragma once

// The page document made from a recognition's results, and the results form of a document
// (the byte form of earlier versions' project files stores results).

#include "page_document.h"

#include "ocr/tesseract_result.h"

namespace doc {

// The document of a page read into `results`, whose word boxes refer to a picture of
// `imageSize` that came from the source picture through `transform`. Lines are the lines the
// page's fields are formed on (parseFields); where the results know the engine's paragraphs,
// a paragraph's lines stay together. Words get identities 1, 2, ... in reading order.
PageDocument fromResults(const TesseractResultSet &results, ocr::SizeI imageSize = {},
                         const ocr::PageTransform &transform = {});

// The document as results: a block per text region (its words, lines and paragraphs), a table
// per table region. What results cannot hold (identities, corrections, the transform) is left
// out; a word the person typed without a place gets an empty box.
TesseractResultSet toResults(const PageDocument &d);

} // namespace doc
