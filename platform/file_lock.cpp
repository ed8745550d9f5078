#include "file_lock.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

// A write lock over the whole file.
struct flock wholeFile(short type)
{
    struct flock fl
    {
    };
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 0;
    fl.l_pid = 0; // must be 0 for open file description locks
    return fl;
}

QString systemError(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

// The holder's line, at most a short line of it.
QString readHolder(int fd)
{
    char buf[256];
    const ssize_t n = ::pread(fd, buf, sizeof buf - 1, 0);
    if (n <= 0)
        return QString();
    return QString::fromUtf8(buf, int(n)).section(QLatin1Char('\n'), 0, 0).trimmed();
}

QString hostName()
{
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0 || name[0] == 0)
        return QStringLiteral("this machine");
    return QString::fromLocal8Bit(name);
}

bool sameFile(int fd, const QByteArray &path)
{
    struct stat byFd
    {
    }, byPath{};
    return ::fstat(fd, &byFd) == 0 && ::lstat(path.constData(), &byPath) == 0 &&
           byFd.st_dev == byPath.st_dev && byFd.st_ino == byPath.st_ino;
}

} // namespace

FileLock::FileLock(const QString &path)
    : m_path(path)
{
}

FileLock::~FileLock()
{
    unlock();
}

FileLock::Result FileLock::tryLock()
{
    if (m_fd >= 0)
        return Result::Locked;
    m_holder.clear();
    m_error.clear();
    const QByteArray native = QFile::encodeName(m_path);
    // A holder may remove the file between our open and our lock; then the lock is on a file
    // that no longer has this name, and we try again on the new one. Bounded: each round
    // means another process took and released the lock in between.
    for (int round = 0; round < 50; ++round) {
        const int fd = ::open(native.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            const int e = errno;
            m_error = QStringLiteral("The lock file %1 cannot be made: %2")
                          .arg(QDir::toNativeSeparators(m_path), systemError(e));
            return Result::Failed;
        }
        struct flock fl = wholeFile(F_WRLCK);
        if (::fcntl(fd, F_OFD_SETLK, &fl) != 0) {
            const int e = errno;
            if (e == EAGAIN || e == EACCES) {
                m_holder = readHolder(fd);
                ::close(fd);
                return Result::Busy;
            }
            ::close(fd);
            m_error = QStringLiteral("The lock file %1 cannot be locked: %2")
                          .arg(QDir::toNativeSeparators(m_path), systemError(e));
            return Result::Failed;
        }
        if (!sameFile(fd, native)) {
            ::close(fd);
            continue;
        }
        const QByteArray who =
            QStringLiteral("process %1 on %2\n").arg(::getpid()).arg(hostName()).toUtf8();
        if (::ftruncate(fd, 0) == 0)
            (void)!::pwrite(fd, who.constData(), size_t(who.size()), 0);
        m_fd = fd;
        return Result::Locked;
    }
    m_error = QStringLiteral("The lock file %1 keeps being replaced by other processes.")
                  .arg(QDir::toNativeSeparators(m_path));
    return Result::Failed;
}

void FileLock::unlock()
{
    if (m_fd < 0)
        return;
    // Removed while still held: whoever opens the name afterwards makes a new file, and whoever
    // opened the old one sees that it lost its name.
    ::unlink(QFile::encodeName(m_path).constData());
    ::close(m_fd);
    m_fd = -1;
}

bool FileLock::isHeld(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    struct flock fl = wholeFile(F_WRLCK);
    const bool held = ::fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
    ::close(fd);
    return held;
}

} // namespace platform
