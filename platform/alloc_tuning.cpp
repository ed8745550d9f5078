/*
 * Finds out at run time which malloc serves the process, and raises glibc's mmap and trim
 * thresholds to 1 GiB, by mallopt here or by a tunables string for a child.
 */
#include "alloc_tuning.h"

#include <dlfcn.h>
#include <malloc.h>

namespace platform {
namespace {

// Larger than any page image: nothing is mapped on its own, nothing given back.
constexpr int kMmapThreshold = 1 << 30;
constexpr int kTrimThreshold = 1 << 30;

bool onTcmalloc()
{
    // The symbol is looked up on the first call only; later calls reuse the answer.
    static const bool found = ::dlsym(RTLD_DEFAULT, "tc_malloc") != nullptr;
    return found;
}

} // namespace

const char *mallocName()
{
    return onTcmalloc() ? "tcmalloc" : "glibc";
}

void tuneAllocatorForPages(int workers)
{
    (void)workers;
#if defined(__GLIBC__)
    if (onTcmalloc())
        return;
    ::mallopt(M_MMAP_THRESHOLD, kMmapThreshold);
    ::mallopt(M_TRIM_THRESHOLD, kTrimThreshold);
#endif
}

QByteArray allocatorTunablesFor(const QByteArray &current)
{
    const QByteArray mine =
        QByteArrayLiteral("glibc.malloc.mmap_threshold=") + QByteArray::number(kMmapThreshold) +
        QByteArrayLiteral(":glibc.malloc.trim_threshold=") + QByteArray::number(kTrimThreshold);
    // Colons separate tunables, so settings already present stay in front: "a=1" becomes
    // "a=1:glibc.malloc.mmap_threshold=1073741824:...". The result is the value alone, without the
    // variable's name.
    return current.isEmpty() ? mine : current + ':' + mine;
}

} // namespace platform
