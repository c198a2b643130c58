/*
 * Derives machine-wide processor percentages from the cumulative tick counts of the current sample
 * and the one linked to it. Each figure reads the pair under the link lock, takes the difference
 * per state, and divides its share by the sum of all three differences. For example, deltas of 30
 * user, 20 system and 50 idle ticks give 30, 20 and 50 percent.
 */
#include "ProcessorStatisticsViewModel.h"

#include <cstdint>
#include <memory>

#include "ProcessorStatisticsModel.h"

namespace {

struct Deltas {
    std::int64_t user = 0;
    std::int64_t system = 0;
    std::int64_t idle = 0;
    double all() const { return static_cast<double>(user + system + idle); }
};

Deltas deltasOf(const std::shared_ptr<ProcessorStatisticsModel>& current,
                const std::shared_ptr<ProcessorStatisticsModel>& previous) {
    Deltas d;
    // An empty view model gives all-zero deltas. all() is then 0, and the NaN from 0/0 is
    // normalized to 0.
    if (!current) return d;
    // Without a previous sample, the counts since start-up are used as the deltas.
    d.user = current->userTicks - (previous ? previous->userTicks : 0);
    d.system = current->systemTicks - (previous ? previous->systemTicks : 0);
    d.idle = current->idleTicks - (previous ? previous->idleTicks : 0);
    return d;
}

}  // namespace

ProcessorStatisticsViewModel& ProcessorStatisticsViewModel::sharedInstance() {
    static ProcessorStatisticsViewModel instance;
    return instance;
}

ProcessorStatisticsViewModel::ProcessorStatisticsViewModel()
    : StatisticsViewModel(std::make_shared<ProcessorStatisticsModel>()) {}

// Returns a blank model so that the next update() samples again after a failed reading, instead of
// the view model staying empty for good.
std::shared_ptr<StatisticsModel> ProcessorStatisticsViewModel::restartModel() const {
    return std::make_shared<ProcessorStatisticsModel>();
}

double ProcessorStatisticsViewModel::userUsage() const {
    const auto [now, previous] = pair<ProcessorStatisticsModel>();
    auto d = deltasOf(now, previous);
    return normalize(static_cast<double>(d.user) * 100 / d.all());
}

double ProcessorStatisticsViewModel::systemUsage() const {
    const auto [now, previous] = pair<ProcessorStatisticsModel>();
    auto d = deltasOf(now, previous);
    return normalize(static_cast<double>(d.system) * 100 / d.all());
}

double ProcessorStatisticsViewModel::totalUsage() const {
    const auto [now, previous] = pair<ProcessorStatisticsModel>();
    auto d = deltasOf(now, previous);
    // Busy means user plus system, so idle time is the remainder: 50 percent busy with the example
    // deltas above.
    return normalize(static_cast<double>(d.user + d.system) * 100 / d.all());
}
