#include "sysinfo.h"

#include "job_memory.h"

#include <QByteArray>
#include <QFile>
#include <QList>

#include <algorithm>
#include <cmath>
#include <sched.h>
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

namespace {

// The cores a cgroup v2 quota allows ("QUOTA PERIOD" in cpu.max, "max" for none), rounded up;
// 0 when there is no quota.
int quotaCores()
{
    QFile f(QStringLiteral("/sys/fs/cgroup/cpu.max"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = f.readLine().trimmed().split(' ');
    bool okQuota = false, okPeriod = false;
    const double quota = fields.value(0).toDouble(&okQuota);
    const double period = fields.value(1).toDouble(&okPeriod);
    if (!okQuota || !okPeriod || quota <= 0 || period <= 0)
        return 0;
    return std::max(1, int(std::ceil(quota / period)));
}

} // namespace

int usableCores()
{
    int cores = 0;
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0)
        cores = CPU_COUNT(&set);
    if (cores <= 0)
        cores = int(::sysconf(_SC_NPROCESSORS_ONLN));
    if (const int quota = quotaCores(); quota > 0)
        cores = std::min(cores, quota);
    return std::max(1, cores);
}

int defaultRecognitionWorkers(bool forWindow)
{
    return recognitionWorkersFor(usableCores(), physicalMemoryBytes(), forWindow);
}

int recognitionWorkersFor(int cores, qint64 memoryBytes, bool forWindow)
{
    int n = forWindow ? cores - 1 : cores;
    const qint64 mib = memoryBytes >> 20;
    // Less than one engine's share of memory still runs one page at a time, not one a core.
    if (mib > 0)
        n = std::min(n, std::max(1, jobsMemoryHolds(memoryBytes)));
    return std::max(1, n);
}

} // namespace platform
