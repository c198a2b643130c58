#pragma once

#include <cstdint>
#include <memory>

#include "StatisticsModel.h"

// Traffic totals since start-up over the machine's network interfaces.
class NetworkStatisticsModel : public StatisticsModel {
public:
    std::int64_t receivedBytes = 0;
    std::int64_t sentBytes = 0;
    std::int64_t receivedPackets = 0;
    std::int64_t sentPackets = 0;

    std::shared_ptr<StatisticsModel> sample() override;
};
