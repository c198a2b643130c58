#include "BatteryStatisticsViewModel.h"

#include <memory>

#include "BatteryStatisticsModel.h"

BatteryStatisticsViewModel& BatteryStatisticsViewModel::sharedInstance() {
    static BatteryStatisticsViewModel instance;
    return instance;
}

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
    auto s = current<BatteryStatisticsModel>();
    return s ? s->currentCapacity : 0;
}

std::int64_t BatteryStatisticsViewModel::maximumCapacity() const {
    auto s = current<BatteryStatisticsModel>();
    return s ? s->maximumCapacity : 0;
}

double BatteryStatisticsViewModel::usage() const {
    auto s = current<BatteryStatisticsModel>();
    if (!s) return 0;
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
