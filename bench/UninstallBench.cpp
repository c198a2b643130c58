#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "KXPelorin/CoreServices/Uninstaller/Models/PLAUFilesLoad.h"
#include "KXPelorin/CoreServices/Uninstaller/Models/PLAUModel.h"
#include "KXPelorin/CoreServices/Uninstaller/Tasks/PLAppBundleFile.h"
#include "KXPelorin/CoreServices/Uninstaller/Tasks/PLAppBundleTask.h"
#include "PLLib/Utility/PLLibStartup.h"
#include "PLLib/Utility/PLMacroDefines.h"
#include "Platform/Bundle.h"
#include "Platform/Dispatch.h"
#include "Platform/FileManager.h"
#include "Platform/Subprocess.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kFiles = 500'000;             // in the discovery home
constexpr int kFilesPerFolder = 250;
constexpr int kBundles = 300;
constexpr int kRelatedEntries = 50'000;     // in the folders the related-file search reads
constexpr auto kLimit = std::chrono::minutes(10);
constexpr double kNeededBytes = 1.5e9;      // empty files: inodes and folder blocks only

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

void touch(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throw std::runtime_error("uninstall bench: cannot create " + path.string());
    ::close(fd);
}

std::string appName(int i) { return "Application" + std::to_string(i); }
std::string appId(int i) { return "org.example.app" + std::to_string(i); }

// A made-up home in the linux layout, in a temporary folder removed at the end. Discovery walks
// `home/`: 500,000 files in folders of 250, with 300 application bundles among them (a third in
// ~/Applications, the rest deep in project folders). The related-file search reads the XDG
// folders, which hold 50,000 entries: one config, cache, data and state entry per application,
// the rest other programs' files.
class UninstallHome {
public:
    UninstallHome() {
        auto made = platform::FileManager::defaultManager().createTemporaryDirectory("kxp-uninstallbench-");
        if (!made) throw std::runtime_error("uninstall bench: no temporary folder: " + made.error().description());
        root_ = *made;
        for (const char* folder : {"home/.cache", "home/.local/state", "home/.local/share", "home/.config", "system",
                                   "tmp", "Bench.app/Contents"})
            fs::create_directories(root_ / folder);
        std::ofstream(root_ / "Bench.app/Contents/Info.plist")
            << "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleIdentifier</key>"
               "<string>com.orb.solvane.web</string></dict></plist>";
    }
    ~UninstallHome() {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    UninstallHome(const UninstallHome&) = delete;
    UninstallHome& operator=(const UninstallHome&) = delete;

    fs::path home() const { return root_ / "home"; }
    fs::path bundle() const { return root_ / "Bench.app"; }
    const std::vector<fs::path>& bundles() const { return bundles_; }

    void populate() {
        if (!bundles_.empty()) return;
        struct statvfs room {};
        if (::statvfs(root_.c_str(), &room) == 0 &&
            static_cast<double>(room.f_bavail) * static_cast<double>(room.f_frsize) < kNeededBytes)
            throw std::runtime_error("uninstall bench: less than 1.5 GB free in " + root_.parent_path().string());
        writeBundles();
        writeFiles();
        writeRelated();
    }

    void useAsEnvironment() const {
        setenv("HOME", home().c_str(), 1);
        setenv("XDG_CACHE_HOME", (home() / ".cache").c_str(), 1);
        setenv("XDG_STATE_HOME", (home() / ".local/state").c_str(), 1);
        setenv("XDG_DATA_HOME", (home() / ".local/share").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home() / ".config").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (root_ / "tmp").c_str(), 1);
        setenv("KXP_SYSTEM_ROOT", (root_ / "system").c_str(), 1);
        setenv("TMPDIR", (root_ / "tmp").c_str(), 1);
        setenv("KXP_SETTING_LAYOUT", "linux", 1);
        unsetenv("APP_SANDBOX_CONTAINER_ID");
    }

private:
    void writeBundles() {
        for (int i = 0; i < kBundles; ++i) {
            const fs::path folder = i % 3 == 0 ? home() / "Applications"
                                               : home() / "Projects" / ("project" + std::to_string(i % 40)) / "dist";
            const fs::path app = folder / (appName(i) + ".app");
            fs::create_directories(app / "Contents/MacOS");
            fs::create_directories(app / "Contents/Resources");
            std::ofstream(app / "Contents/Info.plist")
                << "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleIdentifier</key><string>"
                << appId(i) << "</string><key>CFBundleExecutable</key><string>" << appName(i)
                << "</string><key>CFBundleShortVersionString</key><string>1." << i << "</string></dict></plist>";
            touch(app / "Contents/MacOS" / appName(i));
            // What a walk that enters bundles would also read.
            for (int r = 0; r < 20; ++r) touch(app / "Contents/Resources" / ("resource" + std::to_string(r)));
            bundles_.push_back(app);
        }
    }

    void writeFiles() {
        char name[32];
        for (int folder = 0; folder * kFilesPerFolder < kFiles; ++folder) {
            const fs::path dir = home() / "Documents" / ("area" + std::to_string(folder / 50)) / ("box" + std::to_string(folder));
            fs::create_directories(dir);
            for (int i = 0; i < kFilesPerFolder; ++i) {
                std::snprintf(name, sizeof name, "file-%03d.txt", i);
                touch(dir / name);
            }
        }
    }

