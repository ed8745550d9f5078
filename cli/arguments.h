#pragma once

#include "cli/report.h"
#include "platform/result.h"

#include <QString>

#include <optional>

class QCommandLineParser;

namespace cli {

struct Command;
struct Context;

// The checks of a command's arguments that several commands share. A problem with them is a
// usage error: said with a pointer to the command's --help, exit status 2.

// Sets up `p` for `command` and parses `args`; answers --help and parse errors itself. Returns
// the exit status when the command is done with that, nothing when it should go on.
std::optional<int> parseArgs(QCommandLineParser &p, const QString &command, const QStringList &args,
                             Context &ctx);

// Says `problem` and how to get help; returns ExitUsage.
int usage(const QCommandLineParser &p, const QString &problem, Context &ctx);

// --summary json: false when its value is not a known form. Sets the report up for it.
bool setUpSummary(const QCommandLineParser &p, RunReport &report);

// The export options (--format, --split-pdf, --pdfa, --recognise-text-pages) together.
platform::Result<void> checkExportOptions(const QCommandLineParser &p);

// The most pages recognised at once that --jobs takes.
constexpr int kMaxJobs = 256;

// The number of pages recognised at once: --jobs, or the number of processor cores, fewer when
// memory would not hold that many engines. 0 for a bad value.
int jobsFor(const QCommandLineParser &p);

// --wait SECONDS: how long a project open elsewhere is waited for. False for a bad value.
bool setUpWait(const QCommandLineParser &p);

// Creates the --out folder when it is missing. False, with the reason said, when it cannot be
// created or written.
bool prepareOutFolder(const QCommandLineParser &p, Context &ctx);

// What a message adds when a folder of the person's own cannot be written.
extern const char kFolderRemedy[];

} // namespace cli
