/*
 * Keeps one fixed extension list, built on first use, and derives both the file-name test and the
 * dialog patterns from it.
 */
#include "picture_types.h"

#include <QFileInfo>

namespace picturetypes {

const QStringList &extensions()
{
    static const QStringList list{
        QStringLiteral("jpg"),  QStringLiteral("jpeg"), QStringLiteral("jpe"),
        QStringLiteral("jfif"), QStringLiteral("jif"),  QStringLiteral("jfi"),
        QStringLiteral("png"),  QStringLiteral("bmp"),  QStringLiteral("tif"),
        QStringLiteral("tiff"), QStringLiteral("pdf")};
    return list;
}

bool isAccepted(const QString &fileName)
{
    // A name without a dot has an empty suffix, which the list lacks, so it is refused.
    return extensions().contains(QFileInfo(fileName).suffix().toLower());
}

QString globs()
{
    QStringList out;
    for (const QString &e : extensions())
        out << QStringLiteral("*.") + e;
    return out.join(QLatin1Char(' '));
}

} // namespace picturetypes
