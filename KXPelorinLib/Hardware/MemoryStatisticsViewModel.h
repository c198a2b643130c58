#pragma once

#include <cstdint>

#include "StatisticsViewModel.h"

// Memory figures of the current sample. Byte figures are computed in signed arithmetic and kept
// within 0 … memorySize, so counters read at slightly different moments cannot wrap them.
class MemoryStatisticsViewModel : public StatisticsViewModel {
public:
    static MemoryStatisticsViewModel& sharedInstance();
    MemoryStatisticsViewModel();

    std::int64_t appMemorySize() const;
    std::int64_t wiredMemorySize() const;
    std::int64_t compressedMemorySize() const;
    std::int64_t cachedFileSize() const;
    std::int64_t memoryUsed() const;
    // The installed memory.
    std::int64_t memorySize() const;
    double memoryUsage() const;     // percent
    double memoryPressure() const;  // percent
    std::int64_t swapUsed() const;
    std::int64_t swapSize() const;
    double swapUsage() const;  // percent

protected:
    // A failed reading empties the view model for one cycle only.
    std::shared_ptr<StatisticsModel> restartModel() const override;
};
