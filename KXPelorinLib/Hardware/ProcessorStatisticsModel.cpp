#include "ProcessorStatisticsModel.h"

#include "Platform/HostStatistics.h"

// Linux splits the processor's time finer than the three states kept here. Every state in which
// a processor runs something counts as busy: niced work is user time, and interrupt work and time
// stolen by a hypervisor are system time. Waiting for input/output is idle time.
std::shared_ptr<StatisticsModel> ProcessorStatisticsModel::sample() {
    auto load = platform::HostStatistics::current()->cpuLoad();
    if (!load) {
        raiseException("Failed to call host_statistics(HOST_CPU_LOAD_INFO).");
        return nullptr;
    }
    auto reading = std::make_shared<ProcessorStatisticsModel>();
    reading->setTimestamp(currentDate());
    const auto& t = load->total;
    reading->userTicks = t.user + t.nice;
    reading->systemTicks = t.system + t.irq + t.softirq + t.steal;
    reading->idleTicks = t.idle + t.iowait;
    return reading;
}
