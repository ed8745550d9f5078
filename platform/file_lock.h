#pragma once

#include <QString>

namespace platform {

// An exclusive lock on a lock file of its own, held by one FileLock of one process at a time.
// Two objects of the same process exclude each other as two processes do, and so do processes
// on two machines where the file system passes locks on (local disks; NFS through its lock
// service). The lock goes with its process: one that crashes or is killed holds nothing, and
// the lock file it leaves behind is taken over by the next one.
//
// The lock file exists while the lock is held and is removed on release, so a folder of locks
// does not fill with empty files. A lock is only counted as taken on the file the path names
// at that moment, so a process that opened the file just before the holder removed it cannot
// hold a lock on a file nobody else sees.
//
// The file holds one line naming the holder ("process 4242 on node7"), for messages.
// Open file description locks (fcntl F_OFD_SETLK, Linux 3.15 and later): they do not touch
// the POSIX locks SQLite takes on other files, and are not lost when some other descriptor of
// the same file is closed. The descriptor is closed on exec, so child processes never inherit
// the lock.
class FileLock
{
public:
    enum class Result {
        Locked, // taken (or already held by this object)
        Busy,   // held by another object or process: holder() says by whom
        Failed, // the lock file cannot be made or locked: errorString() says why
    };

    explicit FileLock(const QString &path);
    ~FileLock(); // releases
    FileLock(const FileLock &) = delete;
    FileLock &operator=(const FileLock &) = delete;

    // Takes the lock without waiting.
    Result tryLock();
    // Releases the lock and removes the lock file; nothing when not held.
    void unlock();
    bool isLocked() const { return m_fd >= 0; }

    QString path() const { return m_path; }
    // After Busy: who holds the lock, as the holder wrote it; empty when it did not say.
    QString holder() const { return m_holder; }
    // After Failed: why, in plain words with the path.
    QString errorString() const { return m_error; }

    // Whether some object or process holds the lock at `path` now, without taking it.
    static bool isHeld(const QString &path);

private:
    QString m_path;
    int m_fd = -1;
    QString m_holder;
    QString m_error;
};

} // namespace platform
