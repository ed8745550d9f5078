/*
 * Guards reading against names that are not plain files, and saving against writes that fail late.
 * kindProblem() puts a file's mode into words for both checks: checkRegularFile() looks at the
 * name only, while openRegularForReading() opens first and judges the open descriptor.
 * commitSaveFile() stands apart and finishes a QSaveFile.
 */
#include "regular_file.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

// Empty for a regular file; both callers take any other text as a refusal.
QString kindProblem(mode_t mode)
{
    if (S_ISREG(mode))
        return QString();
    if (S_ISFIFO(mode))
        return QStringLiteral("it is a named pipe (FIFO), not a file");
    if (S_ISDIR(mode))
        return QStringLiteral("it is a folder, not a file");
    if (S_ISSOCK(mode))
        return QStringLiteral("it is a socket, not a file");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("it is a device, not a file");
    return QStringLiteral("it is not a regular file");
}

} // namespace

Result<void> checkRegularFile(const QString &path)
{
    auto refuse = [](const QString &reason) -> Result<void> {
        return Error::of(ErrorCode::NotAFile, reason);
    };
    struct stat st
    {
    };
    const QByteArray name = QFile::encodeName(path);
    if (::stat(name.constData(), &st) != 0) {
        // The name is there, but as a link to a missing file or a loop of links: making a
        // file of that name fails, and reading it says no more than "not found".
        if (::lstat(name.constData(), &st) == 0 && S_ISLNK(st.st_mode))
            return refuse(QStringLiteral(
                "it is a symbolic link to no file (a missing file, or a loop of links)"));
        return Result<void>::success();
    }
    const QString kind = kindProblem(st.st_mode);
    if (!kind.isEmpty())
        return refuse(kind);
    return Result<void>::success();
}

Result<void> openRegularForReading(QFile &file, const QString &path)
{
    auto refuse = [&path](ErrorCode code, const QString &reason) -> Result<void> {
        return Error::of(
            code,
            QStringLiteral("%1 cannot be read: %2.").arg(QDir::toNativeSeparators(path), reason));
    };
    auto codeOf = [](int e) {
        return e == ENOENT                 ? ErrorCode::FileGone
               : e == EACCES || e == EPERM ? ErrorCode::NoReadRight
                                           : ErrorCode::Unknown;
    };
    // O_NONBLOCK: opening a named pipe for reading would otherwise wait for a writer.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int e = errno;
        return refuse(codeOf(e), QString::fromLocal8Bit(std::strerror(e)));
    }
    struct stat st
    {
    };
    // Asks the descriptor, not the path, so the answer is about the very file that will be read,
    // even if the name is replaced meanwhile.
    if (::fstat(fd, &st) != 0) {
        // Saved first, since close() may change errno.
        const int e = errno;
        ::close(fd);
        return refuse(codeOf(e), QString::fromLocal8Bit(std::strerror(e)));
    }
    const QString kind = kindProblem(st.st_mode);
    if (!kind.isEmpty()) {
        ::close(fd);
        return refuse(ErrorCode::NotAFile, kind);
    }
    // The flag was needed only for the opening; now that the file is known to be regular, the
    // reader gets ordinary blocking mode.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    // Once this succeeds, QFile owns the descriptor and closes it. On failure it is still ours, as
    // on the returns above, and is closed by hand.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return refuse(ErrorCode::Unknown, file.errorString());
    }
    return Result<void>::success();
}

Result<void> commitSaveFile(QSaveFile &file, ErrorCode otherwise)
{
    if (!file.flush()) {
        // cancelWriting() replaces the error text: the cause is taken first.
        const QString why = file.errorString();
        // After cancelWriting(), commit() leaves the old file alone and returns false, so its
        // result tells nothing new.
        file.cancelWriting();
        file.commit(); // discards the new file
        return Error::of(otherwise, why);
    }
    // commit() can still fail here, for instance at the rename; errorString() then describes that
    // failure.
    if (file.commit())
        return Result<void>::success();
    return Error::of(otherwise, file.errorString());
}

} // namespace platform
