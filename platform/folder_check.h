#pragma once

#include <QString>

namespace platform {

// Why files cannot be created in the folder `dir`, as a sentence naming the folder at fault and
// the system's reason ("The folder /home/ann/x cannot be written (Permission denied)."), or an
// empty string when they can. A folder that does not exist yet is judged by the nearest
// existing folder above it, where it would be created.
QString folderWriteProblem(const QString &dir);

// "The disk holding <dir> is full." when the file system of `dir` has (almost) no space left
// for this user, else an empty string: for telling a full disk as such when a library reports
// a failed write without a reason.
QString diskFullProblem(const QString &dir);

} // namespace platform
