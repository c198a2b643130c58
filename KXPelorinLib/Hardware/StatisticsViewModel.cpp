/*
 * Runs the sampling cycle. updateMutex_ lets only one update run at a time. The reading is taken
 * outside the link lock. linkMutex_ covers the relinking and the publishing, so pair() never sees
 * the new sample without its link.
 */
#include "StatisticsViewModel.h"

#include <utility>

StatisticsViewModel::StatisticsViewModel(std::shared_ptr<StatisticsModel> initial) : statistics_(std::move(initial)) {}

void StatisticsViewModel::update() {
    std::lock_guard updating(updateMutex_);
    auto current = statistics();
    // An empty view model samples from restartModel(). If that returns nullptr, null is published
    // again.
    if (!current) current = restartModel();
    // The reading is taken outside the link lock: readers wait only for the relinking.
    auto reading = current ? current->sample() : nullptr;
    std::lock_guard link(linkMutex_);
    std::shared_ptr<StatisticsModel> next;
    // A null reading gives a null next sample, which empties the view model.
    if (current) next = current->updateLastStatistics(std::move(reading));
    setStatistics(std::move(next));
}

void StatisticsViewModel::dropPreviousStatistics() {
    std::lock_guard link(linkMutex_);
    if (auto current = statistics()) current->setLastStatistics(nullptr);
}
