#include "alloc_tuning.h"

#include <malloc.h>

namespace platform {
namespace {

// Larger than any page image: nothing is mapped on its own, nothing given back.
constexpr int kMmapThreshold = 1 << 30;
constexpr int kTrimThreshold = 1 << 30;

} // namespace

void tuneAllocatorForPages(int workers)
{
#if defined(__GLIBC__)
    ::mallopt(M_MMAP_THRESHOLD, kMmapThreshold);
    ::mallopt(M_TRIM_THRESHOLD, kTrimThreshold);
    // Worker threads would otherwise get arenas of their own, whose heaps are unmapped as soon
    // as a page's buffers are freed.
    if (workers <= kMaxSharedArenaWorkers)
        ::mallopt(M_ARENA_MAX, 1);
#else
    (void)workers;
#endif
}

QByteArray allocatorTunablesFor(const QByteArray &current)
{
    const QByteArray mine =
        QByteArrayLiteral("glibc.malloc.mmap_threshold=") + QByteArray::number(kMmapThreshold) +
        QByteArrayLiteral(":glibc.malloc.trim_threshold=") + QByteArray::number(kTrimThreshold);
    return current.isEmpty() ? mine : current + ':' + mine;
}

} // namespace platform
