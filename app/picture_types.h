#pragma once

#include <QString>
#include <QStringList>

// The kinds of file the window and the command line take in as pages, told by the file-name
// extension: JPEG under every name it goes by, PNG, BMP, TIFF and PDF. The drop area, the file
// dialog and the command line's folder inputs all read this one list.
namespace picturetypes {

// The extensions, lower case, without the dot, in the order the file dialog shows them.
const QStringList &extensions();

// Whether the extension of `fileName` (after its last dot, in any letter case) is one of them.
bool isAccepted(const QString &fileName);

// The extensions as a file dialog's patterns: "*.jpg *.jpeg ... *.pdf".
QString globs();

} // namespace picturetypes
