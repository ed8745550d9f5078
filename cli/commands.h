#pragma once

#include "cli/report.h"

#include <QStringList>

class QCommandLineParser;

namespace cli {

struct Context;

// The commands of lexiro-cli, one file each. Each takes the whole argument list (the program's
// name, the command, its arguments), writes to ctx.console and hands back what it did.

RunReport convert(const QStringList &args, Context &ctx); // convert.cpp
// convert --retry-failed PROJECT, once convert has checked its options (retry_failed.cpp).
RunReport retryFailed(const QCommandLineParser &p, int jobs, Context &ctx, RunReport report);
RunReport projects(const QStringList &args, Context &ctx);      // projects.cpp
RunReport exportProject(const QStringList &args, Context &ctx); // export_project.cpp
RunReport merge(const QStringList &args, Context &ctx);         // merge.cpp
RunReport langs(const QStringList &args, Context &ctx);         // langs.cpp
RunReport installLang(const QStringList &args, Context &ctx);   // install_lang.cpp

} // namespace cli