    void writeRelated() {
        int written = 0;
        for (int i = 0; i < kBundles; ++i) {
            touch(home() / ".config" / (appId(i) + ".conf"));
            fs::create_directories(home() / ".cache" / appName(i));
            touch(home() / ".cache" / appName(i) / "blob");
            fs::create_directories(home() / ".local/share" / appId(i));
            touch(home() / ".local/state" / (appName(i) + ".log"));
            written += 5;
        }
        // Other programs' entries, spread over the four folders (two levels where searched so).
        const fs::path folders[] = {home() / ".config", home() / ".cache", home() / ".local/share", home() / ".local/state"};
        for (int i = 0; written < kRelatedEntries; ++i) {
            const fs::path parent = folders[i % 4] / ("program" + std::to_string(i / 160));
            if (fs::create_directories(parent)) ++written;
            touch(parent / ("entry" + std::to_string(i)));
            ++written;
        }
    }

    fs::path root_;
    std::vector<fs::path> bundles_;
};

std::unique_ptr<UninstallHome> gHome;

class FinishCounter : public PLTaskListener {
public:
    void taskReady(PLTaskAction&) override {}
    void taskStart(PLTaskAction&) override {}
    void taskFinished(PLTaskAction&, const std::shared_ptr<PLTaskException>&) override { ++finished; }
    int finished = 0;
};

double timeFind(const UninstallHome& home, std::size_t& found) {
    const auto start = Clock::now();
    auto result = platform::subprocess::run({"/usr/bin/find", home.home().string(), "-name", ".*", "-prune", "-o",
                                             "-type", "d", "-name", "*.app", "-print", "-prune"},
                                            platform::subprocess::ErrorOutput::captured);
    const double seconds = secondsSince(start);
    if (!result || result->status != 0) throw std::runtime_error("uninstall bench: find failed");
    found = static_cast<std::size_t>(std::count(result->output.begin(), result->output.end(), '\n'));
    return seconds;
}

// The home, written on first use (a run filtered to other benchmarks writes nothing).
UninstallHome* populatedHome(benchmark::State& state) {
    try {
        gHome->populate();
        return gHome.get();
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return nullptr;
    }
}

void BM_UninstallDiscovery(benchmark::State& state) {
    UninstallHome* populated = populatedHome(state);
    if (!populated) return;
    UninstallHome& home = *populated;
    auto driver = platform::dispatch::mainLoopDriver();
    double ours = 0, find = 0;
    std::size_t listed = 0, found = 0;
    for (auto _ : state) {
        auto task = std::make_shared<PLAppBundleTask>();
        auto counter = std::make_shared<FinishCounter>();
        task->addListener(counter);
        const auto start = Clock::now();
        task->startTask();
        if (!driver->runUntil([&] { return counter->finished > 0; }, kLimit)) {
            state.SkipWithError("uninstall bench: discovery did not finish");
            return;
        }
        const double seconds = secondsSince(start);
        listed = task->results() ? task->results()->size() : 0;
        try {
            find += timeFind(home, found);
        } catch (const std::exception& e) {
            state.SkipWithError(e.what());
            return;
        }
        ours += seconds;
        state.SetIterationTime(seconds);
    }
    if (listed != home.bundles().size() || found != home.bundles().size()) {
        state.SkipWithError("uninstall bench: discovery and find disagree with the bundles written");
        return;
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["files"] = kFiles;
    state.counters["bundles"] = static_cast<double>(listed);
    state.counters["ours_s"] = ours / runs;
    state.counters["find_s"] = find / runs;
    state.counters["ours_per_find"] = ours / find;
}

void BM_UninstallRelatedFiles(benchmark::State& state) {
    UninstallHome* populated = populatedHome(state);
    if (!populated) return;
    UninstallHome& home = *populated;
    auto driver = platform::dispatch::mainLoopDriver();
    std::size_t groups = 0;
    for (auto _ : state) {
        std::vector<std::shared_ptr<PLAUModel>> models;
        for (const auto& bundle : home.bundles())
            models.push_back(PLAUModel::create(std::make_shared<PLAppBundleFile>(bundle.string())));
        std::atomic<int> events{0};
        const auto start = Clock::now();
        PLAUFilesLoad load(models, [&events](int) { ++events; });
        load.start();
        const bool loaded = driver->runUntil(
            [&] {
                return events.load() == 1 &&
                       std::all_of(models.begin(), models.end(), [](const auto& m) { return m->isLoaded(); });
            },
            kLimit);
        if (!loaded) {
            state.SkipWithError("uninstall bench: the related files did not load");
            return;
        }
        state.SetIterationTime(secondsSince(start));
        groups = 0;
        for (const auto& model : models) groups += model->fileGroups().size();
    }
    state.counters["applications"] = kBundles;
    state.counters["entries"] = kRelatedEntries;
    state.counters["groups"] = static_cast<double>(groups);
}

BENCHMARK(BM_UninstallDiscovery)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UninstallRelatedFiles)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    try {
        gHome = std::make_unique<UninstallHome>();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    gHome->useAsEnvironment();
    platform::Bundle::setMainForTesting(gHome->bundle());
    platform::dispatch::mainLoopDriver();
    pllib::startUp();
    PLMacroDefines::setIsAppStoreVersion(false);

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    pllib::shutDown();
    platform::dispatch::shutdown();
    gHome.reset();
    return 0;
}
