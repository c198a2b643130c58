#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "StatisticsModel.h"

// Traffic totals since start-up over the machine's physical network interfaces, and each
// interface's own counters, from which the rates are taken interface by interface.
class NetworkStatisticsModel : public StatisticsModel {
public:
    std::int64_t receivedBytes = 0;
    std::int64_t sentBytes = 0;
    std::int64_t receivedPackets = 0;
    std::int64_t sentPackets = 0;

    struct Counters {
        std::int64_t receivedBytes = 0;
        std::int64_t sentBytes = 0;
    };
    std::map<std::string, Counters> interfaces;  // by interface name

    std::shared_ptr<StatisticsModel> sample() override;
};
