#include "tdataqrc.h"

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
         << QStringLiteral("/usr/share/tessdata")
         << QStringLiteral("/usr/local/share/tessdata");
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

bool tdataqrc_copy(const QString &src, const QString &dst)
{
    const QString from = platform::tdataSourcePath(src);
    if (from.isEmpty() || dst.isEmpty())
        return false;

    QFile in(from);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    QSaveFile out(dst);
    if (!out.open(QIODevice::WriteOnly))
        return false;

    QByteArray buf;
    buf.resize(1 << 20);
    qint64 total = 0;
    for (;;) {
        const qint64 n = in.read(buf.data(), buf.size());
        if (n < 0) {
            out.cancelWriting();
            return false;
        }
        if (n == 0)
            break;
        if (out.write(buf.constData(), n) != n) {
            out.cancelWriting();
            return false;
        }
        total += n;
    }
    if (total != in.size()) {
        out.cancelWriting();
        return false;
    }
    return out.commit();
}
