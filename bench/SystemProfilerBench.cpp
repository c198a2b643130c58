// The profiler program run cold, once per data type and iteration: a new process each time, as
// the hardware page starts it (the page's own cache is not involved).
#include <benchmark/benchmark.h>

#include <string>

#include "Platform/Subprocess.h"

namespace {

void profile(benchmark::State& state, const std::string& type) {
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto ran = platform::subprocess::run({KXP_PROFILER_PATH, type}, platform::subprocess::ErrorOutput::captured);
        if (!ran || ran->status != 0) {
            state.SkipWithError("the profiler program failed");
            return;
        }
        bytes = ran->output.size();
        benchmark::DoNotOptimize(ran->output);
    }
    state.counters["output_bytes"] = static_cast<double>(bytes);
}

}  // namespace

BENCHMARK_CAPTURE(profile, SPHardwareDataType, std::string("SPHardwareDataType"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(profile, SPMemoryDataType, std::string("SPMemoryDataType"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(profile, SPDisplaysDataType, std::string("SPDisplaysDataType"))->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
