#pragma once

#include "cli/console.h"
#include "cli/report.h"

#include <QStringList>

#include <functional>

// lexiro-cli as a library: the desktop application's pipeline from the command line, for
// batches and scripts. It uses the same libraries as the window: intake, the page model and its
// pool, the project store (every conversion is a project listed in Recent Projects) and the
// export job. The program's main sets up the process and calls run(); the tests call run() in
// their own process with a console in memory.
namespace cli {

// What a command runs with besides its arguments.
struct Context
{
    Console &console;
    // What start-up could not install of the language data every run needs (startUp()).
    QStringList installProblems;
    // The signal that asked the run to stop (Ctrl+C, SIGTERM), or 0. Polled by convert and
    // export; nothing stops the run when it is not set.
    std::function<int()> stopSignal;
};

// The start-up steps of every run, in this order: what runs cut short by a kill left (working
// files, part files, empty projects) is removed, and the language data every run needs is
// installed. Returns what could not be installed, one sentence each.
QStringList startUp();

// Runs the command line `arguments` (the program's name first, then the command and its
// arguments), writes its output to ctx.console and returns the exit status (see Exit).
int run(const QStringList &arguments, Context &ctx);

} // namespace cli
