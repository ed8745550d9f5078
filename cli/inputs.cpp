/*
 * Turns what the user named as input into a flat list of paths. A list is read by readList() and
 * cut up by listEntries(); its entries, or the command's arguments, then go through
 * expandInputs(), which puts the files found by folderInputs() in place of each folder. The order
 * given is kept, and a path named twice stays twice. An unreadable list is returned as an error,
 * while an unreadable or empty folder is only reported and the rest goes on.
 */
#include "inputs.h"

#include "app/picture_types.h"
#include "cli/console.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace cli {

QStringList folderInputs(const QString &dir, bool recursive)
{
    QStringList files;
    // FollowSymlinks is not among the flags, so a link back to a parent folder cannot make the
    // walk go round.
    QDirIterator it(dir, QDir::Files | QDir::NoDotAndDotDot,
                    recursive ? QDirIterator::Subdirectories : QDirIterator::NoIteratorFlags);
    while (it.hasNext()) {
        const QString f = it.next();
        if (picturetypes::isAccepted(it.fileName()))
            files << QFileInfo(f).absoluteFilePath();
    }
    // QDirIterator promises no order. The comparison is by character, so page10.png comes before
    // page2.png.
    std::sort(files.begin(), files.end());
    return files;
}

QStringList listEntries(const QByteArray &data, bool nul)
{
    QStringList paths;
    // "a.png\r\nb.png\n" splits into three parts: the first loses its carriage return and the
    // empty last one is dropped. In NUL mode a carriage return or line break belongs to the name.
    for (QByteArray entry : data.split(nul ? '\0' : '\n')) {
        if (!nul && entry.endsWith('\r'))
            entry.chop(1);
        if (!entry.isEmpty())
            paths << QFile::decodeName(entry);
    }
    return paths;
}

platform::Result<QStringList> readList(const QString &name, bool nul, Console &console)
{
    auto cannotRead = [](const QString &what, const QString &why) {
        return platform::Error::of(platform::ErrorCode::NoReadRight,
                                   QStringLiteral("the list %1 cannot be read: %2").arg(what, why));
    };
    if (name == QLatin1String("-")) {
        const platform::Result<QByteArray> data = console.readInput();
        if (!data)
            return cannotRead(QStringLiteral("on standard input"),
                              QString::fromStdString(data.error().text));
        return listEntries(data.value(), nul);
    }
    QFile f(name);
    if (!f.open(QIODevice::ReadOnly))
        return cannotRead(name, f.errorString());
    const QByteArray data = f.readAll();
    // readAll() returns what it got even when reading broke off, so only the error state tells a
    // cut list from a whole one.
    if (f.error() != QFileDevice::NoError)
        return cannotRead(name, f.errorString());
    return listEntries(data, nul);
}

QStringList expandInputs(const QStringList &given, bool recursive, Console &console)
{
    QStringList files;
    for (const QString &f : given) {
        // A missing path is no folder either, so it passes through unchanged.
        if (!QFileInfo(f).isDir()) {
            files << f;
            continue;
        }
        // A folder that may not be read would look empty.
        if (::access(QFile::encodeName(f).constData(), R_OK | X_OK) != 0) {
            console.error(QStringLiteral("the folder %1 cannot be read (%2)")
                              .arg(f, QString::fromLocal8Bit(std::strerror(errno))));
            continue;
        }
        const QStringList inFolder = folderInputs(f, recursive);
        if (inFolder.isEmpty())
            console.error(QStringLiteral("warning: no images or PDFs in the folder %1%2")
                              .arg(f, recursive
                                          ? QString()
                                          : QStringLiteral(" (sub-folders need --recursive)")));
        files << inFolder;
    }
    return files;
}

} // namespace cli
