// lexiro-cli langs [KEYWORD]: the recognition languages whose English or native name holds the
// keyword; * marks those installed.

#include "cli/arguments.h"

#include "cli/commands.h"
#include "cli/run.h"
#include "db/OcrLangDb.h"
#include "platform/error_qt.h"

#include <QCommandLineParser>

namespace cli {

RunReport langs(const QStringList &args, Context &ctx)
{
    RunReport report;
    report.command = QStringLiteral("langs");
    QCommandLineParser p;
    if (const std::optional<int> code = parseArgs(p, report.command, args, ctx)) {
        report.exitStatus = *code;
        return report;
    }
    OcrLangDb db;
    // value(1) is the keyword, as the sub-command is at 0; without one it is an empty string, not
    // an error.
    const platform::Result<QStringList> codes = db.langs(p.positionalArguments().value(1));
    if (!codes) {
        ctx.console.error(QStringLiteral("the list of languages cannot be shown: ") +
                          platform::qText(codes.error()));
        report.exitStatus = ExitNothing;
        return report;
    }
    // The code is padded on the right to 14 columns, so `eng` gets 11 blanks and the names line
    // up. Both names go in with one arg() call, so a percent sign in the first cannot be taken for
    // a place marker.
    for (const QString &code : codes.value())
        ctx.console.out(QStringLiteral("%1 %2 %3 (%4)")
                            .arg(db.isLangExists(code) ? QLatin1Char('*') : QLatin1Char(' '))
                            .arg(code, -14)
                            .arg(db.engName(code), db.nativeName(code)));
    // No match is no failure: nothing is printed and the report keeps the status it was created
    // with.
    return report;
}

} // namespace cli
