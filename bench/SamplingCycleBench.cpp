#include <benchmark/benchmark.h>

#include <time.h>

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>

#include "KXPelorinLib/Hardware/BatteryStatisticsViewModel.h"
#include "KXPelorinLib/Hardware/MemoryStatisticsViewModel.h"
#include "KXPelorinLib/Hardware/NetworkStatisticsViewModel.h"
#include "KXPelorinLib/Hardware/Observer.h"
#include "KXPelorinLib/Hardware/ProcessManager.h"
#include "KXPelorinLib/Hardware/ProcessorStatisticsViewModel.h"
#include "Platform/HostStatistics.h"
#include "Platform/RunningApplications.h"
#include "SyntheticHost.h"

namespace {

namespace fs = std::filesystem;

// The observer's period once it has settled, and the running applications' poll interval.
constexpr double kPeriodSeconds = 1.5;
constexpr double kRescanPeriodSeconds = 2.0;

double processCpuSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Built once per size: the benchmark library calls a benchmark several times while it settles
// on an iteration count.
kxpbench::SyntheticHost& host(std::size_t processes) {
    static std::map<std::size_t, std::unique_ptr<kxpbench::SyntheticHost>> hosts;
    auto& slot = hosts[processes];
    if (!slot) slot = std::make_unique<kxpbench::SyntheticHost>(processes);
    return *slot;
}

// The process manager follows `applications` for as long as this lives and forgets its table
// afterwards, so one benchmark's rows never reach the next.
class FollowedApplications {
public:
    explicit FollowedApplications(platform::RunningApplications& applications) {
        ProcessManager::sharedInstance().registerObservation(applications);
    }
    ~FollowedApplications() {
        auto& manager = ProcessManager::sharedInstance();
        manager.unregisterObservation();
        std::lock_guard lock(manager.lock());
        manager.processes().clear();
    }
    FollowedApplications(const FollowedApplications&) = delete;
    FollowedApplications& operator=(const FollowedApplications&) = delete;

    static std::size_t rows() {
        auto& manager = ProcessManager::sharedInstance();
        std::lock_guard lock(manager.lock());
        return manager.processes().size();
    }
};

// One turn of the observer's loop, one step after the other instead of in parallel: the four
// machine samplers and the update of every process row.
void samplingCycle(const Observer::ProcessHooks& hooks) {
    ProcessorStatisticsViewModel::sharedInstance().update();
    MemoryStatisticsViewModel::sharedInstance().update();
    NetworkStatisticsViewModel::sharedInstance().update();
    BatteryStatisticsViewModel::sharedInstance().update();
    hooks.updateProcesses();
}

enum class Work {
    cycle,        // the observer's loop at its 1.5 s period
    rescan,       // the running applications' rescan at its 2 s period
    cycleRescan,  // both in every 1.5 s cycle: an upper bound for the two together
};

double periodOf(Work work) { return work == Work::rescan ? kRescanPeriodSeconds : kPeriodSeconds; }

void run(benchmark::State& state, Work work, platform::RunningApplications& applications, std::size_t processes) {
    const auto hooks = Observer::processManagerHooks();
    FollowedApplications followed(applications);
    const auto once = [&] {
        if (work != Work::cycle) applications.refresh();
        if (work != Work::rescan) samplingCycle(hooks);
    };
    once();  // the first cycle has no previous sample to pair with

    const double start = processCpuSeconds();
    for (auto _ : state)
        once();
    const double perRun = (processCpuSeconds() - start) / static_cast<double>(state.iterations());

    state.counters["processes"] = static_cast<double>(processes);
    state.counters["app_rows"] = static_cast<double>(FollowedApplications::rows());
    state.counters["cpu_us"] = perRun * 1e6;
    state.counters["core_pct"] = perRun / periodOf(work) * 100.0;
}

void onSyntheticProc(benchmark::State& state, Work work) {
    auto& machine = host(static_cast<std::size_t>(state.range(0)));
    platform::HostStatistics::setCurrent(std::make_shared<platform::HostStatistics>(
        machine.root(), kxpbench::SyntheticHost::pageSize, kxpbench::SyntheticHost::clockTicks));
    platform::RunningApplications applications(machine.applicationOptions());
    run(state, work, applications, machine.processCount());
    platform::HostStatistics::setCurrent(nullptr);
}

void onThisMachine(benchmark::State& state, Work work) {
    platform::HostStatistics::setCurrent(nullptr);
    platform::RunningApplications applications(platform::RunningApplications::defaultOptions("/"));
    std::size_t processes = 0;
    std::error_code ec;
    for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
        const auto name = it->path().filename().string();
        if (!name.empty() && name.find_first_not_of("0123456789") == std::string::npos) ++processes;
    }
    run(state, work, applications, processes);
}

void BM_SamplingCycle(benchmark::State& state) { onSyntheticProc(state, Work::cycle); }
void BM_ApplicationsRescan(benchmark::State& state) { onSyntheticProc(state, Work::rescan); }
void BM_SamplingCycleWithRescan(benchmark::State& state) { onSyntheticProc(state, Work::cycleRescan); }
void BM_SamplingCycleThisMachine(benchmark::State& state) { onThisMachine(state, Work::cycle); }
void BM_ApplicationsRescanThisMachine(benchmark::State& state) { onThisMachine(state, Work::rescan); }
void BM_SamplingCycleWithRescanThisMachine(benchmark::State& state) { onThisMachine(state, Work::cycleRescan); }

void syntheticSizes(benchmark::internal::Benchmark* benchmark) {
    benchmark->ArgName("processes")->Arg(300)->Arg(600)->Arg(1200);
}

BENCHMARK(BM_SamplingCycle)->Apply(syntheticSizes)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ApplicationsRescan)->Apply(syntheticSizes)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SamplingCycleWithRescan)->Apply(syntheticSizes)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SamplingCycleThisMachine)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ApplicationsRescanThisMachine)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SamplingCycleWithRescanThisMachine)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
