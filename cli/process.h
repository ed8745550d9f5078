#pragma once

#include <cstdio>

namespace cli {

class Console;

// What the program lexiro-cli sets up for its process before it runs a command. Each of these
// is one for the whole process by nature (a file descriptor, Qt's message handler, a signal
// handler), so they live here and not in the commands, which the tests run in their own
// process.
namespace process {

// Keeps the standard error the program was started with for the converter's own lines, and
// points file descriptor 2 at /dev/null, so that the libraries' diagnostics (image decoders,
// the engine, Qt) do not mix with them; sanitizer reports still reach the real standard error.
// Returns the stream for the converter's lines: stderr itself when that cannot be done.
FILE *keepStandardErrorForOwnLines();

// Qt's messages go to `console`: critical and fatal ones always, as the converter's own, the
// rest only when it is verbose. `console` must live until the process ends.
void sayQtMessagesOn(Console *console);

// Ctrl+C (SIGINT) and SIGTERM ask the running command to stop, as Stop does in the window: the
// signal is noted for stopSignal(), and the next one ends the process at once.
void stopOnSignals();

// The signal that asked the command to stop, or 0.
int stopSignal();

} // namespace process
} // namespace cli
