#pragma once

#include "platform/result.h"

#include <QString>

// Installs one of the language-data files the product always needs. `src` names the file the
// way the resource library does (":/eng.traineddata", ":/osd.traineddata"); the data itself is
// the recognition engine's own file, taken from the system's Tesseract data folder: the folder
// named by TESSDATA_PREFIX when it holds the file, else the distribution's folder.
//
// The copy is written beside `dst` under a temporary name and renamed into place, so `dst` is
// either absent or complete, never partial. Fails when the source cannot be found (FileGone) or
// read (Unknown), or the copy cannot be written (DiskFull, else Unknown), with the reason
// ("No space left on device"); `dst` is
// then left as it was.
platform::Result<void> tdataqrc_copy(const QString &src, const QString &dst);

namespace platform {
// The system file tdataqrc_copy() would install for `src`, or an empty string.
QString tdataSourcePath(const QString &src);
} // namespace platform
