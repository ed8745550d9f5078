#include "folder_check.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace platform {
namespace {

QString reason(int e)
{
    return QString::fromLocal8Bit(std::strerror(e));
}

Result<void> cannotWrite(const QString &sentence)
{
    return Error::of(ErrorCode::NoWriteRight, sentence);
}

} // namespace

Result<void> checkFolderWritable(const QString &dirIn)
{
    const QString dir = QFileInfo(dirIn).absoluteFilePath();
    // The folder itself when it exists, else the nearest existing folder above it.
    QString at = dir;
    for (;;) {
        struct stat st
        {
        };
        const QByteArray path = QFile::encodeName(at);
        if (::stat(path.constData(), &st) == 0) {
            if (!S_ISDIR(st.st_mode))
                return cannotWrite(
                    QStringLiteral("The folder %1 cannot be created: %2 is not a folder.")
                        .arg(QDir::toNativeSeparators(dir), QDir::toNativeSeparators(at)));
            if (::access(path.constData(), W_OK | X_OK) != 0) {
                const int e = errno;
                if (at == dir)
                    return cannotWrite(QStringLiteral("The folder %1 cannot be written (%2).")
                                           .arg(QDir::toNativeSeparators(dir), reason(e)));
                return cannotWrite(
                    QStringLiteral("The folder %1 cannot be created: %2 cannot be written (%3).")
                        .arg(QDir::toNativeSeparators(dir), QDir::toNativeSeparators(at),
                             reason(e)));
            }
            return Result<void>::success();
        }
        const int e = errno;
        // Missing, or a plain file somewhere above (ENOTDIR): look further up for the culprit.
        // Anything else (a folder that cannot be searched) is the answer.
        if (e != ENOENT && e != ENOTDIR) {
            return cannotWrite(QStringLiteral("The folder %1 cannot be written (%2).")
                                   .arg(QDir::toNativeSeparators(dir), reason(e)));
        }
        const int slash = at.lastIndexOf(QLatin1Char('/'));
        if (slash <= 0)
            return Result<void>::success(); // only "/" is left, and it exists
        at = at.left(slash);
    }
}

Result<void> checkDiskRoom(const QString &dirIn)
{
    // The folder itself or, when it is gone, the nearest one above it.
    QString at = QFileInfo(dirIn).absoluteFilePath();
    struct statvfs vfs
    {
    };
    while (::statvfs(QFile::encodeName(at).constData(), &vfs) != 0) {
        const int slash = at.lastIndexOf(QLatin1Char('/'));
        if (slash <= 0)
            return Result<void>::success();
        at = at.left(slash);
    }
    // Less than one block of a typical write left counts as full.
    const unsigned long long left = static_cast<unsigned long long>(vfs.f_bavail) * vfs.f_frsize;
    if (left >= 64 * 1024 && vfs.f_favail != 0)
        return Result<void>::success();
    return Error::of(
        ErrorCode::DiskFull,
        QStringLiteral("The disk holding %1 is full.").arg(QDir::toNativeSeparators(dirIn)));
}

} // namespace platform
