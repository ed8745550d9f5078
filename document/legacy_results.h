#pragma once

// The byte form in which earlier versions' project files keep a page's recognition results
// (column "ocrres"). Still written beside the page document, so that those versions read a
// project of this one with its corrected words, and read to bring their projects in.
//
// All numbers big-endian; a text is a 32-bit byte count and UTF-16 code units (a Qt data
// stream with its default settings). Form 1: the result count, then per result its kind
// (1 block: a word list; 2 table: row boundaries, column boundaries, rows of cells with
// column span, row span, width and a word list). A word is its box (left, top, right, bottom,
// int32), its confidence (double) and its text. Form 2 starts with the mark -2 (which a reader
// of form 1 takes for "no results"), and its blocks carry the engine's lines and paragraphs,
// and each word the line it lies on. A page without results is the four bytes 00 00 00 00.

#include "ocr/tesseract_result.h"

#include <QByteArray>

namespace doc {

// Form 2 where some block carries the engine's lines, else form 1 (the bytes earlier versions
// wrote for such results).
QByteArray resultsBlob(const TesseractResultSet &results);
// Reads either form; reading stays within the bytes whatever their counts say, and what lies
// past the end reads as nothing.
TesseractResultSet resultsFromBlob(const QByteArray &data);

} // namespace doc
