#pragma once

#include <QByteArray>

namespace platform {

// The allocator this process runs on: "tcmalloc" when the program links thread-caching malloc
// (lexiro and lexiro-cli do, outside the sanitizer builds), else "glibc".
const char *mallocName();

// Sets up the allocator for page recognition with `workers` threads. Call before the worker
// threads start.
//
// With thread-caching malloc nothing is needed: each thread keeps its freed memory for its
// next page and large blocks are reused from a page heap.
//
// With glibc's malloc, page images of tens of megabytes are allocated and freed several times
// per page, and by default each of them is mapped fresh from the kernel and given back when
// freed, so every page pays for hundreds of megabytes of page faults; with this, freed memory
// stays in the process and is reused by the next page. Every thread keeps an arena of its own:
// sharing one makes the workers wait on its lock for the engine's many small allocations.
void tuneAllocatorForPages(int workers);

// The same settings as an environment entry for a child process (such as the PDF renderer)
// whose allocations follow the same pattern: "GLIBC_TUNABLES=..." appended to `current` (the
// variable's present value, may be empty).
QByteArray allocatorTunablesFor(const QByteArray &current);

} // namespace platform
