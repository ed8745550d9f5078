#pragma once

#include <QString>
#include <QStringList>

namespace platform {

// Runs a host tool directly (no shell: every argument reaches the tool as one argument,
// whatever characters it holds) and waits up to timeoutMs for it. Returns the exit code, or -1
// when the tool cannot be started, crashes or overruns (it is then killed).
int runTool(const QString &program, const QStringList &args, int timeoutMs = 120000);

// The full path of an executable on the PATH, or an empty string.
QString findTool(const QString &name);

// Extracts a PKZip archive into destDir, overwriting what is there. Uses `ditto -x -k` where
// the system has it, otherwise `unzip -o -q`. Returns the tool's exit code (-1 when no tool).
int extractZipArchive(const QString &archive, const QString &destDir);

} // namespace platform
