#include "StatisticsViewModel.h"

#include <utility>

StatisticsViewModel::StatisticsViewModel(std::shared_ptr<StatisticsModel> initial) : statistics_(std::move(initial)) {}

void StatisticsViewModel::update() {
    auto current = statistics();
    if (!current) current = restartModel();
    std::shared_ptr<StatisticsModel> next;
    if (current) next = current->updateLastStatistics(current->sample());
    setStatistics(std::move(next));
}
