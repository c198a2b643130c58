#pragma once

#include "StatisticsViewModel.h"

class NetworkStatisticsViewModel : public StatisticsViewModel {
public:
    static NetworkStatisticsViewModel& sharedInstance();
    NetworkStatisticsViewModel();

    // Bytes per second over the last cycle.
    double averageUploadSpeed() const;
    double averageDownloadSpeed() const;

protected:
    // A failed reading empties the view model for one cycle only.
    std::shared_ptr<StatisticsModel> restartModel() const override;
};
