#include "ProcessorStatisticsModel.h"

#include "Platform/HostStatistics.h"

// Linux splits the processor's time finer than the three states kept here: interrupt work is
// system time and waiting for input/output is idle time. Niced user time is left out, as the
// fourth (nice) state is elsewhere, and so is time stolen by a hypervisor.
std::shared_ptr<StatisticsModel> ProcessorStatisticsModel::sample() {
    auto load = platform::HostStatistics::current()->cpuLoad();
    if (!load) {
        raiseException("Failed to call host_statistics(HOST_CPU_LOAD_INFO).");
        return nullptr;
    }
    auto reading = std::make_shared<ProcessorStatisticsModel>();
    reading->setTimestamp(currentDate());
    const auto& t = load->total;
    reading->userTicks = t.user;
    reading->systemTicks = t.system + t.irq + t.softirq;
    reading->idleTicks = t.idle + t.iowait;
    return reading;
}
