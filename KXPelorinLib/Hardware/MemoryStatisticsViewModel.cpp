/*
 * Turns the current memory sample into byte figures and percentages. Each byte figure multiplies a
 * page count from the MemoryStatisticsModel by its page size in 128-bit arithmetic, then clamps
 * the product to 0 … memorySize(). Each figure taken from the sample reads the current sample
 * afresh and yields 0 when there is none. memorySize() asks the host on every call.
 */
#include "MemoryStatisticsViewModel.h"

#include <algorithm>
#include <memory>

#include "MemoryStatisticsModel.h"
#include "Platform/HostStatistics.h"

namespace {

// 128-bit so that no product of two counters overflows before the clamp.
using Wide = __int128;

// A negative memorySize is treated as 0, so every result becomes 0. Otherwise a product past the
// installed memory is cut down to it: 9 GiB of pages on an 8 GiB machine gives 8 GiB. A negative
// difference gives 0.
std::int64_t clampBytes(Wide bytes, std::int64_t memorySize) {
    Wide limit = std::max<std::int64_t>(memorySize, 0);
    return static_cast<std::int64_t>(std::clamp<Wide>(bytes, 0, limit));
}

}  // namespace

MemoryStatisticsViewModel& MemoryStatisticsViewModel::sharedInstance() {
    static MemoryStatisticsViewModel instance;
    return instance;
}

MemoryStatisticsViewModel::MemoryStatisticsViewModel() : StatisticsViewModel(std::make_shared<MemoryStatisticsModel>()) {}

std::shared_ptr<StatisticsModel> MemoryStatisticsViewModel::restartModel() const {
    return std::make_shared<MemoryStatisticsModel>();
}

std::int64_t MemoryStatisticsViewModel::memorySize() const { return platform::HostStatistics::current()->physicalMemory(); }

// As MemoryStatisticsModel samples it, purgeableCount is always 0, so this comes to
// internalPageCount × pageSize.
std::int64_t MemoryStatisticsViewModel::appMemorySize() const {
    auto s = current<MemoryStatisticsModel>();
    if (!s) return 0;
    return clampBytes(Wide{s->internalPageCount - s->purgeableCount} * s->pageSize, memorySize());
}

std::int64_t MemoryStatisticsViewModel::wiredMemorySize() const {
    auto s = current<MemoryStatisticsModel>();
    if (!s) return 0;
    return clampBytes(Wide{s->wireCount} * s->pageSize, memorySize());
}

std::int64_t MemoryStatisticsViewModel::compressedMemorySize() const {
    auto s = current<MemoryStatisticsModel>();
    if (!s) return 0;
    return clampBytes(Wide{s->compressorPageCount} * s->pageSize, memorySize());
}

std::int64_t MemoryStatisticsViewModel::cachedFileSize() const {
    auto s = current<MemoryStatisticsModel>();
    if (!s) return 0;
    // Counts the file pages and reclaimable slab, plus purgeable pages, which the model sets to 0.
    return clampBytes((Wide{s->externalPageCount} + s->purgeableCount) * s->pageSize, memorySize());
}

std::int64_t MemoryStatisticsViewModel::memoryUsed() const {
    auto s = current<MemoryStatisticsModel>();
    std::int64_t size = memorySize();
    if (!s) return 0;
    // Available memory is the free and cached pages, less speculative ones. For example, 1,000
    // free and 3,000 external pages of 4,096 bytes make 16,384,000 bytes. On an 8,589,934,592-byte
    // machine, used is then 8,573,550,592.
    Wide available = (Wide{s->freeCount} - s->speculativeCount + s->purgeableCount + s->externalPageCount) * s->pageSize;
    return clampBytes(Wide{size} - available, size);
}

double MemoryStatisticsViewModel::memoryUsage() const {
    return normalize(static_cast<double>(memoryUsed()) * 100 / static_cast<double>(memorySize()));
}

double MemoryStatisticsViewModel::memoryPressure() const {
    auto s = current<MemoryStatisticsModel>();
    if (!s) return 0;
    std::int64_t size = memorySize();
    // Counts only compressed and wired pages, which the kernel cannot simply drop, as a share of
    // installed memory.
    auto pressing = clampBytes((Wide{s->compressorPageCount} + s->wireCount) * s->pageSize, size);
    return normalize(static_cast<double>(pressing) * 100 / static_cast<double>(size));
}

// The swap figures are already bytes in the sample, so they skip the page conversion and the
// clamp.
std::int64_t MemoryStatisticsViewModel::swapUsed() const {
    auto s = current<MemoryStatisticsModel>();
    return s ? s->xsuUsed : 0;
}

std::int64_t MemoryStatisticsViewModel::swapSize() const {
    auto s = current<MemoryStatisticsModel>();
    return s ? s->xsuTotal : 0;
}

double MemoryStatisticsViewModel::swapUsage() const {
    return normalize(static_cast<double>(swapUsed()) * 100 / static_cast<double>(swapSize()));
}
