#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "StatisticsViewModel.h"

// Empty (statistics absent) while the machine has no battery of its own; it is read again every
// cycle, so a battery that appears (or a read that failed once) brings it back.
class BatteryStatisticsViewModel : public StatisticsViewModel {
public:
    static BatteryStatisticsViewModel& sharedInstance();
    BatteryStatisticsViewModel();

    bool isPresent() const;
    bool isCharged() const;
    bool isCharging() const;
    std::int64_t capacity() const;         // charge in percent, 0 to 100
    std::int64_t maximumCapacity() const;  // the raw full counter behind capacity()
    double usage() const;  // percent
    std::optional<std::string> state() const;
    std::int64_t timeToFull() const;   // minutes
    std::int64_t timeToEmpty() const;  // minutes

protected:
    std::shared_ptr<StatisticsModel> restartModel() const override;
};
