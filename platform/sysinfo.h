#pragma once

#include <QtGlobal>

namespace platform {

// Physical memory of the machine in bytes, 0 when unknown.
qint64 physicalMemoryBytes();

} // namespace platform
