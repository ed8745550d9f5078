#include "batch.h"

#include "platform/error_qt.h"

#include "app/pathutil.h"
#include "cli/console.h"
#include "cli/progress.h"
#include "cli/run.h"
#include "db/OcrProjectDb.h"
#include "export/ExportThread.h"
#include "export/export_formats.h"
#include "model/HandleImgUrlsThread.h"
#include "model/OcrImgModel.h"
#include "page_dewarp/page_dewarp.h"
#include "platform/file_lock.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cstring>

namespace cli {
namespace {

// Pages go to the model in groups of this many as the intake makes them.
constexpr int kIntakeGroup = 16;

int stopSignal(const Context &ctx)
{
    return ctx.stopSignal ? ctx.stopSignal() : 0;
}

bool isListMode(const QString &format)
{
    const exportformats::Format *f = exportformats::find(format);
    return f && f->mode == exportformats::Mode::List;
}

// The summary's line on recognised pages that Page Dewarp left as photographed, each with the
// reason; empty when there is none.
QString unflattenedSummary(OcrImgModel &model)
{
    QStringList pages;
    for (int r = 0; r < model.rowCount(); ++r) {
        const OcrImgItem *item = model.item(r);
        if (!item->isSuc() || !item->pageDewarp())
            continue;
        QString note = item->notFlattenedNote();
        if (note.startsWith(QLatin1String(page_dewarp::kNotFlattenedPrefix)))
            note.remove(0, int(std::strlen(page_dewarp::kNotFlattenedPrefix)));
        if (!note.isEmpty())
            pages << QStringLiteral("page %1 (%2): %3")
                         .arg(r + 1)
                         .arg(QUrl(item->src()).fileName(), note);
    }
    if (pages.isEmpty())
        return QString();
    return QStringLiteral("\nLeft unflattened %1 (Page Dewarp was on): %2")
        .arg(pages.size() == 1 ? QStringLiteral("1 page")
                               : QStringLiteral("%1 pages").arg(pages.size()),
             pages.join(QStringLiteral("; ")));
}

// Exports the model and names every written file. ExitOk, or when the export failed
// ExitSomeFailed when files it wrote are left (named like written files: a failed export
// removes what it wrote, and names what it could not remove) and ExitNothing when none are.
int exportModel(OcrImgModel &model, const QCommandLineParser &p, Context &ctx, RunReport &report)
{
    const QString format = p.value(QStringLiteral("format"));
    const QString outDir = p.value(QStringLiteral("out"));
    if (isListMode(format))
        model.refreshFields(false);
    ExportThread job;
    job.setPages(model.exportPages());
    job.setTypeInfo(format);
    job.setMergeAll(!p.isSet(QStringLiteral("per-source")));
    job.setMergePdf(!p.isSet(QStringLiteral("split-pdf")));
    job.setPdfA(p.isSet(QStringLiteral("pdfa")));
    job.setRecogniseTextPages(p.isSet(QStringLiteral("recognise-text-pages")));
    job.setSaveUrl(QUrl::fromLocalFile(QFileInfo(outDir).absoluteFilePath()).toString());
    job.start();
    job.wait();
    const QStringList written = job.writtenFiles();
    if (!report.summaryWanted)
        for (const QString &f : written)
            ctx.console.out(f);
    report.written = written;
    if (job.hasErr()) {
        ctx.console.error(QStringLiteral("export failed: ") + job.getLastErr());
        return written.isEmpty() ? ExitNothing : ExitSomeFailed;
    }
    ctx.console.line(job.resultText() + unflattenedSummary(model));
    return ExitOk;
}

// Stops the batch once a stop signal has come; true when it has.
bool stopIfSignalled(OcrImgModel &model, bool *told, Context &ctx)
{
    if (stopSignal(ctx) == 0)
        return false;
    if (!*told) {
        *told = true;
        ctx.console.error(
            QStringLiteral("stopping: pages not started are left, the pages recognised so far "
                           "are kept and exported (press Ctrl+C again to end at once)."));
        model.stopRuns();
    }
    return true;
}

} // namespace

void sayModelErrors(OcrImgModel &model, Console &console)
{
    QObject::connect(&model, &OcrImgModel::errorOccurred, &model,
                     [&console](const QString &message, int) { console.error(message); });
    QObject::connect(&model, &OcrImgModel::noticeOccurred, &model,
                     [&console](const QString &message) { console.error(message); });
}

QString localPath(const QString &urlText)
{
    const QString local = QUrl(urlText, QUrl::TolerantMode).toLocalFile();
    return local.isEmpty() ? urlText : local;
}

bool openElsewhere(const OcrImgModel &model, const QString &fn, const QString &path)
{
    return model.projectFileName() != fn &&
           platform::FileLock::isHeld(OcrProjectDb::lockPathOf(path));
}

std::optional<int> openProject(OcrImgModel &model, const QString &fn, Context &ctx,
                               RunReport &report)
{
    report.project = fn;
    const QString why = model.loadProject(fn);
    if (why.isEmpty())
        return std::nullopt;
    ctx.console.error(QStringLiteral("%1: %2").arg(fn, why));
    if (openElsewhere(model, fn, projectsRootDir().absoluteFilePath(fn)))
        return ExitBusy;
    // A damaged project is not added to: what can be read of it can still be exported.
    if (model.projectFileName() == fn)
        ctx.console.error(
            QStringLiteral("nothing was added; export what can be read with: lexiro-cli export %1")
                .arg(fn));
    return ExitNothing;
}

void intakeInOrder(OcrImgModel &model, Progress &progress, const QStringList &urls, bool dewarp,
                   bool tables, Context &ctx)
{
    HandleImgUrlsThread intake;
    intake.setImgmodel(&model);
    intake.setPageDewarp(dewarp);
    intake.setDetectTables(tables);
    QList<ImgUrlInputItem> group;
    bool started = false;
    const auto flush = [&] {
        const int first = model.rowCount();
        model.addItems(group);
        group.clear();
        if (!started && model.rowCount() > first) {
            progress.restartClock();
            started = true;
        }
        // Pages the intake refused are finished from the start.
        for (int r = first; r < model.rowCount(); ++r)
            progress.report(r);
        QCoreApplication::processEvents(); // pages finished meanwhile are reported
    };
    for (int i = 0; i < urls.size() && stopSignal(ctx) == 0; ++i) {
        // The pages of a PDF go on as they are rendered: the first at once, then in groups.
        intake.makeInputs({urls.at(i)}, [&](const QList<ImgUrlInputItem> &more) {
            group << more;
            if (!started || group.size() >= kIntakeGroup)
                flush();
        });
        if (i + 1 == urls.size() || group.size() >= kIntakeGroup)
            flush();
    }
    // Stopped while taking files in: what was taken in is kept (and left waiting).
    if (!group.isEmpty())
        model.addItems(group);
}

void summarisePages(const OcrImgModel &model, RunReport &report)
{
    report.pagesListed = true;
    report.failedPages.clear();
    report.warnings.clear();
    int recognised = 0, waiting = 0;
    for (int r = 0; r < model.rowCount(); ++r) {
        const OcrImgItem *item = model.item(r);
        PageNote page;
        page.page = r + 1;
        page.file = localPath(item->src());
        if (!item->orgSrc().isEmpty() && item->orgSrc() != item->src())
            page.source = localPath(item->orgSrc());
        if (item->isSuc()) {
            ++recognised;
            if (!item->warningText().isEmpty()) {
                page.text = item->warningText();
                report.warnings << page;
            }
        } else if (item->isWaiting()) {
            ++waiting;
        } else if (!item->isRunning()) {
            page.text = item->errStr();
            report.failedPages << page;
        }
    }
    report.total = model.rowCount();
    report.done = recognised;
    report.failed = report.failedPages.size();
    if (waiting > 0)
        report.stopped = waiting;
}

int finishRun(OcrImgModel &model, Progress &progress, const QCommandLineParser &p, Context &ctx,
              RunReport &report, int code)
{
    bool told = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] { stopIfSignalled(model, &told, ctx); });
    watch.start(100);
    model.waitForRuns(-1);
    watch.stop();
    const bool stopped = stopIfSignalled(model, &told, ctx);
    if (stopped) {
        // Runs being recognised end at their next step; their outcomes are dropped.
        model.pool()->waitForDone();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
    progress.finish();
    // Recognised pages with something to say (a picture cut short) are warnings.
    for (int r = 0; r < model.rowCount(); ++r) {
        const OcrImgItem *item = model.item(r);
        if (item->isSuc() && !item->warningText().isEmpty())
            ctx.console.error(QStringLiteral("warning: %1: %2")
                                  .arg(QUrl(item->src()).toLocalFile(), item->warningText()));
    }
    const int failed = model.totalErr();
    const int total = model.rowCount();
    report.project = model.projectFileName();
    summarisePages(model, report);
    report.written = QStringList();
    if (failed > 0)
        code = std::max<int>(code, ExitSomeFailed);
    if (stopped && model.totalFinished() == failed) {
        ctx.console.error(
            QStringLiteral("stopped before any page was recognised; nothing was exported."));
    } else if (total == 0 || failed == total) {
        ctx.console.error(QStringLiteral("no page could be recognised."));
        code = ExitNothing;
    } else if (const int exported = exportModel(model, p, ctx, report); exported != ExitOk) {
        code = exported == ExitNothing ? int(ExitNothing) : std::max<int>(code, exported);
    }
    model.closeProject();
    if (model.errorCount() > 0 && code == ExitOk)
        code = ExitSomeFailed;
    if (stopped) {
        report.interrupted = true;
        code = 128 + stopSignal(ctx);
    }
    return code;
}

} // namespace cli
