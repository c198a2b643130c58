#include "NetworkStatisticsModel.h"

#include "Platform/HostStatistics.h"

// Only physical interfaces count: the loopback never leaves the machine, and a tunnel, bridge or
// veth carries traffic that a physical interface counts as well.
std::shared_ptr<StatisticsModel> NetworkStatisticsModel::sample() {
    auto interfaces = platform::HostStatistics::current()->networkInterfaces();
    if (!interfaces) {
        raiseException("Failed to call sysctl(CTL_NET, PF_ROUTE, NET_RT_IFLIST2).");
        return nullptr;
    }
    auto reading = std::make_shared<NetworkStatisticsModel>();
    reading->setTimestamp(currentDate());
    for (const auto& interface : *interfaces) {
        if (interface.isVirtual) continue;
        reading->receivedBytes += interface.receivedBytes;
        reading->sentBytes += interface.sentBytes;
        reading->receivedPackets += interface.receivedPackets;
        reading->sentPackets += interface.sentPackets;
        reading->interfaces[interface.name] = {interface.receivedBytes, interface.sentBytes};
    }
    return reading;
}
