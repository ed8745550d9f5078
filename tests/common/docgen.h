#pragma once

// Page documents and results made up for tests: lines of words laid out left to right, one
// engine line each, in one paragraph, so that fields, mark-up and layouts of them are known.

#include "document/page_document.h"
#include "ocr/tesseract_result.h"

#include <QStringList>

#include <memory>

namespace docgen {

// Words of `lines` (split at blanks) on lines 40 pixels apart, 20 high, each word 12 pixels
// per letter with 12 between words (one field per line at any field spacing above 0); a word
// written "x!" is read with confidence 60 (shown unsure), others with 95.
TesseractResultSet results(const QStringList &lines);
// The same as a block per entry of `blocks` (each a list of lines, the blocks one below the
// other), and a table of `cells` (rows of cell texts, one line each) after them when given.
TesseractResultSet results(const QList<QStringList> &blocks,
                           const QList<QStringList> &tableRows = {});
std::shared_ptr<const doc::PageDocument> document(const QStringList &lines);
std::shared_ptr<const doc::PageDocument> document(const QList<QStringList> &blocks,
                                                  const QList<QStringList> &tableRows);
// A page whose list-mode fields are `fields` (text, confidence), each on a line of its own.
std::shared_ptr<const doc::PageDocument> fieldsDocument(const QList<QPair<QString, int>> &fields);

} // namespace docgen
