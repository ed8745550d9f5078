// lexiro-cli convert --retry-failed PROJECT: recognises the failed pages of a stored project
// again, each with the settings it was converted with, then exports the whole project.

#include "app/pathutil.h"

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

#include <algorithm>

namespace cli {
namespace {

// A failed row that stands for a whole PDF or TIFF the intake could not split into pages.
bool isUnsplitFile(const OcrImgItem *item)
{
    if (item->src() != item->orgSrc())
        return false;
    const QString path = localPath(item->src());
    return path.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive) ||
           path.endsWith(QLatin1String(".tif"), Qt::CaseInsensitive) ||
           path.endsWith(QLatin1String(".tiff"), Qt::CaseInsensitive);
}

} // namespace

RunReport retryFailed(const QCommandLineParser &p, int jobs, Context &ctx, RunReport report)
{
    auto end = [&report](int code) {
        report.exitStatus = code;
        return report;
    };
    const QString given = p.value(QStringLiteral("retry-failed"));
    if (given.contains(QLatin1Char('/')))
        return end(usage(p,
                         QStringLiteral("--retry-failed takes a stored project as 'lexiro-cli "
                                        "projects' lists it; copy a project file from elsewhere "
                                        "into %1 first")
                             .arg(projectsRootDir().absolutePath()),
                         ctx));
    const platform::Result<QString> found = OcrProjectDb::findProject(given);
    if (!found)
        return end(usage(p, platform::qText(found.error()), ctx));
    const QString fn = QFileInfo(found.value()).fileName();
    if (!prepareOutFolder(p, ctx))
        return end(ExitNothing);
    platform::tuneAllocatorForPages(jobs);
    OcrImgModel model;
    sayModelErrors(model, ctx.console);
    model.pool()->setMaxThreadCount(jobs);
    if (const std::optional<int> code = openProject(model, fn, ctx, report))
        return end(*code);
    Progress progress(model, ctx.console);
    progress.skipFinished();

    // Pages run again in place; a PDF or TIFF that was never split is taken in again, and its
    // pages come at the end of the project.
    QList<OcrImgItem *> again;
    struct Unsplit
    {
        QString url;
        bool dewarp;
        bool tables;
    };
    QList<Unsplit> files;
    for (int r = model.rowCount() - 1; r >= 0; --r) {
        OcrImgItem *item = model.item(r);
        if (item->isRunning() || item->isSuc())
            continue;
        if (!isUnsplitFile(item)) {
            again.prepend(item);
            continue;
        }
        if (std::none_of(files.begin(), files.end(),
                         [item](const Unsplit &u) { return u.url == item->src(); }))
            files.prepend({item->src(), item->pageDewarp(), item->detectTables()});
        if (!model.remove(r))
            return end(ExitNothing); // said by the model
    }
    if (again.isEmpty() && files.isEmpty()) {
        ctx.console.line(
            QStringLiteral("Every page of %1 has been recognised; nothing to retry.").arg(fn));
        report.project = fn;
        summarisePages(model, report);
        report.written = QStringList();
        model.closeProject();
        return end(ExitOk);
    }
    ctx.console.line(QStringLiteral("Recognising %1 failed page(s) of %2 again.")
                         .arg(again.size() + files.size())
                         .arg(fn));
    for (const Unsplit &f : files)
        ctx.console.line(QStringLiteral("%1 was not split into pages before; its pages are added "
                                        "at the end of the project.")
                             .arg(localPath(f.url)));
    progress.restartClock();
    for (OcrImgItem *item : again) {
        progress.expect(item);
        model.startItem(item);
    }
    model.updateTotal();
    for (const Unsplit &f : files)
        intakeInOrder(model, progress, {f.url}, f.dewarp, f.tables, ctx);
    report.retried = again.size() + files.size();
    return end(finishRun(model, progress, p, ctx, report));
}

} // namespace cli
