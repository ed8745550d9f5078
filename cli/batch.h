#pragma once

#include "cli/report.h"

#include <QString>
#include <QStringList>

#include <optional>

class OcrImgModel;
class QCommandLineParser;

namespace cli {

class Console;
class Progress;
struct Context;

// The steps convert, --retry-failed and export share: a page model with its project, the
// intake of files, waiting for the runs, and the export at the end. GUI thread.

// Every failure and notice of the project store is said as it happens (and fails the run).
void sayModelErrors(OcrImgModel &model, Console &console);

// The local path of a page's URL text, for messages and the summary.
QString localPath(const QString &urlText);

// Opens the stored project `fn` for the model, or makes the named project `fn`. Returns the
// exit status when the command cannot go on (the reason said), nothing when it can.
std::optional<int> openProject(OcrImgModel &model, const QString &fn, Context &ctx,
                               RunReport &report);

// Whether a project that failed to load is open in another run. A damaged project that was
// read in part stays open in `model`, which holds its lock itself: that is no other run.
bool openElsewhere(const OcrImgModel &model, const QString &fn, const QString &path);

// Takes in `urls` in their order, a group of pages at a time, so that recognition starts with
// the first ones (the intake thread would order what it is given by file name). Stops taking
// files in when a stop signal comes; what was taken in is kept.
void intakeInOrder(OcrImgModel &model, Progress &progress, const QStringList &urls, bool dewarp,
                   bool tables, Context &ctx);

// The pages' outcome in the report: counts, and each failed or warned page.
void summarisePages(const OcrImgModel &model, RunReport &report);

// Waits for every run (stopping the batch when a stop signal comes), says the warnings, exports
// the pages and closes the project. Returns the exit status: `code`, or worse.
int finishRun(OcrImgModel &model, Progress &progress, const QCommandLineParser &p, Context &ctx,
              RunReport &report, int code = ExitOk);

} // namespace cli
