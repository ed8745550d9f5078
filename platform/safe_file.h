#pragma once

#include "result.h"

#include <QByteArray>
#include <QString>

#include <functional>

namespace platform {

// Every file the product writes for the person (exports, downloaded language data, pages
// rendered for a project) appears whole or not at all. It is written under a hidden name in
// the target folder (".lexiro-<random>.part", so the final move never crosses file systems and
// the next start removes it when the process is killed meanwhile), flushed to the disk, and
// only then renamed into place. A failure leaves no part file behind and says which file and
// why; a full disk is ErrorCode::DiskFull, anything else the caller's own code.

enum class Placement {
    NoReplace, // fails when the target exists; the file there is left as it was
    Replace,   // replaces the target in one step (the old file or the new, never a mix)
    Numbered,  // beside an existing target as "name (2).ext", "name (3).ext"...
};

// A fresh part name in the folder of `target`, noted for this process (notePartFile).
QString partPathFor(const QString &target);

// Writes the file through `write`, which gets the part path to create and write and fails
// with why it could not (errno still set by the failed call, to tell a full disk). The part is
// then flushed to the disk and put in place as `target`, or, Numbered, as the first free
// numbered name. Returns where the file was put. On failure the error's code is DiskFull or
// `otherwise`.
Result<QString> writeFileSafely(const QString &target,
                                const std::function<Result<void>(const QString &part)> &write,
                                Placement placement, ErrorCode otherwise);

// The same for bytes in memory.
Result<QString> writeFileSafely(const QString &target, const QByteArray &data, Placement placement,
                                ErrorCode otherwise);

// Flushes the finished part file `part` to the disk and puts it in place as `target`; the
// second half of writeFileSafely, for a part written by other means (partPathFor). The part
// is removed on failure. Returns where the file was put.
Result<QString> commitPartFile(const QString &part, const QString &target, Placement placement,
                               ErrorCode otherwise);

} // namespace platform
