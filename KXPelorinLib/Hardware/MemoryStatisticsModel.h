#pragma once

#include <cstdint>
#include <memory>

#include "StatisticsModel.h"

// Page counts in the categories of a virtual-memory statistics record, and swap in bytes.
class MemoryStatisticsModel : public StatisticsModel {
public:
    std::int64_t pageSize = 0;
    std::int64_t freeCount = 0;
    std::int64_t activeCount = 0;
    std::int64_t inactiveCount = 0;
    std::int64_t wireCount = 0;
    std::int64_t purgeableCount = 0;
    std::int64_t speculativeCount = 0;
    std::int64_t compressorPageCount = 0;
    std::int64_t externalPageCount = 0;
    std::int64_t internalPageCount = 0;
    std::int64_t xsuTotal = 0;
    std::int64_t xsuUsed = 0;
    std::int64_t xsuAvailable = 0;

    std::shared_ptr<StatisticsModel> sample() override;
};
