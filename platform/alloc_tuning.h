#pragma once

#include <QByteArray>

namespace platform {

// Sets up the C library's allocator for page recognition with `workers` threads: page images of
// tens of megabytes are allocated and freed several times per page, and by default each of
// them is mapped fresh from the kernel and given back when freed, so every page pays for
// hundreds of megabytes of page faults. With this, freed memory stays in the process and is
// reused by the next page. Call before the worker threads start. Measured on a 300-dpi page
// batch with one and two workers: minor page faults per page about 13000 -> 1500, kernel time
// per page down by a quarter; the peak resident memory does not grow.
//
// All threads then share one allocator arena. That is only done for up to kMaxSharedArenaWorkers
// workers; with more, the default arenas stay (lock contention would cost more than the faults).
constexpr int kMaxSharedArenaWorkers = 4;
void tuneAllocatorForPages(int workers);

// The same settings as an environment entry for a child process (such as the PDF renderer)
// whose allocations follow the same pattern: "GLIBC_TUNABLES=..." appended to `current` (the
// variable's present value, may be empty).
QByteArray allocatorTunablesFor(const QByteArray &current);

} // namespace platform
