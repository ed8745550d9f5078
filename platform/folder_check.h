#pragma once

#include "platform/result.h"

#include <QString>

namespace platform {

// Whether files can be created in the folder `dir`. Fails (NoWriteRight) with a sentence naming
// the folder at fault and the system's reason ("The folder /home/ann/x cannot be written
// (Permission denied)."). A folder that does not exist yet is judged by the nearest existing
// folder above it, where it would be created.
Result<void> checkFolderWritable(const QString &dir);

// Fails (DiskFull) with "The disk holding <dir> is full." when the file system of `dir` has
// (almost) no space left for this user: for telling a full disk as such when a library reports
// a failed write without a reason.
Result<void> checkDiskRoom(const QString &dir);

} // namespace platform
