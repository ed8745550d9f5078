#include "safe_file.h"

#include "folder_check.h"
#include "private_temp.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

QString reason(int errnum)
{
    return QString::fromLocal8Bit(std::strerror(errnum));
}

// A failure about `target`: "<file> could not be written: <why>", DiskFull on a full disk.
Error failure(const QString &target, const QString &why, int errnum, ErrorCode otherwise)
{
    ErrorCode code = writeErrorCode(errnum, otherwise);
    QString text =
        QStringLiteral("%1 could not be written: %2").arg(QDir::toNativeSeparators(target), why);
    // Libraries that write a file do not always say why a write failed.
    if (code != ErrorCode::DiskFull) {
        const Result<void> room = checkDiskRoom(QFileInfo(target).absolutePath());
        if (!room) {
            code = ErrorCode::DiskFull;
            text += QLatin1Char(' ') + QString::fromStdString(room.error().text);
        }
    }
    return Error::of(code, text);
}

// Writes the part file's data to the disk; false with errno set when that fails (a full disk
// may show only here, when the file system allocates late).
bool flushToDisk(const QByteArray &path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return ok;
}

// The rename itself is made lasting by flushing the folder that holds it.
void flushFolder(const QString &target)
{
    const int fd = ::open(QFile::encodeName(QFileInfo(target).absolutePath()).constData(),
                          O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Renames without ever replacing: the kernel refuses (EEXIST) when `to` exists. Falls back to
// a hard link, which refuses the same way, where the file system has no such rename.
bool renameNoReplace(const QByteArray &from, const QByteArray &to)
{
#if defined(__linux__) && defined(RENAME_NOREPLACE)
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
#endif
    if (::link(from.constData(), to.constData()) != 0)
        return false;
    ::unlink(from.constData());
    return true;
}

// "name (n).ext" for "name.ext" (n >= 2); the extension is what follows the last dot.
QString numbered(const QString &path, int n)
{
    const QFileInfo fi(path);
    const QString suffix = fi.suffix();
    const QString base = suffix.isEmpty() ? fi.fileName() : fi.completeBaseName();
    QString name = QStringLiteral("%1 (%2)").arg(base).arg(n);
    if (!suffix.isEmpty())
        name += QLatin1Char('.') + suffix;
    return fi.dir().filePath(name);
}

} // namespace

QString partPathFor(const QString &target)
{
    const QFileInfo fi(target);
    const QString part = fi.dir().filePath(
        QStringLiteral(".lexiro-%1.part")
            .arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0')));
    notePartFile(part);
    return part;
}

Result<QString> commitPartFile(const QString &part, const QString &target, Placement placement,
                               ErrorCode otherwise)
{
    const QByteArray from = QFile::encodeName(part);
    auto fail = [&](const QString &why, int errnum) {
        ::unlink(from.constData());
        return failure(target, why, errnum, otherwise);
    };
    if (!flushToDisk(from)) {
        const int e = errno;
        return fail(reason(e), e);
    }
    QString placed;
    if (placement == Placement::Replace) {
        if (::rename(from.constData(), QFile::encodeName(target).constData()) != 0) {
            const int e = errno;
            return fail(reason(e), e);
        }
        placed = target;
    } else {
        const int tries = placement == Placement::Numbered ? 10000 : 1;
        for (int n = 1; n <= tries && placed.isEmpty(); ++n) {
            const QString candidate = n == 1 ? target : numbered(target, n);
            if (renameNoReplace(from, QFile::encodeName(candidate))) {
                placed = candidate;
            } else if (errno != EEXIST || n == tries) {
                const int e = errno;
                return fail(e == EEXIST ? QStringLiteral("a file of that name exists already")
                                        : reason(e),
                            e);
            }
        }
    }
    flushFolder(placed);
    return placed;
}

Result<QString> writeFileSafely(const QString &target,
                                const std::function<Result<void>(const QString &part)> &write,
                                Placement placement, ErrorCode otherwise)
{
    const QString part = partPathFor(target);
    errno = 0;
    const Result<void> written = write(part);
    if (!written) {
        const int e = errno;
        QFile::remove(part);
        return failure(target, QString::fromStdString(written.error().text), e, otherwise);
    }
    return commitPartFile(part, target, placement, otherwise);
}

Result<QString> writeFileSafely(const QString &target, const QByteArray &data, Placement placement,
                                ErrorCode otherwise)
{
    auto failed = [](int errnum) -> Result<void> {
        return Error::of(ErrorCode::Unknown, reason(errnum));
    };
    return writeFileSafely(
        target,
        [&data, &failed](const QString &part) -> Result<void> {
            const QByteArray name = QFile::encodeName(part);
            // O_EXCL: a name someone else made meanwhile is never written through.
            const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd < 0)
                return failed(errno);
            const char *p = data.constData();
            qint64 left = data.size();
            while (left > 0) {
                const ssize_t n = ::write(fd, p, size_t(std::min<qint64>(left, 1 << 20)));
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0) {
                    const int e = n < 0 ? errno : ENOSPC;
                    ::close(fd);
                    errno = e;
                    return failed(e);
                }
                p += n;
                left -= n;
            }
            if (::close(fd) != 0)
                return failed(errno);
            return Result<void>::success();
        },
        placement, otherwise);
}

} // namespace platform
