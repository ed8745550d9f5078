// lexiro-cli export PROJECT: exports a stored project again. Pages that were still being
// recognised when the project was last saved are recognised first.

#include "cli/arguments.h"
#include "cli/batch.h"
#include "cli/commands.h"
#include "cli/progress.h"
#include "cli/run.h"
#include "db/OcrProjectDb.h"
#include "model/OcrImgModel.h"
#include "platform/alloc_tuning.h"
#include "platform/error_qt.h"

#include <QCommandLineParser>
#include <QFileInfo>
#include <QThreadPool>

namespace cli {

// The options, the project's name and the output folder are checked before the model is created,
// so a refused run never loads the project.
RunReport exportProject(const QStringList &args, Context &ctx)
{
    RunReport report;
    report.command = QStringLiteral("export");
    auto end = [&report](int code) {
        report.exitStatus = code;
        return report;
    };
    QCommandLineParser p;
    if (const std::optional<int> code = parseArgs(p, report.command, args, ctx))
        return end(*code);
    if (!setUpSummary(p, report))
        return end(usage(p, QStringLiteral("--summary takes: json"), ctx));
    const QStringList pos = p.positionalArguments();
    // The sub-command counts as the first positional argument, so a size of two means exactly one
    // project.
    if (pos.size() != 2)
        return end(usage(p, QStringLiteral("name one project"), ctx));
    if (const platform::Result<void> options = checkExportOptions(p); !options)
        return end(usage(p, platform::qText(options.error()), ctx));
    const int jobs = jobsFor(p);
    if (jobs == 0)
        return end(usage(
            p, QStringLiteral("--jobs needs a whole number from 1 to %1").arg(kMaxJobs), ctx));
    if (!setUpWait(p))
        return end(
            usage(p, QStringLiteral("--wait needs a number of seconds from 0 to 86400"), ctx));
    // A stored project, by its name or file name.
    const QString path = pos.at(1).contains(QLatin1Char('/'))
                             ? QString()
                             : OcrProjectDb::findProject(pos.at(1)).valueOr(QString());
    // A name with a slash is never looked up and ends here like one that was not found: export
    // takes stored projects only, whereas merge hands paths to findProject() too.
    if (path.isEmpty())
        return end(usage(
            p, QStringLiteral("no stored project '%1' (see lexiro-cli projects)").arg(pos.at(1)),
            ctx));
    const QString fn = QFileInfo(path).fileName();
    report.project = fn;

    if (!prepareOutFolder(p, ctx))
        return end(ExitNothing);
    platform::tuneAllocatorForPages(jobs);
    OcrImgModel model;
    sayModelErrors(model, ctx.console);
    // Set before loading, so that the limit already holds for whatever the loaded project puts
    // into the pool.
    model.pool()->setMaxThreadCount(jobs);
    // A load error does not end the run at once. A project open elsewhere gives ExitBusy, and one
    // without a readable page ExitNothing; if 9 pages could be read from a damaged file, those 9
    // are exported and finishRun() is given ExitSomeFailed instead of ExitOk.
    const QString loadErr = model.loadProject(fn);
    if (!loadErr.isEmpty()) {
        ctx.console.error(QStringLiteral("%1: %2").arg(fn, loadErr));
        if (openElsewhere(model, fn, path))
            return end(ExitBusy);
        // A damaged project: what could be read is exported, and the run still fails.
        if (model.rowCount() == 0)
            return end(ExitNothing);
    }
    Progress progress(model, ctx.console);
    progress.skipFinished();
    return end(
        finishRun(model, progress, p, ctx, report, loadErr.isEmpty() ? ExitOk : ExitSomeFailed));
}

} // namespace cli
