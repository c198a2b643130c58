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

protected:
    // A failed reading empties the view model for one cycle only.
    std::shared_ptr<StatisticsModel> restartModel() const override;
};
