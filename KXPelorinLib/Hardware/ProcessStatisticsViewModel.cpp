/*
 * Derives one application's figures from its view model's current sample and the sample linked to
 * it. The name, pid, icon and terminate requests read only the current sample's application.
 * cpuUsage reads both samples together under the link lock, so the two always belong to the same
 * cycle. snapshot copies the current figures into a new sample owned by a new view model, so a
 * list can be sorted on values that no sampler changes.
 */
#include "ProcessStatisticsViewModel.h"

#include <memory>

#include "ProcessStatisticsModel.h"

ProcessStatisticsViewModel::ProcessStatisticsViewModel()
    : StatisticsViewModel(std::make_shared<ProcessStatisticsModel>()) {}

namespace {

// Gives nullptr when the view model is empty or its sample is not a ProcessStatisticsModel, since
// current<> casts dynamically.
platform::RunningApplicationPtr applicationOf(const std::shared_ptr<ProcessStatisticsModel>& sample) {
    return sample ? sample->application : nullptr;
}

}  // namespace

pid_t ProcessStatisticsViewModel::pid() const {
    auto application = applicationOf(current<ProcessStatisticsModel>());
    return application ? application->processIdentifier() : 0;
}

std::optional<std::string> ProcessStatisticsViewModel::name() const {
    auto application = applicationOf(current<ProcessStatisticsModel>());
    if (!application) return std::nullopt;
    return application->localizedName();
}

std::optional<std::string> ProcessStatisticsViewModel::icon() const {
    auto application = applicationOf(current<ProcessStatisticsModel>());
    if (!application) return std::nullopt;
    return application->icon();
}

double ProcessStatisticsViewModel::cpuUsage() const {
    // The result is busy seconds divided by elapsed seconds. For example, if user plus system time
    // grew from 10.0 to 10.5 over 2 s, the usage is 0.5 * 100 / 2 = 25 percent.
    const auto [now, previous] = pair<ProcessStatisticsModel>();
    if (!now) return 0;
    double busy = now->userTime + now->systemTime - (previous ? previous->userTime + previous->systemTime : 0);
    // With no previous sample, all busy time since the process started is measured against the
    // time since the reference date.
    double previousSeconds = previous ? previous->timestampSeconds() : StatisticsModel::referenceDateSeconds;
    // Equal timestamps divide by zero; normalize turns the resulting infinity or NaN into 0.
    return normalize(busy * 100 / (now->timestampSeconds() - previousSeconds));
}

std::int64_t ProcessStatisticsViewModel::memoryUsage() const {
    auto now = current<ProcessStatisticsModel>();
    return now ? now->residentSize : 0;
}

bool ProcessStatisticsViewModel::terminate() {
    auto application = applicationOf(current<ProcessStatisticsModel>());
    // With no application, this returns false and sends no request.
    return application && application->terminate();
}

bool ProcessStatisticsViewModel::forceTerminate() {
    auto application = applicationOf(current<ProcessStatisticsModel>());
    return application && application->forceTerminate();
}

std::shared_ptr<ProcessStatisticsViewModel> ProcessStatisticsViewModel::snapshot() const {
    const auto [now, previous] = pair<ProcessStatisticsModel>();
    auto copy = std::make_shared<ProcessStatisticsViewModel>();
    if (!now) {
        // The constructor gave the copy a blank initial sample, so it must be cleared here for the
        // copy to be empty too.
        copy->setStatistics(nullptr);
        return copy;
    }
    // The figures go into a new sample instead of sharing the live one. update() later cuts the
    // live sample's link, but this copy keeps its own link to the previous sample.
    auto frozen = std::make_shared<ProcessStatisticsModel>();
    frozen->setTimestamp(now->timestamp());
    frozen->application = now->application;
    frozen->userTicks = now->userTicks;
    frozen->systemTicks = now->systemTicks;
    frozen->userTime = now->userTime;
    frozen->systemTime = now->systemTime;
    frozen->residentSize = now->residentSize;
    // The previous sample is never written again but for its own link, which is not read here.
    frozen->setLastStatistics(previous);
    copy->setStatistics(std::move(frozen));
    return copy;
}
