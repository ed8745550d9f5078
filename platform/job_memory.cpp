/*
 * Turns physical memory into a job count: 8 GiB gives 16.
 */
#include "job_memory.h"

namespace platform {

int jobsMemoryHolds(qint64 memoryBytes)
{
    return int(double(memoryBytes >> 20) * kJobMemoryShare / kMiBPerJob);
}

} // namespace platform
