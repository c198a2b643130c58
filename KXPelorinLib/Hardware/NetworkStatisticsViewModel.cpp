#include "NetworkStatisticsViewModel.h"

#include <cstdint>
#include <memory>

#include "NetworkStatisticsModel.h"

namespace {

using Counters = NetworkStatisticsModel::Counters;

// Bytes of `field` per second between the previous and the current sample, summed interface by
// interface. An interface that appeared or vanished in between, or whose counter went down (a
// reset), adds nothing for that cycle.
double rate(const std::shared_ptr<NetworkStatisticsModel>& current,
            const std::shared_ptr<NetworkStatisticsModel>& previous, std::int64_t Counters::*field) {
    if (!current || !previous) return 0;
    std::int64_t delta = 0;
    for (const auto& [name, now] : current->interfaces) {
        const auto before = previous->interfaces.find(name);
        if (before == previous->interfaces.end()) continue;
        const std::int64_t step = now.*field - before->second.*field;
        if (step > 0) delta += step;
    }
    const double interval = current->timestampSeconds() - previous->timestampSeconds();
    return normalize(static_cast<double>(delta) / interval);
}

}  // namespace

NetworkStatisticsViewModel& NetworkStatisticsViewModel::sharedInstance() {
    static NetworkStatisticsViewModel instance;
    return instance;
}

NetworkStatisticsViewModel::NetworkStatisticsViewModel()
    : StatisticsViewModel(std::make_shared<NetworkStatisticsModel>()) {}

std::shared_ptr<StatisticsModel> NetworkStatisticsViewModel::restartModel() const {
    return std::make_shared<NetworkStatisticsModel>();
}

double NetworkStatisticsViewModel::averageUploadSpeed() const {
    const auto [now, previous] = pair<NetworkStatisticsModel>();
    return rate(now, previous, &Counters::sentBytes);
}

double NetworkStatisticsViewModel::averageDownloadSpeed() const {
    const auto [now, previous] = pair<NetworkStatisticsModel>();
    return rate(now, previous, &Counters::receivedBytes);
}
