#pragma once

#include "platform/result.h"

#include <QString>

class QFile;
class QSaveFile;

namespace platform {

// Files the product did not make itself (a person's pictures and PDFs, side files of a project
// that another program may have put there, language data) are opened only when they are
// regular files: a named pipe would make the reader wait for ever for a writer, and a device
// can be endless.

// Whether `path` is a regular file or nothing at all. Fails (NotAFile) with the reason in a few
// words ("it is a named pipe (FIFO), not a file"). Links are followed; a link that leads to no
// file fails, since it is not a missing file either.
Result<void> checkRegularFile(const QString &path);

// Opens the existing regular file `path` for reading without ever waiting on a named pipe or a
// device: the file is opened without blocking, checked to be a regular file, and only then
// used. Fails, with a sentence naming the file, when it is missing (FileGone), special
// (NotAFile), may not be read (NoReadRight) or cannot be opened otherwise (Unknown).
Result<void> openRegularForReading(QFile &file, const QString &path);

// Puts a file written through QSaveFile in place, or nothing. QSaveFile::commit() alone misses
// a failure of the last buffered write (it reaches the disk only at the flush inside commit,
// which does not count it), and on a full disk puts a short or empty file in place of the old
// one. Here the buffer is flushed first: on failure the old file stays, the new one is
// discarded, and the error holds the reason ("No space left on device") with the code
// `otherwise`.
Result<void> commitSaveFile(QSaveFile &file, ErrorCode otherwise = ErrorCode::Unknown);

} // namespace platform
