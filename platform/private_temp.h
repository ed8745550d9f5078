#pragma once

#include <QString>

namespace platform {

// The product's private temporary folder: "<system temp>/lexiro-<uid>", created with mode
// 0700 and checked on every call to be a real folder (not a link) owned by this user and
// closed to everybody else. Every temporary file of the product goes in here, never straight
// into a shared temporary folder, where another user could plant links under predictable names.
//
// When that name is taken by something unsafe (another user's folder, a link, a file), a fresh
// folder made by mkdtemp() is used for the rest of the process instead. Returns an empty
// string only when no folder at all can be created. Thread-safe.
QString privateTempDir();

// A path inside privateTempDir() for the given file name (which must not contain '/').
QString privateTempPath(const QString &fileName);

// This process's own working folder inside privateTempDir(): "run-<pid>", mode 0700. Every
// working file of a recognition run goes in here, so runs of two processes (two terminals,
// two users' sessions) never touch each other's files. Empty when it cannot be made.
QString processWorkDir();

// Removes the working folders of processes of this user that no longer run (a run cut short by
// a crash or a kill leaves its files behind), and loose working images of earlier versions
// more than a day old. Returns how many entries were removed. Call once at start.
int removeStaleWorkFiles();

} // namespace platform
