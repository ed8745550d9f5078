#pragma once

#include <QtGlobal>

namespace platform {

// The memory one page being recognised takes at most (a recognition engine with its page
// images), and the share of the machine's memory that the pages recognised at once may take.
constexpr int kMiBPerJob = 300;
constexpr double kJobMemoryShare = 0.6;

// How many pages can be recognised at once in `memoryBytes` of physical memory:
// MiB x kJobMemoryShare / kMiBPerJob, rounded down. 0 when the memory is unknown (0) or holds
// less than one job; callers then decide by the processors alone, or run one page.
int jobsMemoryHolds(qint64 memoryBytes);

} // namespace platform
