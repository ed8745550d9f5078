#pragma once

#include <QDir>
#include <QString>

// Start-up steps that do not need the QML engine; the entry point runs them in order.
namespace startup {

// Installs "eng.traineddata" and then "osd.traineddata" into `tdata` when no file of that name
// exists there. An existing file is never replaced, whatever its content. Returns what could
// not be installed and why, one sentence each ("eng.traineddata cannot be installed in ...: No
// space left on device."); recognition with the missing data fails later, page by page.
QStringList installRequiredLangData(const QDir &tdata);

// Unpacks the bundled QML import tree when "<exeDir>/../Resources/_qml_zip" exists: extracts it
// into "<app data>/.qml", points "<app data>/.qml/Plugins" at "<exeDir>/../Plugins" and returns
// "<app data>/.qml/Resources/qml", the import path to add. Returns an empty string (and runs no
// tool) when there is no archive. Tool failures are ignored.
QString prepareQmlImportTree(const QString &exeDir);

} // namespace startup
