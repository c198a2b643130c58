#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>

#include <benchmark/benchmark.h>

#include "KXPelorin/Main/Common/AnimationScale.h"
#include "KXPelorin/Main/Common/QtMainLoopDriver.h"
#include "PLLib/Logs/PLLog.h"
#include "PLLib/Utility/PLLibStartup.h"
#include "PLLib/Utility/PLMacroDefines.h"
#include "Platform/Bundle.h"
#include "Platform/Dispatch.h"

namespace kxpbench {

// Makes a home's folders under `root` and points HOME, XDG_*, KXP_SYSTEM_ROOT and TMPDIR at
// them, in the linux layout, so that nothing reads the real home.
inline void useGeneratedHome(const std::filesystem::path& root) {
    for (const char* folder : {"home/.cache", "home/.local/state", "home/.local/share", "home/.config", "system", "tmp"})
        std::filesystem::create_directories(root / folder);
    setenv("HOME", (root / "home").c_str(), 1);
    setenv("XDG_CACHE_HOME", (root / "home/.cache").c_str(), 1);
    setenv("XDG_STATE_HOME", (root / "home/.local/state").c_str(), 1);
    setenv("XDG_DATA_HOME", (root / "home/.local/share").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root / "home/.config").c_str(), 1);
    setenv("KXP_SYSTEM_ROOT", (root / "system").c_str(), 1);
    setenv("TMPDIR", (root / "tmp").c_str(), 1);
    setenv("KXP_SETTING_LAYOUT", "linux", 1);
    unsetenv("APP_SANDBOX_CONTAINER_ID");
}

// Runs `run` (which spins the main loop) with a 1 ms timer on the main thread: the longest
// stretch between two of its turns, in ms, is the longest block of the main thread meanwhile.
template <class Run>
double longestMainThreadBlock(Run&& run) {
    QElapsedTimer sinceTick;
    double longest = 0;
    auto elapsed = [&sinceTick] { return static_cast<double>(sinceTick.nsecsElapsed()) / 1e6; };
    QTimer ticker;
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longest = std::max(longest, elapsed());
        sinceTick.restart();
    });
    sinceTick.start();
    ticker.start();
    run();
    ticker.stop();
    return std::max(longest, elapsed());
}

// The start and end every offscreen page benchmark shares: the bundle of the build, the generated
// home made before start-up (a failure ends the run with its message), a QApplication driving the
// main queue, animations ending at once, the website edition; then the registered benchmarks, and
// the tear-down in the reverse order (`pages` first, the home last).
template <class Home, class Pages>
int runOffscreenPages(int argc, char** argv, std::unique_ptr<Home>& home, std::unique_ptr<Pages>& pages) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    benchmark::Initialize(&argc, argv);
    platform::dispatch::mainLoopDriver();
    platform::Bundle::setMainForTesting(std::filesystem::path(KXP_BUNDLE_DIR) / "KXPelorin.app");
    try {
        home = std::make_unique<Home>();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    int qtArgc = 1;
    QApplication application(qtArgc, argv);
    platform::dispatch::setMainLoopDriver(std::make_shared<QtMainLoopDriver>());
    AnimationScale::set(0);
    pllib::startUp();
    PLMacroDefines::setIsAppStoreVersion(false);
    benchmark::RunSpecifiedBenchmarks();
    pages.reset();
    home.reset();
    PLLog::flush();
    pllib::shutDown();
    platform::dispatch::setMainLoopDriver(std::make_shared<platform::dispatch::RunLoopDriver>());
    platform::dispatch::shutdown();
    benchmark::Shutdown();
    return 0;
}

}  // namespace kxpbench
