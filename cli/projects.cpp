// lexiro-cli projects: the stored projects, newest first.

#include "app/pathutil.h"
#include "cli/arguments.h"
#include "cli/commands.h"
#include "cli/run.h"
#include "db/OcrProjectDb.h"

#include <QCommandLineParser>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace cli {

// Prints a table of the stored projects on the console's output, a heading row and then one row
// per project. A status from parseArgs() ends the command before the projects are looked at.
RunReport projects(const QStringList &args, Context &ctx)
{
    RunReport report;
    report.command = QStringLiteral("projects");
    QCommandLineParser p;
    if (const std::optional<int> code = parseArgs(p, report.command, args, ctx)) {
        report.exitStatus = *code;
        return report;
    }
    // A projects folder that may not be read would look empty.
    const QString root = projectsRootDir().absolutePath();
    // A folder that doesn't exist passes, since there is nothing to protect from misreading.
    // Listing a folder's names needs read permission and reaching the files in it needs search
    // permission, so both are asked for.
    if (QFileInfo::exists(root) &&
        ::access(QFile::encodeName(root).constData(), R_OK | X_OK) != 0) {
        ctx.console.error(QStringLiteral("the projects folder %1 cannot be read (%2)")
                              .arg(root, QString::fromLocal8Bit(std::strerror(errno))));
        report.exitStatus = ExitNothing;
        return report;
    }
    const QList<OcrProjectInfo> infos = OcrProjectDb::projectInfos();
    auto row = [](const QString &project, const QString &created, const QString &modified,
                  const QString &pages) {
        // A negative width pads on the right. Longer text isn't cut but pushes the later columns
        // along.
        return QStringLiteral("%1  %2  %3  %4")
            .arg(project, -42)
            .arg(created, -20)
            .arg(modified, -20)
            .arg(pages);
    };
    ctx.console.out(row(QStringLiteral("project"), QStringLiteral("created"),
                        QStringLiteral("modified"), QStringLiteral("pages")));
    // The page count is the number of lines in `detail`: two line breaks mean three pages. Empty
    // text has to be tested for, as it would otherwise count as one page.
    for (const OcrProjectInfo &i : infos)
        ctx.console.out(row(
            i.fn, i.created, i.modified,
            QString::number(i.detail.isEmpty() ? 0 : int(i.detail.count(QLatin1Char('\n'))) + 1)));
    return report;
}

} // namespace cli
