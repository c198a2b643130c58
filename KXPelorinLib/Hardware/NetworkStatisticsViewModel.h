#pragma once

#include "StatisticsViewModel.h"

class NetworkStatisticsViewModel : public StatisticsViewModel {
public:
    static NetworkStatisticsViewModel& sharedInstance();
    NetworkStatisticsViewModel();

    // Bytes per second over the last cycle.
    double averageUploadSpeed() const;
    double averageDownloadSpeed() const;
};
