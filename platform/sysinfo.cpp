/*
 * Works out physical memory as page count times page size, both from sysconf.
 */
#include "sysinfo.h"

#include <unistd.h>

namespace platform {

qint64 physicalMemoryBytes()
{
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long size = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || size <= 0)
        return 0;
    // Widened before multiplying, since the product can exceed a 32-bit long.
    return qint64(pages) * qint64(size);
}

} // namespace platform
