// lexiro-cli convert FILE...: recognises images and PDFs into a project and exports the text.

#include "cli/arguments.h"
#include "cli/batch.h"
#include "cli/commands.h"
#include "cli/inputs.h"
#include "cli/progress.h"
#include "cli/run.h"
#include "db/OcrLangDb.h"
#include "db/OcrProjectDb.h"
#include "model/HandleImgUrlsThread.h"
#include "model/OcrImgModel.h"
#include "model/OcrItemRun.h"
#include "platform/alloc_tuning.h"
#include "platform/error_qt.h"
#include "platform/folder_check.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <QThreadPool>
#include <QUrl>

namespace cli {
namespace {

// Why language `code` cannot be used, as the message to say (with the remedy), or empty; a
// usage error (a language not installed) is marked in `usageError`. A damaged file is set aside
// (as recognition would do at first use), so that it counts as not installed and install-lang
// puts it right.
QString langProblem(const QString &code, const Context &ctx, bool *usageError)
{
    // The order of the checks picks the most useful message: a data folder that cannot be written
    // first, since installing would fail there too, then a start-up failure for this very file,
    // then a language that is just missing. Only the last sets `usageError`; the other messages
    // make the caller end with ExitNothing.
    OcrLangDb db;
    *usageError = false;
    const QString dir = OcrLangDb::tdataDir().absolutePath();
    if (!db.isLangExists(code)) {
        if (const platform::Result<void> writable = platform::checkFolderWritable(dir); !writable)
            return QStringLiteral("language '%1' is not installed, and cannot be: %2 %3")
                .arg(code, platform::qText(writable.error()), QLatin1String(kFolderRemedy));
        // Data that start-up could not install (a full disk) is not a usage error.
        const QString file = code + QStringLiteral(".traineddata");
        // For `eng` a problem must start with "eng.traineddata "; the blank after the file name
        // keeps a longer name from matching.
        for (const QString &problem : ctx.installProblems)
            if (problem.startsWith(file + QLatin1Char(' ')))
                return QStringLiteral("language '%1' is not installed: %2").arg(code, problem);
        *usageError = true;
        return QStringLiteral("language '%1' is not installed (lexiro-cli install-lang %1)")
            .arg(code);
    }
    // Reached only for an installed language. `usageError` stays false, so damaged data ends the
    // run with ExitNothing although the message names install-lang as well.
    const platform::Error problem = OcrItemRun::checkLanguagesBeforeUse(dir, code, false).problem;
    if (problem.failed())
        return QStringLiteral("%1 (lexiro-cli install-lang %2)")
            .arg(platform::qText(problem), code);
    return QString();
}

} // namespace

// Goes from cheap checks to costly work: options, project name, input files, the project itself,
// languages, output folder. Each has its own early return, so a run refused by one of them ends
// before a page is taken in. A retry shares only the option checks and then leaves through
// retryFailed().
RunReport convert(const QStringList &args, Context &ctx)
{
    RunReport report;
    report.command = QStringLiteral("convert");
    // Captures the report by reference and returns a copy, so whatever was written to it before
    // the call is in the result, whichever exit is taken.
    auto end = [&report](int code) {
        report.exitStatus = code;
        return report;
    };
    QCommandLineParser p;
    if (const std::optional<int> code = parseArgs(p, report.command, args, ctx))
        return end(*code);
    if (!setUpSummary(p, report))
        return end(usage(p, QStringLiteral("--summary takes: json"), ctx));
    // The first positional argument is the sub-command itself: `convert a.png b.pdf` leaves a.png
    // and b.pdf.
    const QStringList given = p.positionalArguments().mid(1);
    const bool fromList = p.isSet(QStringLiteral("from-list"));
    const bool retry = p.isSet(QStringLiteral("retry-failed"));
    if (p.isSet(QStringLiteral("null")) && !fromList)
        return end(usage(p, QStringLiteral("--null goes with --from-list"), ctx));
    // Exactly one source of pages has to be named: a retry, a list or file arguments. The retry
    // branch refuses the other two and --project; the later branches refuse a list together with
    // files, and neither of them.
    if (retry) {
        if (!given.isEmpty() || fromList || p.isSet(QStringLiteral("project")))
            return end(usage(
                p,
                QStringLiteral("--retry-failed runs the failed pages of its project again; it "
                               "takes no files, --from-list or --project"),
                ctx));
        // isSet() is true only for an option present on the command line, so the default of 3 for
        // --field-spacing does not trip this check.
        for (const char *o :
             {"lang", "dewarp", "tables", "no-rotate", "field-spacing", "recursive"})
            if (p.isSet(QLatin1String(o)))
                return end(
                    usage(p,
                          QStringLiteral(
                              "--retry-failed runs every page with the settings it was converted "
                              "with; --%1 cannot be given with it")
                              .arg(QLatin1String(o)),
                          ctx));
    } else if (fromList && !given.isEmpty()) {
        return end(usage(
            p, QStringLiteral("give the files either as arguments or with --from-list, not both"),
            ctx));
    } else if (!fromList && given.isEmpty()) {
        return end(usage(p, QStringLiteral("no input files"), ctx));
    }
    if (const platform::Result<void> options = checkExportOptions(p); !options)
        return end(usage(p, platform::qText(options.error()), ctx));
    bool ok = false;
    // Without the option, value() yields the default "3" from the option table. Text that is no
    // whole number leaves `ok` false; 0 is allowed, -1 is not.
    const int spacing = p.value(QStringLiteral("field-spacing")).toInt(&ok);
    if (!ok || spacing < 0)
        return end(usage(p, QStringLiteral("--field-spacing needs a number of 0 or more"), ctx));
    const int jobs = jobsFor(p);
    if (jobs == 0)
        return end(usage(
            p, QStringLiteral("--jobs needs a whole number from 1 to %1").arg(kMaxJobs), ctx));
    if (!setUpWait(p))
        return end(
            usage(p, QStringLiteral("--wait needs a number of seconds from 0 to 86400"), ctx));
    if (retry)
        return retryFailed(p, jobs, ctx, report);
    QString projectFn;
    if (p.isSet(QStringLiteral("project"))) {
        const platform::Result<QString> named =
            OcrProjectDb::namedProjectFile(p.value(QStringLiteral("project")));
        if (!named)
            return end(usage(p, platform::qText(named.error()), ctx));
        projectFn = named.value();
    }

    QStringList entries = given;
    if (fromList) {
        const platform::Result<QStringList> listed = readList(
            p.value(QStringLiteral("from-list")), p.isSet(QStringLiteral("null")), ctx.console);
        if (!listed) {
            ctx.console.error(platform::qText(listed.error()));
            return end(ExitNothing);
        }
        entries = listed.value();
    }
    const QStringList files =
        expandInputs(entries, p.isSet(QStringLiteral("recursive")), ctx.console);
    // A list without entries gets its own message. Folders that gave no files were already
    // reported by expandInputs().
    if (files.isEmpty()) {
        ctx.console.error(fromList && entries.isEmpty()
                              ? QStringLiteral("the list %1 names no files; nothing to convert.")
                                    .arg(p.value(QStringLiteral("from-list")))
                              : QStringLiteral("nothing to convert."));
        return end(ExitNothing);
    }

    OcrImgModel model;
    sayModelErrors(model, ctx.console);
    if (!projectFn.isEmpty())
        if (const std::optional<int> code = openProject(model, projectFn, ctx, report))
            return end(*code);
    // Applied after the project is opened, so the languages given here have the last word. With
    // `deu+eng+fra`, deu becomes the main language and eng and fra the others; empty parts are
    // dropped, so `deu++eng` equals `deu+eng` and a lone `+` is a usage error.
    if (p.isSet(QStringLiteral("lang"))) {
        const QStringList codes =
            p.value(QStringLiteral("lang")).split(QLatin1Char('+'), Qt::SkipEmptyParts);
        if (codes.isEmpty())
            return end(usage(p, QStringLiteral("--lang needs at least one language code"), ctx));
        model.setMainlang(codes.first());
        QVariantList others;
        for (const QString &c : codes.mid(1))
            others << c;
        // Set even when the list is empty: `--lang deu` has to clear other languages the model
        // held before.
        model.setOtherlangs(others);
    }
    // Read back from the model rather than from the option, so that the languages it holds without
    // --lang are checked as well.
    QStringList langs{model.mainlang()};
    for (const QVariant &v : model.otherlangs())
        langs << v.toString();
    for (const QString &code : langs) {
        bool usageError = false;
        const QString problem = langProblem(code, ctx, &usageError);
        if (usageError)
            return end(usage(p, problem, ctx));
        if (!problem.isEmpty()) {
            ctx.console.error(problem);
            return end(ExitNothing);
        }
    }
    if (!prepareOutFolder(p, ctx))
        return end(ExitNothing);
    // A project added to keeps its list-mode spacing unless one is given.
    if (projectFn.isEmpty() || p.isSet(QStringLiteral("field-spacing")))
        model.setFieldCspan(spacing);
    platform::tuneAllocatorForPages(jobs);
    // Has to be in place before the intake begins, because pages are recognised while later ones
    // are still coming in.
    model.pool()->setMaxThreadCount(jobs);
    model.setRotateUpright(!p.isSet(QStringLiteral("no-rotate")));
    // Without the orientation data the pages are read as they lie: said once, with the cause.
    if (model.rotateUpright())
        for (const QString &problem : ctx.installProblems)
            if (problem.startsWith(QStringLiteral("osd.traineddata ")))
                ctx.console.error(
                    QStringLiteral(
                        "pages lying sideways or upside down will not be turned upright: ") +
                    problem);

    QStringList urls;
    for (const QString &f : files)
        urls << QUrl::fromLocalFile(QFileInfo(f).absoluteFilePath()).toString();
    Progress progress(model, ctx.console);
    progress.skipFinished(); // the pages a named project holds already
    // Rows from `before` on are the new pages: a project that held 40 and ends with 43 rows gives
    // added = 3, in rows 40 to 42.
    const int before = model.rowCount();
    if (fromList) {
        intakeInOrder(model, progress, urls, p.isSet(QStringLiteral("dewarp")),
                      p.isSet(QStringLiteral("tables")), ctx);
    } else {
        // The intake runs in its own thread and hands pages over through queued calls, which
        // arrive only while this thread processes events. Hence the wait in steps of 20 ms; one
        // long wait() would hold the pages back until the intake had ended.
        HandleImgUrlsThread intake;
        intake.setImgmodel(&model);
        intake.setVfileurls(urls);
        intake.setPageDewarp(p.isSet(QStringLiteral("dewarp")));
        intake.setDetectTables(p.isSet(QStringLiteral("tables")));
        intake.start();
        // Pages reach the model as they are rendered, and their recognition starts meanwhile.
        while (!intake.wait(20))
            QCoreApplication::processEvents();
        // Calls queued after the loop's last round are still pending when wait() succeeds; without
        // this round the row counts below could be too small.
        QCoreApplication::processEvents(); // the last queued addItems
        if (model.rowCount() > before)
            progress.restartClock();
        // Pages the intake already refused are finished from the start.
        for (int r = before; r < model.rowCount(); ++r)
            progress.report(r);
    }
    const int added = model.rowCount() - before;
    if (!projectFn.isEmpty() && before > 0)
        ctx.console.line(QStringLiteral("%1 held %2 page(s); %3 new page(s) added (pages it held "
                                        "already are not converted again).")
                             .arg(projectFn)
                             .arg(before)
                             .arg(added));
    report.added = added;
    // finishRun() is evaluated before the body of end(), so what it writes to the report is in the
    // returned copy.
    return end(finishRun(model, progress, p, ctx, report));
}

} // namespace cli
