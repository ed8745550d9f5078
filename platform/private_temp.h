#pragma once

#include <QString>

namespace platform {

// The product's private temporary folder: "<system temp>/lexiro-<uid>", created with mode
// 0700 and checked on every call to be a real folder (not a link) owned by this user and
// closed to everybody else. Every temporary file of the product goes in here, never straight
// into a shared temporary folder, where another user could plant links under predictable names.
//
// When that name is taken by something unsafe (another user's folder, a link, a file), a fresh
// folder "lexiro-<uid>-<pid>-XXXXXX" made by mkdtemp() is used for the rest of the process
// instead (the next start removes it once the process has ended). Returns an empty string only
// when no folder at all can be created. Thread-safe.
QString privateTempDir();

// A path inside privateTempDir() for the given file name (which must not contain '/').
QString privateTempPath(const QString &fileName);

// This process's own working folder inside privateTempDir(): "run-<pid>", mode 0700. Every
// working file of a recognition run goes in here, so runs of two processes (two terminals,
// two users' sessions) never touch each other's files. Empty when it cannot be made.
QString processWorkDir();

// Notes that this process is writing the file `partPath` outside the private folder (an export's
// hidden part file in the person's folder), so that a start after this process was killed
// removes it. A part file that was finished and renamed is not there any more, and nothing
// is removed for it. False when it cannot be noted (no working folder).
bool notePartFile(const QString &partPath);

// What a process of this user left behind when it was killed or crashed, removed: the working
// folders of processes that no longer run (with the downloads they were receiving), the part
// files those processes noted (notePartFile), the fallback folders of ended processes, loose
// working images of earlier versions more than a day old, and download folders of earlier
// versions more than an hour old (longer than any download may last). Returns how many entries
// were removed. Call once at start.
int removeStaleWorkFiles();

} // namespace platform
