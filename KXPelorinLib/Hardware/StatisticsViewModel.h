#pragma once

#include <atomic>
#include <memory>

#include "StatisticsModel.h"

// Keeps the latest sample (which holds the one before it) and derives figures from the pair.
class StatisticsViewModel {
public:
    explicit StatisticsViewModel(std::shared_ptr<StatisticsModel> initial);
    virtual ~StatisticsViewModel() = default;
    StatisticsViewModel(const StatisticsViewModel&) = delete;
    StatisticsViewModel& operator=(const StatisticsViewModel&) = delete;

    std::shared_ptr<StatisticsModel> statistics() const { return statistics_.load(); }
    void setStatistics(std::shared_ptr<StatisticsModel> statistics) { statistics_.store(std::move(statistics)); }

    // Takes a new reading and pairs it with the current one. A failed reading leaves the view
    // model empty, and an empty one is sampled again only when restartModel() gives a model.
    void update();

protected:
    // The model an empty view model samples from; nullptr keeps it empty for good.
    virtual std::shared_ptr<StatisticsModel> restartModel() const { return nullptr; }

    template <class T> std::shared_ptr<T> current() const { return std::dynamic_pointer_cast<T>(statistics()); }
    template <class T> static std::shared_ptr<T> previousOf(const std::shared_ptr<T>& current) {
        return current ? std::dynamic_pointer_cast<T>(current->lastStatistics()) : nullptr;
    }

private:
    std::atomic<std::shared_ptr<StatisticsModel>> statistics_;
};
