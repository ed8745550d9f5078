#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace cli {

// Exit statuses of lexiro-cli; a run stopped by a signal ends with 128 + the signal's number.
enum Exit { ExitOk = 0, ExitSomeFailed = 1, ExitUsage = 2, ExitNothing = 3, ExitBusy = 4 };

// One page named in the summary: a failed page with its reason, or a recognised page with a
// warning.
struct PageNote
{
    int page = 0;   // 1-based row in the project
    QString file;   // the page's picture
    QString source; // the file it came from (a PDF, a TIFF), when not the picture itself
    QString text;   // the reason or the warning
};

// What one run of a command did, built up as it goes and handed back as a value: the exit
// status, and for --summary json what a scheduler needs to act on. Only the fields a command
// set appear in the summary.
struct RunReport
{
    int exitStatus = ExitOk;
    bool summaryWanted = false; // --summary json
    QString command;

    std::optional<QString> project; // the project file name

    // Page counts: convert's pages added, --retry-failed's pages run again, merge's duplicates.
    std::optional<int> added, retried, total, done, failed, stopped, duplicates;
    bool pagesListed = false; // the failed and warned pages below were looked at
    QList<PageNote> failedPages;
    QList<PageNote> warnings;

    std::optional<QStringList> written; // the files the export wrote (and could not remove)
    std::optional<QStringList> sources; // merge: the projects merged
    bool interrupted = false;           // stopped by a signal
    QStringList messages;               // the converter's own errors and warnings

    // The summary: one JSON object.
    QJsonObject toJson() const;
};

} // namespace cli
