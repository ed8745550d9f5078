#include "tdataqrc.h"

#include "folder_check.h"

#include "regular_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

namespace platform {
namespace {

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
    static const QRegularExpression rx(QStringLiteral("^:/([A-Za-z0-9_]+\\.traineddata)$"));
    const QRegularExpressionMatch m = rx.match(src);
    if (!m.hasMatch())
        return QString();
    const QString name = m.captured(1);
    for (const QString &dir : searchFolders()) {
        const QFileInfo fi(dir + QLatin1Char('/') + name);
        if (fi.isFile() && fi.isReadable() && fi.size() > 0)
            return fi.absoluteFilePath();
    }
    return QString();
}

} // namespace platform

bool tdataqrc_copy(const QString &src, const QString &dst, QString *why)
{
    auto failed = [why](const QString &text) {
        if (why)
            *why = text;
        return false;
    };
    const QString from = platform::tdataSourcePath(src);
    if (from.isEmpty() || dst.isEmpty())
        return failed(QStringLiteral("the system's language data %1 was not found (is the package "
                                     "tesseract-ocr-%2 installed?)")
                          .arg(src.mid(2), QFileInfo(src.mid(2)).baseName()));

    // The toolkit often reports a write that found no space as "Unknown error": a full disk
    // is told as such, in its place.
    auto writeFailed = [&failed, &dst](const QString &reason) {
        const QString full = platform::diskFullProblem(QFileInfo(dst).absolutePath());
        return failed(full.isEmpty() ? reason : full);
    };

    QFile in(from);
    if (!in.open(QIODevice::ReadOnly))
        return failed(QStringLiteral("%1: %2").arg(from, in.errorString()));
    QSaveFile out(dst);
    if (!out.open(QIODevice::WriteOnly))
        return writeFailed(out.errorString());

    QByteArray buf;
    buf.resize(1 << 20);
    qint64 total = 0;
    for (;;) {
        const qint64 n = in.read(buf.data(), buf.size());
        if (n < 0) {
            out.cancelWriting();
            return failed(QStringLiteral("%1: %2").arg(from, in.errorString()));
        }
        if (n == 0)
            break;
        if (out.write(buf.constData(), n) != n) {
            const QString reason = out.errorString();
            out.cancelWriting();
            return writeFailed(reason);
        }
        total += n;
    }
    if (total != in.size()) {
        out.cancelWriting();
        return failed(QStringLiteral("%1 changed while it was copied").arg(from));
    }
    QString reason;
    if (!platform::commitSaveFile(out, &reason))
        return writeFailed(reason);
    return true;
}
