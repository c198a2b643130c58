/*
 * Exposes the latest battery reading held by the StatisticsViewModel base, fetched through
 * current<BatteryStatisticsModel>() on each call. Each accessor gives false, 0 or nothing while no
 * reading is held. restartModel supplies a fresh empty model for the base class to sample from
 * again.
 */
#include "BatteryStatisticsViewModel.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "BatteryStatisticsModel.h"

BatteryStatisticsViewModel& BatteryStatisticsViewModel::sharedInstance() {
    static BatteryStatisticsViewModel instance;
    return instance;
}

// The base class starts from an empty model whose sample() asks the host for batteries.
BatteryStatisticsViewModel::BatteryStatisticsViewModel()
    : StatisticsViewModel(std::make_shared<BatteryStatisticsModel>()) {}

bool BatteryStatisticsViewModel::isPresent() const {
    auto s = current<BatteryStatisticsModel>();
    return s && s->isPresent;
}

bool BatteryStatisticsViewModel::isCharged() const {
    auto s = current<BatteryStatisticsModel>();
    return s && s->isCharged;
}

bool BatteryStatisticsViewModel::isCharging() const {
    auto s = current<BatteryStatisticsModel>();
    return s && s->isCharging;
}

std::int64_t BatteryStatisticsViewModel::capacity() const {
    // Drivers without a capacity file give energy or charge counters, not a percentage.
    auto percent = std::llround(usage());
    // usage() is rounded to the nearest whole percent and held between 0 and 100, so 57.6 gives
    // 58.
    return std::clamp<std::int64_t>(percent, 0, 100);
}

std::int64_t BatteryStatisticsViewModel::maximumCapacity() const {
    auto s = current<BatteryStatisticsModel>();
    return s ? s->maximumCapacity : 0;
}

double BatteryStatisticsViewModel::usage() const {
    auto s = current<BatteryStatisticsModel>();
    if (!s) return 0;
    // The ratio of the current counter to the full counter in percent, passed through the base
    // class's normalize; 45 of 60 gives 75.
    return normalize(static_cast<double>(s->currentCapacity) * 100 / static_cast<double>(s->maximumCapacity));
}

std::optional<std::string> BatteryStatisticsViewModel::state() const {
    auto s = current<BatteryStatisticsModel>();
    return s ? s->state : std::nullopt;
}

std::int64_t BatteryStatisticsViewModel::timeToFull() const {
    auto s = current<BatteryStatisticsModel>();
    return s ? s->timeToFull : 0;
}

std::int64_t BatteryStatisticsViewModel::timeToEmpty() const {
    auto s = current<BatteryStatisticsModel>();
    return s ? s->timeToEmpty : 0;
}

// A new empty model on each call, so no state from an earlier reading carries over.
std::shared_ptr<StatisticsModel> BatteryStatisticsViewModel::restartModel() const {
    return std::make_shared<BatteryStatisticsModel>();
}
