/*
 * Sets up what belongs to the process as a whole: it splits the standard error descriptor from the
 * stream for the program's own lines, routes Qt's log messages to a console, and turns stop
 * signals into a flag that is polled. The signal handler and the message function get no context
 * argument, so each works through a file-level variable that its setup or query function shares.
 */
#include "process.h"

#include "cli/console.h"

#include <QString>
#include <QtGlobal>

#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#endif

namespace cli::process {
namespace {

// Written by the signal handler only; a signal handler can reach nothing else.
volatile std::sig_atomic_t g_stopSignal = 0;

void noteStopSignal(int sig)
{
    g_stopSignal = sig;
}

// Qt's message handler is a plain function: it finds the console here.
Console *g_qtConsole = nullptr;

void qtMessage(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    if (!g_qtConsole)
        return;
    if (type == QtCriticalMsg || type == QtFatalMsg)
        g_qtConsole->error(text);
    else if (g_qtConsole->verbose())
        g_qtConsole->line(text);
}

} // namespace

FILE *keepStandardErrorForOwnLines()
{
    // The copy gets the lowest free descriptor from 3 up, so it can't land on 0, 1 or 2 even if
    // one of those is closed.
    const int saved = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    if (saved < 0)
        return stderr;
    FILE *own = ::fdopen(saved, "w");
    const int devnull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    // dup2 comes last, so on any failure descriptor 2 is still the original and returning stderr
    // works.
    if (!own || devnull < 0 || ::dup2(devnull, STDERR_FILENO) < 0) {
        // fclose also closes the descriptor under the stream, so `saved` is closed by just one of
        // these branches.
        if (own)
            std::fclose(own);
        else
            ::close(saved);
        if (devnull >= 0)
            ::close(devnull);
        return stderr;
    }
    ::close(devnull);
    // Unbuffered, as stderr is: a line is out at once and isn't lost if the process is killed.
    std::setvbuf(own, nullptr, _IONBF, 0);
#if defined(__SANITIZE_ADDRESS__)
    __sanitizer_set_report_fd(reinterpret_cast<void *>(static_cast<intptr_t>(saved)));
#endif
    return own;
}

void sayQtMessagesOn(Console *console)
{
    // Set before the handler is installed, so the first message already finds its console.
    g_qtConsole = console;
    qInstallMessageHandler(qtMessage);
}

void stopOnSignals()
{
    struct sigaction sa = {};
    sa.sa_handler = noteStopSignal;
    // The default action is restored as the signal is delivered, so a second Ctrl+C terminates the
    // process without reaching the handler.
    sa.sa_flags = SA_RESETHAND;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}

int stopSignal()
{
    return g_stopSignal;
}

} // namespace cli::process
