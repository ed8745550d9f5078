/*
 * Picks the function for the command named on the command line, runs it and makes its report into
 * the exit status, with a JSON summary on request. Arguments that name no command end in the
 * overview text instead. Startup work is a separate function, so run() does none of it itself.
 */
#include "run.h"

#include "app/startup.h"
#include "cli/commands.h"
#include "cli/options.h"
#include "db/OcrLangDb.h"
#include "db/OcrProjectDb.h"
#include "platform/private_temp.h"

#include <QJsonDocument>

namespace cli {

QStringList startUp()
{
    platform::removeStaleWorkFiles();
    OcrProjectDb::removeLeftovers();
    return startup::installRequiredLangData(OcrLangDb::tdataDir());
}

int run(const QStringList &arguments, Context &ctx)
{
    // value() gives an empty string when there is no such argument, where at() would be out of
    // range.
    const QString command = arguments.value(1);
    RunReport (*const commandFunction)(const QStringList &, Context &) =
        command == QLatin1String("convert")        ? convert
        : command == QLatin1String("projects")     ? projects
        : command == QLatin1String("export")       ? exportProject
        : command == QLatin1String("merge")        ? merge
        : command == QLatin1String("langs")        ? langs
        : command == QLatin1String("install-lang") ? installLang
                                                   : nullptr;
    if (commandFunction) {
        RunReport report = commandFunction(arguments, ctx);
        if (report.summaryWanted) {
            // Taken after the command has returned, so that messages from its whole run are in the
            // summary.
            report.messages = ctx.console.messages();
            ctx.console.outUtf8(QJsonDocument(report.toJson()).toJson(QJsonDocument::Compact));
        }
        return report.exitStatus;
    }
    if (command == QLatin1String("--help") || command == QLatin1String("-h") ||
        command == QLatin1String("help")) {
        ctx.console.outText(overview());
        return ExitOk;
    }
    // With no command at all there is nothing to complain about, but the overview still ends with
    // ExitUsage; only a request for help gives ExitOk.
    if (!command.isEmpty())
        ctx.console.line(QStringLiteral("lexiro-cli: unknown command '%1'\n").arg(command));
    ctx.console.lineText(overview());
    return ExitUsage;
}

} // namespace cli
