#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "StatisticsModel.h"

// The state of the machine's first battery.
class BatteryStatisticsModel : public StatisticsModel {
public:
    bool isPresent = false;
    bool isCharged = false;
    bool isCharging = false;
    // In the battery's own unit; only their ratio means something.
    std::int64_t currentCapacity = 0;
    std::int64_t maximumCapacity = 0;
    std::optional<std::string> name;
    std::optional<std::string> state;  // "AC Power" or "Battery Power"
    std::int64_t timeToFull = 0;   // minutes, never negative
    std::int64_t timeToEmpty = 0;  // minutes, never negative
    std::optional<std::string> serialNumber;
    std::optional<std::string> health;

    // No sample on a machine without a battery.
    std::shared_ptr<StatisticsModel> sample() override;
};
