#pragma once

#include <QString>

class QFile;
class QSaveFile;

namespace platform {

// Files the product did not make itself (a person's pictures and PDFs, side files of a project
// that another program may have put there, language data) are opened only when they are
// regular files: a named pipe would make the reader wait for ever for a writer, and a device
// can be endless.

// Why `path` cannot be read as a file, in a few words ("it is a named pipe (FIFO), not a
// file"), or an empty string when it is a regular file or does not exist at all. Links are
// followed; a link that leads to no file is a problem, not a missing file.
QString specialFileProblem(const QString &path);

// Opens the existing regular file `path` for reading without ever waiting on a named pipe or a
// device: the file is opened without blocking, checked to be a regular file, and only then
// used. False, with the reason in `why` (naming the file), when it is missing, special or
// unreadable.
bool openRegularForReading(QFile &file, const QString &path, QString *why);

// Puts a file written through QSaveFile in place, or nothing. QSaveFile::commit() alone misses
// a failure of the last buffered write (it reaches the disk only at the flush inside commit,
// which does not count it), and on a full disk puts a short or empty file in place of the old
// one. Here the buffer is flushed first: on failure the old file stays, the new one is
// discarded, and the reason is in `why` ("No space left on device").
bool commitSaveFile(QSaveFile &file, QString *why);

} // namespace platform
