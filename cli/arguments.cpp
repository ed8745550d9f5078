/*
 * Turns a command's argument list into checked settings, or into an exit status when the command
 * ends there. parseArgs has to run first, since the other functions read from the parser it fills.
 * The option checks hand back a bad value as false, 0 or a failed Result and print nothing;
 * prepareOutFolder says its own error. Good values of --wait and --summary are stored at once, in
 * OcrProjectDb and the report.
 */
#include "arguments.h"

#include "cli/options.h"
#include "cli/run.h"
#include "db/OcrProjectDb.h"
#include "export/export_formats.h"
#include "platform/error_qt.h"
#include "platform/folder_check.h"
#include "platform/job_memory.h"
#include "platform/sysinfo.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QThread>

#include <algorithm>

namespace cli {

const char kFolderRemedy[] = "Make that folder writable, or set HOME to a folder you can write to.";

int usage(const QCommandLineParser &p, const QString &problem, Context &ctx)
{
    ctx.console.error(problem);
    // The first positional argument is the command's own name; value(0) gives empty text when
    // there is none.
    ctx.console.line(
        QStringLiteral("Try: lexiro-cli %1 --help").arg(p.positionalArguments().value(0)));
    return ExitUsage;
}

std::optional<int> parseArgs(QCommandLineParser &p, const QString &command, const QStringList &args,
                             Context &ctx)
{
    // findCommand's result is dereferenced untested, so `command` must be a name it knows.
    setUpParser(p, *findCommand(command));
    if (!p.parse(args))
        return usage(p, p.errorText(), ctx);
    // Tested after the parse, so an unknown option next to --help is still a usage error.
    if (p.isSet(QStringLiteral("help"))) {
        ctx.console.outText(p.helpText());
        return ExitOk;
    }
    return std::nullopt;
}

bool setUpSummary(const QCommandLineParser &p, RunReport &report)
{
    if (!p.isSet(QStringLiteral("summary")))
        return true;
    if (p.value(QStringLiteral("summary")) != QLatin1String("json"))
        return false;
    report.summaryWanted = true;
    return true;
}

platform::Result<void> checkExportOptions(const QCommandLineParser &p)
{
    using R = platform::Result<void>;
    const QString format = p.value(QStringLiteral("format"));
    const exportformats::Format *f = exportformats::find(format);
    if (!f)
        return R::fail(platform::ErrorCode::BadArgument,
                       QStringLiteral("unknown format '%1' (use %2)")
                           .arg(format, exportformats::keys().join(QStringLiteral(", "))));
    if (p.isSet(QStringLiteral("split-pdf")) && !p.isSet(QStringLiteral("per-source")))
        return R::fail(platform::ErrorCode::BadArgument,
                       QStringLiteral("--split-pdf needs --per-source"));
    for (const char *pdfOnly : {"pdfa", "recognise-text-pages"})
        if (p.isSet(QLatin1String(pdfOnly)) && QString::fromLatin1(f->key) != QLatin1String("pdf"))
            return R::fail(platform::ErrorCode::BadArgument,
                           QStringLiteral("--%1 needs --format pdf").arg(QLatin1String(pdfOnly)));
    return R::success();
}

int jobsFor(const QCommandLineParser &p)
{
    if (p.isSet(QStringLiteral("jobs"))) {
        bool ok = false;
        const int n = p.value(QStringLiteral("jobs")).trimmed().toInt(&ok);
        // Text that is no number, 0 and 257 all end as 0, which callers must refuse rather than
        // use as a count.
        return ok && n >= 1 && n <= kMaxJobs ? n : 0;
    }
    return platform::defaultRecognitionWorkers(false);
}

bool setUpWait(const QCommandLineParser &p)
{
    bool ok = false;
    const int seconds = p.value(QStringLiteral("wait")).trimmed().toInt(&ok);
    // The limit of one day keeps the product below in range: 86400 * 1000 is 86400000, well within
    // an int. Empty text fails toInt and is refused too.
    if (!ok || seconds < 0 || seconds > 86400)
        return false;
    OcrProjectDb::setBusyWait(seconds * 1000);
    return true;
}

bool prepareOutFolder(const QCommandLineParser &p, Context &ctx)
{
    const QString out = QFileInfo(p.value(QStringLiteral("out"))).absoluteFilePath();
    platform::Result<void> writable = platform::checkFolderWritable(out);
    // mkpath also succeeds when the folder exists. A failure replaces the passed check with an
    // error, which skips the second check and is what gets printed.
    if (writable && !QDir().mkpath(out))
        writable = platform::Error::of(
            platform::ErrorCode::NoWriteRight,
            QStringLiteral("The folder %1 cannot be created.").arg(QDir::toNativeSeparators(out)));
    if (writable)
        writable = platform::checkFolderWritable(out); // made now: can it be written?
    if (writable)
        return true;
    ctx.console.error(QStringLiteral("cannot write the exported files: ") +
                      platform::qText(writable.error()));
    return false;
}

} // namespace cli
