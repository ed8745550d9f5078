#pragma once

#include <QString>

namespace platform {

// Why files cannot be created in the folder `dir`, as a sentence naming the folder at fault and
// the system's reason ("The folder /home/ann/x cannot be written (Permission denied)."), or an
// empty string when they can. A folder that does not exist yet is judged by the nearest
// existing folder above it, where it would be created.
QString folderWriteProblem(const QString &dir);

} // namespace platform
