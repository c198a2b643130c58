#include "ProcessStatisticsModel.h"

#include <string>

#include "Platform/HostStatistics.h"

std::shared_ptr<StatisticsModel> ProcessStatisticsModel::sample() {
    if (application && application->isTerminated()) return nullptr;

    auto reading = std::make_shared<ProcessStatisticsModel>();
    reading->setTimestamp(currentDate());
    // Linked to this sample; this one keeps its own link until its view model relinks both under
    // its lock, so a reader of the published pair never sees it cut.
    reading->setLastStatistics(shared_from_this());

    auto host = platform::HostStatistics::current();
    pid_t pid = application ? application->processIdentifier() : 0;
    auto task = host->processSample(pid);
    if (!task) {
        raiseException("Failed to call proc_pidinfo(" + std::to_string(pid) + ", PROC_PIDTASKINFO).");
        return reading;
    }
    reading->application = application;
    reading->userTicks = task->userTicks;
    reading->systemTicks = task->systemTicks;
    reading->userTime = task->userTime;
    reading->systemTime = task->systemTime;
    reading->residentSize = task->residentSize;
    return reading;
}
