/*
 * Copies a language-data file from the system's Tesseract folders to a path of the caller's.
 * tdataSourcePath turns the resource-style name into the first usable file among searchFolders;
 * tdataqrc_copy then streams it block by block into a QSaveFile. The target changes only at the
 * commit, after the copied length has been compared with the source.
 */
#include "tdataqrc.h"

#include "error_qt.h"
#include "folder_check.h"
#include "regular_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

namespace platform {
namespace {

// The order is the priority: tdataSourcePath takes the first match. With TESSDATA_PREFIX=/opt/t
// the list starts /opt/t, /opt/t/tessdata. Folders are not checked for existence here.
QStringList searchFolders()
{
    QStringList dirs;
    const QString prefix = qEnvironmentVariable("TESSDATA_PREFIX");
    if (!prefix.isEmpty()) {
        // Tesseract 4 and later read TESSDATA_PREFIX as the data folder itself; older
        // set-ups point at its parent.
        dirs << prefix << prefix + QStringLiteral("/tessdata");
    }
    dirs << QStringLiteral("/usr/share/tesseract-ocr/5/tessdata")
         << QStringLiteral("/usr/share/tesseract-ocr/4.00/tessdata")
         << QStringLiteral("/usr/share/tessdata") << QStringLiteral("/usr/local/share/tessdata");
    return dirs;
}

} // namespace

QString tdataSourcePath(const QString &src)
{
    // The name may hold no slash and no extra dot, so it cannot lead out of a search folder:
    // ":/eng.traineddata" gives "eng.traineddata", ":/../eng.traineddata" no match.
    static const QRegularExpression rx(QStringLiteral("^:/([A-Za-z0-9_]+\\.traineddata)$"));
    const QRegularExpressionMatch m = rx.match(src);
    if (!m.hasMatch())
        return QString();
    const QString name = m.captured(1);
    for (const QString &dir : searchFolders()) {
        const QFileInfo fi(dir + QLatin1Char('/') + name);
        // An empty or unreadable file is passed over, so that a later folder can still supply the
        // data.
        if (fi.isFile() && fi.isReadable() && fi.size() > 0)
            return fi.absoluteFilePath();
    }
    return QString();
}

} // namespace platform

platform::Result<void> tdataqrc_copy(const QString &src, const QString &dst)
{
    using platform::Error;
    using platform::ErrorCode;
    const QString from = platform::tdataSourcePath(src);
    if (from.isEmpty() || dst.isEmpty())
        return Error::of(ErrorCode::FileGone,
                         QStringLiteral("the system's language data %1 was not found (is the "
                                        "package tesseract-ocr-%2 installed?)")
                             .arg(src.mid(2), QFileInfo(src.mid(2)).baseName()));
    auto readFailed = [&from](const QString &reason) {
        return Error::of(ErrorCode::Unknown, QStringLiteral("%1: %2").arg(from, reason));
    };
    // The toolkit often reports a write that found no space as "Unknown error": a full disk
    // is told as such, in its place.
    auto writeFailed = [&dst](const QString &reason) {
        const platform::Result<void> room = platform::checkDiskRoom(QFileInfo(dst).absolutePath());
        return room ? Error::of(ErrorCode::Unknown, reason) : room.error();
    };

    QFile in(from);
    if (!in.open(QIODevice::ReadOnly))
        return readFailed(in.errorString());
    QSaveFile out(dst);
    if (!out.open(QIODevice::WriteOnly))
        return writeFailed(out.errorString());

    QByteArray buf;
    // Blocks of 1 MiB keep memory use the same for a file of any size.
    buf.resize(1 << 20);
    qint64 total = 0;
    for (;;) {
        const qint64 n = in.read(buf.data(), buf.size());
        if (n < 0) {
            out.cancelWriting();
            return readFailed(in.errorString());
        }
        if (n == 0)
            break;
        if (out.write(buf.constData(), n) != n) {
            // The reason is taken first because cancelWriting() puts its own error text in its
            // place.
            const QString reason = out.errorString();
            out.cancelWriting();
            return writeFailed(reason);
        }
        total += n;
    }
    // A source that shrank or grew during the copy would otherwise be installed as a mixed file.
    if (total != in.size()) {
        out.cancelWriting();
        return Error::of(ErrorCode::Unknown,
                         QStringLiteral("%1 changed while it was copied").arg(from));
    }
    if (const platform::Result<void> committed = platform::commitSaveFile(out); !committed)
        return writeFailed(platform::qText(committed.error()));
    return platform::Result<void>::success();
}
