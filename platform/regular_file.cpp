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

QString specialFileProblem(const QString &path)
{
    struct stat st
    {
    };
    const QByteArray name = QFile::encodeName(path);
    if (::stat(name.constData(), &st) != 0) {
        // The name is there, but as a link to a missing file or a loop of links: making a
        // file of that name fails, and reading it says no more than "not found".
        if (::lstat(name.constData(), &st) == 0 && S_ISLNK(st.st_mode))
            return QStringLiteral(
                "it is a symbolic link to no file (a missing file, or a loop of links)");
        return QString();
    }
    return kindProblem(st.st_mode);
}

bool openRegularForReading(QFile &file, const QString &path, QString *why)
{
    auto refuse = [&](const QString &reason) {
        if (why)
            *why = QStringLiteral("%1 cannot be read: %2.")
                       .arg(QDir::toNativeSeparators(path), reason);
        return false;
    };
    // O_NONBLOCK: opening a named pipe for reading would otherwise wait for a writer.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return refuse(QString::fromLocal8Bit(std::strerror(errno)));
    struct stat st
    {
    };
    if (::fstat(fd, &st) != 0) {
        const int e = errno;
        ::close(fd);
        return refuse(QString::fromLocal8Bit(std::strerror(e)));
    }
    const QString kind = kindProblem(st.st_mode);
    if (!kind.isEmpty()) {
        ::close(fd);
        return refuse(kind);
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return refuse(file.errorString());
    }
    return true;
}

bool commitSaveFile(QSaveFile &file, QString *why)
{
    if (!file.flush()) {
        // cancelWriting() replaces the error text: the cause is taken first.
        if (why)
            *why = file.errorString();
        file.cancelWriting();
        file.commit(); // discards the new file
        return false;
    }
    if (file.commit())
        return true;
    if (why)
        *why = file.errorString();
    return false;
}

} // namespace platform
