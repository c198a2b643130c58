#pragma once

#include <memory>
#include <mutex>

#include "Platform/SharedSnapshot.h"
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
    // Readers on other threads see the old pair or the new one, never a half-linked one.
    void update();
    // Unlinks the sample before the current one.
    void dropPreviousStatistics();

protected:
    // The model an empty view model samples from; nullptr keeps it empty for good.
    virtual std::shared_ptr<StatisticsModel> restartModel() const { return nullptr; }

    template <class T> std::shared_ptr<T> current() const { return std::dynamic_pointer_cast<T>(statistics()); }

    // The current sample and the one it is linked to, read together.
    template <class T> struct Pair {
        std::shared_ptr<T> current;
        std::shared_ptr<T> previous;
    };
    template <class T> Pair<T> pair() const {
        std::lock_guard lock(linkMutex_);
        auto now = std::dynamic_pointer_cast<T>(statistics());
        return {now, now ? std::dynamic_pointer_cast<T>(now->lastStatistics()) : nullptr};
    }

private:
    platform::SharedSnapshot<StatisticsModel> statistics_;
    // Held while a sample is linked and published, and while a pair is read.
    mutable std::mutex linkMutex_;
    // One reading at a time.
    std::mutex updateMutex_;
};
