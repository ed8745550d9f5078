#pragma once

// The byte form of a page document, as the project file keeps it.
//
// Layout (a Qt data stream with its default settings: big-endian; "text" is a 32-bit byte
// count and UTF-16 code units, as QDataStream writes a QString):
//   magic "LXPD" (4 bytes), form (uint32, kDocumentForm),
//   picture read: width, height (int32), transform (byte array of ocr::PageTransform),
//   next identity (uint32), edits (int32), region count (int32), then per region:
//     kind (uint8: 1 text, 2 table) and a block, or a table:
//       row boundaries, column boundaries (count, int32 each), rows, cols, cell count,
//       per cell: row, col, rowspan, colspan, width (int32) and its block;
//   a block: paragraph count, per paragraph: flags (uint8: 1 engine, 2 list item), line count,
//     per line: flags (uint8: 1 measured, 2 by hand), baseline (4 x int32), row height,
//     ascenders, descenders (double), word count, per word: identity (uint32), text,
//     box (4 x int32), confidence (double), language (text), flags (uint8).
// A reader of a later form refuses it (ProjectTooNew); counts are bounded by the bytes left.

#include "page_document.h"

#include "platform/result.h"

#include <QByteArray>

namespace doc {

constexpr quint32 kDocumentForm = 1;

QByteArray serialize(const PageDocument &d);
// The document of `bytes`; ProjectDamaged for bytes that are not one (cut short, a count past
// the end, a word without text), ProjectTooNew for a later form.
platform::Result<PageDocument> deserialize(const QByteArray &bytes);

} // namespace doc
