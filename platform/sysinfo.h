#pragma once

#include <QtGlobal>

namespace platform {

// Physical memory of the machine in bytes, 0 when unknown.
qint64 physicalMemoryBytes();

// The processor cores this process may use: those of its affinity mask (taskset, a container's
// cpuset), fewer when a control group's quota (cgroup v2 "cpu.max") allows less time; at least
// one.
int usableCores();

// The number of pages to recognise at once by default. Recognition workers scale almost
// linearly up to the number of cores (bench_batch), so there is one per usable core; the window
// leaves one core to the interface. Fewer when the memory would not hold that many engines and
// page images (one per 300 MiB of 60 % of the memory). At least one.
int defaultRecognitionWorkers(bool forWindow);
// The same rule for `cores` usable cores and `memoryBytes` of memory (0: unknown).
int recognitionWorkersFor(int cores, qint64 memoryBytes, bool forWindow);

} // namespace platform
