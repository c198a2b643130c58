#pragma once

#include "StatisticsViewModel.h"

class ProcessorStatisticsViewModel : public StatisticsViewModel {
public:
    static ProcessorStatisticsViewModel& sharedInstance();
    ProcessorStatisticsViewModel();

    // Percent of all processor ticks over the last cycle.
    double userUsage() const;
    double systemUsage() const;
    double totalUsage() const;
};
