#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "StatisticsViewModel.h"

// One running application's figures. The process manager creates it, sets the application on
// its initial sample and updates it under its lock.
class ProcessStatisticsViewModel : public StatisticsViewModel {
public:
    ProcessStatisticsViewModel();

    pid_t pid() const;  // 0 once the application has gone
    std::optional<std::string> name() const;
    std::optional<std::string> icon() const;  // a theme icon name or an absolute path
    double cpuUsage() const;  // percent of one processor; above 100 with several busy cores
    std::int64_t memoryUsage() const;  // resident bytes

    // False when nothing could be sent (no application, or it has already gone).
    bool terminate();
    bool forceTerminate();

    // A view model of its own holding a copy of the current figures, which no sampler changes:
    // what a list is sorted on.
    std::shared_ptr<ProcessStatisticsViewModel> snapshot() const;
};
