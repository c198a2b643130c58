#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "StatisticsViewModel.h"

// Empty (statistics absent) on a machine without a battery.
class BatteryStatisticsViewModel : public StatisticsViewModel {
public:
    static BatteryStatisticsViewModel& sharedInstance();
    BatteryStatisticsViewModel();

    bool isPresent() const;
    bool isCharged() const;
    bool isCharging() const;
    std::int64_t capacity() const;
    std::int64_t maximumCapacity() const;
    double usage() const;  // percent
    std::optional<std::string> state() const;
    std::int64_t timeToFull() const;   // minutes
    std::int64_t timeToEmpty() const;  // minutes
};
