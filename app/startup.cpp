/*
 * Puts bundled resources on disk: language data file by file, and a QML tree from an archive. The
 * first function gathers failures as text and goes on to the next file. The second, once it finds
 * the archive, returns the import path without checking its tools' results.
 */
#include "startup.h"

#include "pathutil.h"
#include "platform/error_qt.h"
#include "platform/host_tools.h"
#include "platform/tdataqrc.h"

#include <QFileInfo>
#include <QStringList>

namespace startup {

QStringList installRequiredLangData(const QDir &tdata)
{
    QStringList problems;
    for (const char *name : {"eng.traineddata", "osd.traineddata"}) {
        const QString dst = tdata.absoluteFilePath(QLatin1String(name));
        // exists() follows links and is false for a dangling one; isSymLink() keeps such a link in
        // place too.
        if (QFileInfo::exists(dst) || QFileInfo(dst).isSymLink())
            continue;
        const platform::Result<void> copied =
            tdataqrc_copy(QStringLiteral(":/") + QLatin1String(name), dst);
        if (!copied) {
            QString why = platform::qText(copied.error());
            // The template below ends in a full stop, so "device." is cut to "device" first.
            while (why.endsWith(QLatin1Char('.')))
                why.chop(1);
            problems << QStringLiteral("%1 cannot be installed in %2: %3.")
                            .arg(QLatin1String(name),
                                 QDir::toNativeSeparators(tdata.absolutePath()), why);
        }
    }
    return problems;
}

QString prepareQmlImportTree(const QString &exeDir)
{
    // Joined, not cleaned: the bundle layout is relative to the executable's own folder.
    const QString archive = exeDir + QStringLiteral("/../Resources/_qml_zip");
    if (!QFileInfo::exists(archive))
        return QString();

    const QString unpackDir = pathutil::appDataPath() + QStringLiteral("/.qml");
    const QString pluginLink = unpackDir + QStringLiteral("/Plugins");
    QDir().mkpath(unpackDir);
    platform::extractZipArchive(archive, unpackDir);
    // With the old link still there, ln -s would fail or, if it leads to a folder, create the new
    // link inside that folder.
    platform::runTool(QStringLiteral("rm"), {QStringLiteral("-f"), pluginLink});
    platform::runTool(QStringLiteral("ln"),
                      {QStringLiteral("-s"), exeDir + QStringLiteral("/../Plugins"), pluginLink});
    return unpackDir + QStringLiteral("/Resources/qml");
}

} // namespace startup
