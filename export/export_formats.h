#pragma once

#include <QString>
#include <QStringList>

#include <vector>

class AbsExportHandler;

// The export formats: the one list the export dialog, the command line and the export job
// read. Order is the order the dialog offers them in.
namespace exportformats {

enum class Mode {
    Files, // files mode: the page text, merged or one file per source
    List,  // list mode: the list-mode fields, always one merged file
};

struct Format
{
    const char *key;    // command-line value, e.g. "csv-ansi"
    const char *label;  // the dialog's entry, e.g. "CSV, Windows-1252 \"ANSI\" (*.csv)"
    const char *suffix; // file name extension without the dot
    Mode mode;
    AbsExportHandler *(*create)(); // the caller owns the handler
};

const std::vector<Format> &all();
// The format whose key or dialog label is `keyOrLabel`, or null.
const Format *find(const QString &keyOrLabel);
// The dialog labels of one mode, in table order.
QStringList labels(Mode mode);
// The keys of all formats, e.g. for a usage text.
QStringList keys();

} // namespace exportformats
