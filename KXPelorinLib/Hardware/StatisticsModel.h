#pragma once

#include <atomic>
#include <limits>
#include <memory>
#include <optional>
#include <string>

#include "Platform/SharedSnapshot.h"
#include "Platform/Value.h"

// Every usage and rate passes through here, so a division by zero reads as 0.
double normalize(double value);
// Receives the text of every sampler failure. It must return normally: the samplers go on to
// report "no sample".
void raiseException(const std::string& text);

// The base of every statistics sample: one reading plus the reading before it. The chain is at
// most two long. Both properties may be read and written from any thread; a read hands out a
// reference that stays valid after the property changes.
class StatisticsModel : public std::enable_shared_from_this<StatisticsModel> {
public:
    StatisticsModel() = default;
    virtual ~StatisticsModel() = default;
    StatisticsModel(const StatisticsModel&) = delete;
    StatisticsModel& operator=(const StatisticsModel&) = delete;

    std::optional<platform::Date> timestamp() const;
    void setTimestamp(std::optional<platform::Date> timestamp);
    std::shared_ptr<StatisticsModel> lastStatistics() const;
    void setLastStatistics(std::shared_ptr<StatisticsModel> statistics);

    // A new reading of the same kind, or nullptr when the reading fails.
    virtual std::shared_ptr<StatisticsModel> sample();
    // Called on the previous sample: links `statistics` to it, drops its own predecessor and
    // returns `statistics`.
    std::shared_ptr<StatisticsModel> updateLastStatistics(std::shared_ptr<StatisticsModel> statistics);

    // The timestamp in seconds since 1970; an absent one counts as the platform's reference
    // date, 2001-01-01 00:00:00 UTC.
    double timestampSeconds() const;
    static platform::Date currentDate();
    static constexpr double referenceDateSeconds = 978'307'200.0;

private:
    // NaN stands for "no timestamp".
    std::atomic<double> timestamp_{std::numeric_limits<double>::quiet_NaN()};
    platform::SharedSnapshot<StatisticsModel> lastStatistics_;
};
