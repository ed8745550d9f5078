// lexiro-cli: sets up the process and runs one command of the command-line library (cli/run.h).

#include "cli/options.h"
#include "cli/process.h"
#include "cli/run.h"
#include "platform/file_names.h"

#include <QGuiApplication>

#include <cstdio>
#include <cstring>

int main(int argc, char *argv[])
{
    // The manual page is made from the option table at build time; nothing else is needed.
    if (argc == 2 && std::strcmp(argv[1], "--man") == 0) {
        std::fputs(cli::manPage().toUtf8().constData(), stdout);
        return cli::ExitOk;
    }
    bool verbose = false;
    for (int i = 1; i < argc; ++i)
        verbose = verbose || std::strcmp(argv[i], "--verbose") == 0;
    // Lives as long as the process: Qt may still have something to say after main returns.
    auto *console = new cli::Console(
        stdout, verbose ? stderr : cli::process::keepStandardErrorForOwnLines(), verbose);
    cli::process::sayQtMessagesOn(console);
    // Plain-text export lays out HTML with Qt's text engine, which needs a GUI application;
    // no display is needed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The pipeline's debug lines are for developers; standard error carries the progress.
    if (!verbose && qEnvironmentVariableIsEmpty("QT_LOGGING_RULES"))
        qputenv("QT_LOGGING_RULES", "*.debug=false");
    // File names are bytes: one that is not valid UTF-8 is still found and listed.
    platform::useByteSafeFileNames();
    QGuiApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("lexiro-cli"));

    cli::Context ctx{*console, cli::startUp(), cli::process::stopSignal};
    const QStringList args = app.arguments();
    if (args.value(1) == QLatin1String("convert"))
        cli::process::stopOnSignals();
    return cli::run(args, ctx);
}
