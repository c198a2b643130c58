#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <QApplication>
#include <QBuffer>
#include <QByteArray>
#include <QImage>

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "KXPelorin/Main/Common/QtMainLoopDriver.h"
#include "KXPelorin/Main/Home/Controllers/PLOverviewController.h"
#include "KXPelorin/Main/Home/Views/ProcessIconCache.h"
#include "KXPelorinLib/Hardware/BatteryStatisticsViewModel.h"
#include "KXPelorinLib/Hardware/MemoryStatisticsViewModel.h"
#include "KXPelorinLib/Hardware/NetworkStatisticsViewModel.h"
#include "KXPelorinLib/Hardware/Observer.h"
#include "KXPelorinLib/Hardware/ProcessManager.h"
#include "KXPelorinLib/Hardware/ProcessStatisticsViewModel.h"
#include "KXPelorinLib/Hardware/ProcessorStatisticsViewModel.h"
#include "Platform/Dispatch.h"
#include "Platform/HostStatistics.h"
#include "Platform/NotificationCenter.h"
#include "Platform/RunningApplications.h"
#include "SyntheticHost.h"

namespace {

// A 512-pixel PNG of the kind AppImage and Electron programs name by absolute path.
std::string largePicture() {
    QImage image(512, 512, QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) image.setPixel(x, y, qRgba(x % 256, y % 256, (x * y) % 256, 255));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// The main thread's share of one sampling tick on the overview page: the six notifications of a
// cycle reach their handlers, which refresh the five cards and rebuild both process lists from a
// table of every application of a synthetic machine with `processes` processes. The repaint
// that follows is left out. With a second argument of 1, every desktop entry names a large PNG
// by absolute path instead of a theme icon.
void BM_OverviewTick(benchmark::State& state) {
    const auto processes = static_cast<std::size_t>(state.range(0));
    kxpbench::SyntheticHost machine(processes, state.range(1) ? largePicture() : std::string());
    platform::HostStatistics::setCurrent(std::make_shared<platform::HostStatistics>(
        machine.root(), kxpbench::SyntheticHost::pageSize, kxpbench::SyntheticHost::clockTicks));
    platform::RunningApplications applications(machine.applicationOptions());
    auto& manager = ProcessManager::sharedInstance();
    manager.registerObservation(applications);
    // Two samples of every kind, as after the loop's first cycles.
    for (int n = 0; n < 2; ++n) {
        ProcessorStatisticsViewModel::sharedInstance().update();
        MemoryStatisticsViewModel::sharedInstance().update();
        NetworkStatisticsViewModel::sharedInstance().update();
        BatteryStatisticsViewModel::sharedInstance().update();
        Observer::processManagerHooks().updateProcesses();
    }

    const auto readsBefore = ProcessIconCache::shared().fileLoads();
    PLOverviewController page;
    page.view()->resize(1152, 702);
    page.view()->show();
    auto& center = platform::NotificationCenter::defaultCenter();
    for (auto _ : state) {
        center.post(Observer::heartBeatNotification);
        center.post(Observer::batteryStatsNotification);
        center.post(Observer::processorStatsNotification);
        center.post(Observer::memoryStatsNotification);
        center.post(Observer::networkStatsNotification);
        center.post(Observer::processStatsNotification);
        // Painting follows at the window system's pace; it is not part of the tick's updates.
        state.PauseTiming();
        QApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["applications"] = static_cast<double>(machine.applicationCount());
    // Each picture file read once, off the main thread, whatever the number of ticks.
    state.counters["iconFileReads"] = static_cast<double>(ProcessIconCache::shared().fileLoads() - readsBefore);

    manager.unregisterObservation();
    {
        std::lock_guard lock(manager.lock());
        manager.processes().clear();
    }
    platform::HostStatistics::setCurrent(nullptr);
}

}  // namespace

BENCHMARK(BM_OverviewTick)
    ->ArgNames({"processes", "pictureIcons"})
    ->Args({500, 0})
    ->Args({500, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(200);

int main(int argc, char** argv) {
    // Offscreen, and the page's profiler cache in a scratch home rather than the user's.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const auto home = std::filesystem::temp_directory_path() / "kxp-bench-overview-home";
    std::filesystem::create_directories(home);
    setenv("HOME", home.c_str(), 1);
    QApplication app(argc, argv);
    // Work the page posts to the main queue (pictures read on workers) arrives between ticks.
    platform::dispatch::setMainLoopDriver(std::make_shared<QtMainLoopDriver>());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    platform::dispatch::setMainLoopDriver(std::make_shared<platform::dispatch::RunLoopDriver>());
    std::filesystem::remove_all(home);
    return 0;
}
