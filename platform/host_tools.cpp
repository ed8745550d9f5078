/*
 * Runs external programs through QProcess and unpacks zip archives by handing them to whichever
 * unpacking tool is on the PATH. extractZipArchive asks findTool for each candidate in turn and
 * gives the first one found to runTool, so its result is that tool's exit code or -1.
 */
#include "host_tools.h"

#include <QProcess>
#include <QStandardPaths>

namespace platform {

int runTool(const QString &program, const QStringList &args, int timeoutMs)
{
    QProcess proc;
    proc.setProgram(program);
    proc.setArguments(args);
    proc.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    proc.setStandardOutputFile(QProcess::nullDevice());
    proc.start();
    if (!proc.waitForStarted(10000))
        return -1;
    if (!proc.waitForFinished(timeoutMs)) {
        proc.kill();
        // The killed child still has to be collected before proc goes out of scope.
        proc.waitForFinished(5000);
        return -1;
    }
    // After a crash exitCode() means nothing, so -1 is given instead.
    if (proc.exitStatus() != QProcess::NormalExit)
        return -1;
    return proc.exitCode();
}

QString findTool(const QString &name)
{
    return QStandardPaths::findExecutable(name);
}

int extractZipArchive(const QString &archive, const QString &destDir)
{
    const QString ditto = findTool(QStringLiteral("ditto"));
    if (!ditto.isEmpty())
        return runTool(ditto, {QStringLiteral("-x"), QStringLiteral("-k"), archive, destDir});
    const QString unzip = findTool(QStringLiteral("unzip"));
    if (!unzip.isEmpty())
        return runTool(unzip, {QStringLiteral("-o"), QStringLiteral("-q"), archive,
                               QStringLiteral("-d"), destDir});
    return -1;
}

} // namespace platform
