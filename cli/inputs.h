#pragma once

#include "platform/result.h"

#include <QString>
#include <QStringList>

namespace cli {

class Console;

// The image and PDF files of a folder given as input (picturetypes::extensions()), sub-folders
// too with `recursive`, sorted by path. Hidden files and folders are left out; links to folders
// are not followed.
QStringList folderInputs(const QString &dir, bool recursive);

// The paths of a list (--from-list): one a line (a line break before it taken off, and a
// carriage return too, for lists written on Windows), or NUL-separated with `nul`. Empty
// entries are skipped. Paths are taken byte for byte as the file system's names.
QStringList listEntries(const QByteArray &data, bool nul);

// Reads the list `name` ("-": standard input, from the console) and its entries; fails with a
// sentence naming the list.
platform::Result<QStringList> readList(const QString &name, bool nul, Console &console);

// The files to convert: folders stand for the images and PDFs in them (a folder that cannot
// be read, or holds none, is said); files are taken as given (a missing one becomes a failed
// page).
QStringList expandInputs(const QStringList &given, bool recursive, Console &console);

} // namespace cli
