#include "NetworkStatisticsModel.h"

#include "Platform/HostStatistics.h"

// The loopback interface is not counted: its traffic never leaves the machine.
std::shared_ptr<StatisticsModel> NetworkStatisticsModel::sample() {
    auto interfaces = platform::HostStatistics::current()->networkInterfaces();
    if (!interfaces) {
        raiseException("Failed to call sysctl(CTL_NET, PF_ROUTE, NET_RT_IFLIST2).");
        return nullptr;
    }
    auto reading = std::make_shared<NetworkStatisticsModel>();
    reading->setTimestamp(currentDate());
    for (const auto& interface : *interfaces) {
        reading->receivedBytes += interface.receivedBytes;
        reading->sentBytes += interface.sentBytes;
        reading->receivedPackets += interface.receivedPackets;
        reading->sentPackets += interface.sentPackets;
    }
    return reading;
}
