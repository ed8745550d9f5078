// lexiro-cli merge --into NAME PROJECT...: one project made of several, pages in the order
// given.

#include "cli/arguments.h"

#include "cli/commands.h"
#include "cli/run.h"
#include "db/OcrProjectDb.h"
#include "db/project_merge.h"
#include "platform/error_qt.h"

#include <QCommandLineParser>

namespace cli {

RunReport merge(const QStringList &args, Context &ctx)
{
    RunReport report;
    report.command = QStringLiteral("merge");
    auto end = [&report](int code) {
        report.exitStatus = code;
        return report;
    };
    QCommandLineParser p;
    if (const std::optional<int> code = parseArgs(p, report.command, args, ctx))
        return end(*code);
    if (!setUpSummary(p, report))
        return end(usage(p, QStringLiteral("--summary takes: json"), ctx));
    if (!p.isSet(QStringLiteral("into")))
        return end(usage(p, QStringLiteral("name the new project with --into NAME"), ctx));
    if (!setUpWait(p))
        return end(
            usage(p, QStringLiteral("--wait needs a number of seconds from 0 to 86400"), ctx));
    const platform::Result<QString> named =
        OcrProjectDb::namedProjectFile(p.value(QStringLiteral("into")));
    if (!named)
        return end(usage(p, platform::qText(named.error()), ctx));
    const QString into = named.value();
    const QStringList given = p.positionalArguments().mid(1);
    if (given.isEmpty())
        return end(usage(p, QStringLiteral("name the projects to merge"), ctx));
    QStringList paths;
    // All sources are resolved before mergeProjects() is called, so one unknown name ends the run
    // as a usage error with nothing merged. Arguments are passed on with any slash, since a source
    // may be a project file copied from elsewhere.
    for (const QString &g : given) {
        const platform::Result<QString> path = OcrProjectDb::findProject(g);
        if (!path)
            return end(usage(p, platform::qText(path.error()), ctx));
        paths << path.value();
    }
    // Set before the merge, so that the report of a failed run names the target too.
    report.project = into;
    const platform::Result<ProjectMerge> merged = mergeProjects(into, paths);
    if (!merged) {
        ctx.console.error(platform::qText(merged.error()));
        // Only a busy project has its own status, which tells a script that a later try may work;
        // other errors give ExitNothing.
        return end(merged.error().code == platform::ErrorCode::ProjectBusy ? ExitBusy
                                                                           : ExitNothing);
    }
    const ProjectMerge &r = merged.value();
    // Notes go through error() so that they are remembered for the summary; they do not change the
    // exit status.
    for (const QString &note : r.notes)
        ctx.console.error(QStringLiteral("note: ") + note);
    // Without duplicates the last part is empty and the line ends after the page count; with 2 it
    // adds ", 2 found twice and taken once".
    ctx.console.line(
        QStringLiteral("Merged %1 project(s) into %2: %3 page(s)%4.")
            .arg(paths.size())
            .arg(into)
            .arg(r.pages)
            .arg(r.duplicates > 0
                     ? QStringLiteral(", %1 found twice and taken once").arg(r.duplicates)
                     : QString()));
    report.total = r.pages;
    report.duplicates = r.duplicates;
    report.sources = paths;
    // With --summary, standard output is kept for the JSON object, so the project's name is
    // printed only without it.
    if (!report.summaryWanted)
        ctx.console.out(into);
    return end(ExitOk);
}

} // namespace cli
