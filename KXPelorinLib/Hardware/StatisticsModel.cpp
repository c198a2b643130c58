/*
 * Implements the sample base. The timestamp is an atomic double that holds NaN when absent, and
 * the link to the previous sample is swapped atomically. updateLastStatistics is the relinking
 * step that keeps the chain two samples long.
 */
#include "StatisticsModel.h"

#include <cmath>
#include <limits>
#include <utility>

#include "Platform/Clock.h"

double normalize(double value) {
    // 0/0 gives NaN and x/0 gives infinity; both read as 0.
    if (std::isnan(value) || std::isinf(value)) return 0;
    return value;
}

void raiseException(const std::string&) {}

std::optional<platform::Date> StatisticsModel::timestamp() const {
    double seconds = timestamp_.load();
    // NaN is the value from construction or from setting an absent timestamp.
    if (std::isnan(seconds)) return std::nullopt;
    return platform::Date{seconds};
}

void StatisticsModel::setTimestamp(std::optional<platform::Date> timestamp) {
    timestamp_.store(timestamp ? timestamp->secondsSince1970 : std::numeric_limits<double>::quiet_NaN());
}

std::shared_ptr<StatisticsModel> StatisticsModel::lastStatistics() const { return lastStatistics_.load(); }

void StatisticsModel::setLastStatistics(std::shared_ptr<StatisticsModel> statistics) {
    lastStatistics_.store(std::move(statistics));
}

std::shared_ptr<StatisticsModel> StatisticsModel::sample() {
    raiseException("The derived class should overwrite this method.");
    return nullptr;
}

// A failed reading returns nullptr and leaves this sample's link untouched.
std::shared_ptr<StatisticsModel> StatisticsModel::updateLastStatistics(std::shared_ptr<StatisticsModel> statistics) {
    if (!statistics) return nullptr;
    statistics->setLastStatistics(shared_from_this());
    // Dropping this sample's own predecessor bounds the chain. For example, with B linked to A,
    // sampling B gives C linked to B, and B's link to A is cleared.
    setLastStatistics(nullptr);
    return statistics;
}

double StatisticsModel::timestampSeconds() const {
    auto stamp = timestamp();
    // An absent timestamp counts as the reference date.
    return stamp ? stamp->secondsSince1970 : referenceDateSeconds;
}

platform::Date StatisticsModel::currentDate() { return platform::Date{platform::Clock::current().secondsSince1970()}; }
