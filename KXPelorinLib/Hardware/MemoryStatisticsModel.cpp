#include "MemoryStatisticsModel.h"

#include <algorithm>

#include "Platform/HostStatistics.h"

// The categories from /proc/meminfo (bytes ÷ page size):
//
//   category      Linux counters
//   free          MemFree
//   active        Active(anon) + Active(file)
//   inactive      Inactive(anon) + Inactive(file)
//   wire          Unevictable + SUnreclaim + KernelStack + PageTables   (cannot be reclaimed)
//   purgeable     0        (no discardable anonymous memory on Linux)
//   speculative   0        (read-ahead pages are ordinary file pages)
//   compressor    Zswap    (compressed pool; 0 without zswap)
//   external      Active(file) + Inactive(file) + SReclaimable          (file and reclaimable caches)
//   internal      Active(anon) + Inactive(anon)                         (anonymous and shared memory)
//
// So app memory is the anonymous memory, cached files are what the kernel drops under pressure,
// and "used" is everything but the free and the cached pages.
std::shared_ptr<StatisticsModel> MemoryStatisticsModel::sample() {
    auto host = platform::HostStatistics::current();
    auto m = host->memory();
    if (!m) {
        raiseException("Failed to call host_statistics64(HOST_VM_INFO64).");
        return nullptr;
    }
    auto reading = std::make_shared<MemoryStatisticsModel>();
    const std::int64_t page = host->pageSize();
    auto pages = [page](std::int64_t bytes) { return bytes / page; };
    reading->pageSize = page;
    reading->freeCount = pages(m->memFree);
    reading->activeCount = pages(m->activeAnon + m->activeFile);
    reading->inactiveCount = pages(m->inactiveAnon + m->inactiveFile);
    reading->wireCount = pages(m->unevictable + m->sUnreclaim + m->kernelStack + m->pageTables);
    reading->purgeableCount = 0;
    reading->speculativeCount = 0;
    reading->compressorPageCount = pages(m->zswap);
    reading->externalPageCount = pages(m->activeFile + m->inactiveFile + m->sReclaimable);
    reading->internalPageCount = pages(m->activeAnon + m->inactiveAnon);
    // Both swap lines are read at once, but a swap area going away in between must not make
    // the used figure negative.
    reading->xsuTotal = m->swapTotal;
    reading->xsuAvailable = m->swapFree;
    reading->xsuUsed = std::max<std::int64_t>(m->swapTotal - m->swapFree, 0);
    return reading;
}
