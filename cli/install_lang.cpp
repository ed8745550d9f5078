// lexiro-cli install-lang CODE: downloads a language's data file and installs it once the
// recognition engine has loaded it.

#include "app/settings.h"
#include "cli/arguments.h"
#include "cli/commands.h"
#include "cli/run.h"
#include "db/OcrLangDb.h"
#include "model/OcrItemRun.h"
#include "net/DownloadFileThread.h"
#include "platform/error_qt.h"
#include "platform/folder_check.h"

#include <QCommandLineParser>
#include <QEventLoop>

namespace cli {

RunReport installLang(const QStringList &args, Context &ctx)
{
    RunReport report;
    report.command = QStringLiteral("install-lang");
    auto end = [&report](int code) {
        report.exitStatus = code;
        return report;
    };
    QCommandLineParser p;
    if (const std::optional<int> code = parseArgs(p, report.command, args, ctx))
        return end(*code);
    const QString code = p.positionalArguments().value(1);
    OcrLangDb db;
    // An empty code, when none was given, counts as unknown. If the catalogue itself has a
    // problem, an unknown code proves nothing, so that case ends with ExitNothing instead of a
    // usage error.
    const bool known = !code.isEmpty() && !db.engName(code).isEmpty();
    if (!known && !OcrLangDb::catalogueProblem().isEmpty()) {
        ctx.console.error(QStringLiteral("the language '%1' cannot be looked up: %2")
                              .arg(code, OcrLangDb::catalogueProblem()));
        return end(ExitNothing);
    }
    if (!known)
        return end(usage(
            p, QStringLiteral("unknown language code '%1' (see lexiro-cli langs)").arg(code), ctx));
    const QString tdata = OcrLangDb::tdataDir().absolutePath();
    if (db.isLangExists(code)) {
        // Tried in a child process; a damaged file is set aside before the new one comes, so
        // that a failed download leaves the language not installed rather than damaged.
        const QString why =
            platform::qText(OcrItemRun::checkLanguagesBeforeUse(tdata, code, false).problem);
        if (why.isEmpty()) {
            ctx.console.line(
                QStringLiteral("%1 (%2) is already installed.").arg(code, db.engName(code)));
            return end(ExitOk);
        }
        ctx.console.line(why + QStringLiteral(" Installing it again."));
    }
    // Tested before the download starts, so that an unwritable folder is reported without fetching
    // anything. A language whose installed data passed the check has already returned above.
    if (const platform::Result<void> writable = platform::checkFolderWritable(tdata); !writable) {
        ctx.console.error(
            QStringLiteral("cannot install %1: %2 %3")
                .arg(code, platform::qText(writable.error()), QLatin1String(kFolderRemedy)));
        return end(ExitNothing);
    }
    DownloadFileThread download;
    download.setDownloadUrl(settings::langDataUrl() + QStringLiteral("tdata.php?k=") + code);
    download.setSavePath(db.langFilePath(code));
    const bool tty = ctx.console.errIsTerminal();
    int lastShown = -1;
    Console &console = ctx.console;
    // With `download` as the context object the lambda runs in this thread, inside loop.exec(),
    // when the worker sends its progress. `lastShown` therefore needs no lock, and as a local of
    // this function it outlives the loop.
    QObject::connect(&download, &DownloadFileThread::progressUpdate, &download,
                     [tty, &lastShown, &console](int progress, const QString &status) {
                         // A terminal gets one line rewritten at each update. Otherwise a line is
                         // written when the tens change: going from 19 to 20 is shown, from 20 to
                         // 27 is not.
                         if (tty)
                             console.status(QStringLiteral("%1%  %2").arg(progress, 3).arg(status));
                         else if (progress / 10 != lastShown / 10)
                             console.line(QStringLiteral("%1%  %2").arg(progress).arg(status));
                         lastShown = progress;
                     });
    // Connected before start(), so the end cannot be missed. finished() comes from the worker
    // thread and is queued for this one, so the quit of a download that ends at once is still
    // delivered when exec() begins.
    QEventLoop loop;
    QObject::connect(&download, &QThread::finished, &loop, &QEventLoop::quit);
    download.start();
    loop.exec();
    // Comes before the messages below, which would otherwise continue the status line on a
    // terminal.
    console.endStatus();
    if (download.getHasErr()) {
        const QString why = download.getLastErr();
        console.error(QStringLiteral("Error: ") + why);
        // The cause is told by the wording of the error, so these phrases have to stay the same as
        // in the download's messages. Only a folder problem gets the remedy added.
        if (why.contains(QLatin1String("cannot be written")) ||
            why.contains(QLatin1String("cannot be created")))
            console.line(QLatin1String(kFolderRemedy));
        return end(ExitNothing);
    }
    console.out(db.langFilePath(code));
    return end(ExitOk);
}

} // namespace cli
