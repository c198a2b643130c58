#include "NetworkStatisticsViewModel.h"

#include <cstdint>
#include <memory>

#include "NetworkStatisticsModel.h"

namespace {

// Bytes of `field` per second between the previous and the current sample.
double rate(const std::shared_ptr<NetworkStatisticsModel>& current, std::int64_t NetworkStatisticsModel::*field) {
    if (!current) return 0;
    auto previous = std::dynamic_pointer_cast<NetworkStatisticsModel>(current->lastStatistics());
    std::int64_t delta = (*current).*field - (previous ? (*previous).*field : 0);
    double previousSeconds = previous ? previous->timestampSeconds() : StatisticsModel::referenceDateSeconds;
    double interval = current->timestampSeconds() - previousSeconds;
    return normalize(static_cast<double>(delta) / interval);
}

}  // namespace

NetworkStatisticsViewModel& NetworkStatisticsViewModel::sharedInstance() {
    static NetworkStatisticsViewModel instance;
    return instance;
}

NetworkStatisticsViewModel::NetworkStatisticsViewModel()
    : StatisticsViewModel(std::make_shared<NetworkStatisticsModel>()) {}

double NetworkStatisticsViewModel::averageUploadSpeed() const {
    return rate(current<NetworkStatisticsModel>(), &NetworkStatisticsModel::sentBytes);
}

double NetworkStatisticsViewModel::averageDownloadSpeed() const {
    return rate(current<NetworkStatisticsModel>(), &NetworkStatisticsModel::receivedBytes);
}
