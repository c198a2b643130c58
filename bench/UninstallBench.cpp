#include <benchmark/benchmark.h>

#include <QApplication>
#include <QWidget>

#include <fcntl.h>
#include <sys/statvfs.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "KXPelorin/CoreServices/Tasks/PLFileObject.h"
#include "KXPelorin/CoreServices/Tasks/PLFileRemoveTask.h"
#include "KXPelorin/CoreServices/Uninstaller/Models/PLAUFileGroup.h"
#include "KXPelorin/CoreServices/Uninstaller/Models/PLAUFilesLoad.h"
#include "KXPelorin/CoreServices/Uninstaller/Models/PLAUModel.h"
#include "KXPelorin/CoreServices/Uninstaller/Models/PLAUViewModel.h"
#include "KXPelorin/CoreServices/Uninstaller/Tasks/PLAppBundleFile.h"
#include "KXPelorin/CoreServices/Uninstaller/Tasks/PLAppBundleTask.h"
#include "KXPelorin/Main/Common/MainWindowRegistry.h"
#include "KXPelorin/Main/Uninstall/PLAppUninstallerController.h"
#include "OffscreenPageBench.h"
#include "Platform/Dispatch.h"
#include "Platform/FileManager.h"
#include "Platform/FileSystemEvents.h"
#include "Platform/NotificationCenter.h"
#include "Platform/Subprocess.h"
#include "Platform/Trash.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kFiles = 500'000;             // in the discovery home
constexpr int kFilesPerFolder = 250;
constexpr int kBundles = 300;
constexpr int kRelatedEntries = 50'000;     // in the folders the related-file search reads
constexpr auto kLimit = std::chrono::minutes(10);
constexpr double kNeededBytes = 1.5e9;      // empty files: inodes and folder blocks only
constexpr int kTrashedApp = 150;            // whose configuration file goes to the Trash

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// This thread's processor time: on a busy machine the wall time also counts other processes' turns.
double threadCpuMs() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

// An empty file, or one of `bytes` bytes.
void touch(const fs::path& path, std::size_t bytes = 0) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throw std::runtime_error("uninstall bench: cannot create " + path.string());
    const std::string content(bytes, 'x');
    const bool written = bytes == 0 || ::write(fd, content.data(), content.size()) == static_cast<ssize_t>(bytes);
    ::close(fd);
    if (!written) throw std::runtime_error("uninstall bench: cannot write " + path.string());
}

// What an application's own files hold: a program and its settings are never empty.
constexpr std::size_t kOwnFileBytes = 4096;

std::string appName(int i) { return "Application" + std::to_string(i); }
std::string appId(int i) { return "org.example.app" + std::to_string(i); }

// A made-up home in the linux layout, in a temporary folder removed at the end. Discovery walks
// `home/`: 500,000 files in folders of 250, with 300 application bundles among them (a third in
// ~/Applications, the rest deep in project folders). The related-file search reads the XDG
// folders, which hold 50,000 entries: one config, cache, data and state entry per application,
// the rest other programs' files. Only the applications' executables and own files have content.
class UninstallHome {
public:
    // Also points the environment at it, before anything reads a place.
    UninstallHome() {
        auto made = platform::FileManager::defaultManager().createTemporaryDirectory("kxp-uninstallbench-");
        if (!made) throw std::runtime_error("uninstall bench: no temporary folder: " + made.error().description());
        root_ = *made;
        kxpbench::useGeneratedHome(root_);
        setenv("XDG_RUNTIME_DIR", (root_ / "tmp").c_str(), 1);
        if (!platform::Trash::ensureFolders()) throw std::runtime_error("uninstall bench: no Trash");
    }
    ~UninstallHome() {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    UninstallHome(const UninstallHome&) = delete;
    UninstallHome& operator=(const UninstallHome&) = delete;

    fs::path home() const { return root_ / "home"; }
    const std::vector<fs::path>& bundles() const { return bundles_; }
    // The configuration file of application i, named by its identifier.
    fs::path configFile(int i) const { return home() / ".config" / (appId(i) + ".conf"); }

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
            touch(app / "Contents/MacOS" / appName(i), kOwnFileBytes);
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
            touch(configFile(i), kOwnFileBytes);
            fs::create_directories(home() / ".cache" / appName(i));
            touch(home() / ".cache" / appName(i) / "blob", kOwnFileBytes);
            fs::create_directories(home() / ".local/share" / appId(i));
            touch(home() / ".local/state" / (appName(i) + ".log"), kOwnFileBytes);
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

// The uninstaller page as the program shows it, offscreen: scanned over the 300 applications,
// every one of them ticked, the list and the first application's detail on screen.
struct UninstallPage {
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    std::shared_ptr<PLAUViewModel> model = PLAUViewModel::create(
        std::make_shared<PLAppBundleTask>(), std::make_shared<PLFileRemoveTask>(), [](int) {});
    std::shared_ptr<PLAppUninstallerController> controller = std::make_shared<PLAppUninstallerController>(model);

    UninstallPage() {
        window->resize(1152, 702);
        MainWindowRegistry::setMainWindow(window.get());
        controller->view()->setParent(window.get());
        controller->view()->setGeometry(window->rect());
        window->show();
    }
    ~UninstallPage() {
        controller.reset();
        MainWindowRegistry::setMainWindow(nullptr);
    }
    UninstallPage(const UninstallPage&) = delete;
    UninstallPage& operator=(const UninstallPage&) = delete;

    bool scan() {
        controller->startAppsScanTask();
        const bool done = platform::dispatch::mainLoopDriver()->runUntil(
            [this] {
                const auto& apps = model->originApps();
                return model->pageStatus() == PLAUViewModel::PageStatus::scanned && apps &&
                       apps->size() == static_cast<std::size_t>(kBundles) &&
                       std::all_of(apps->begin(), apps->end(), [](const auto& app) { return app->isLoaded(); });
            },
            kLimit);
        if (!done) return false;
        for (const auto& app : *model->originApps()) app->setSelectFlag(1);
        QApplication::processEvents();
        window->repaint();
        return true;
    }
    // The listed file at `path`, or null.
    std::shared_ptr<PLFileObject> file(const fs::path& path) const {
        for (const auto& app : model->originApps().value_or(PLAUViewModel::AppList{}))
            for (const auto& group : app->fileGroups())
                for (const auto& each : group->files())
                    if (each->filePath() == path.string()) return each;
        return nullptr;
    }
};

// Runs the main thread until `done`, then half a second more for what the change queued; the
// longest block of the main thread meanwhile.
double longestBlockUntil(const std::function<bool()>& done) {
    return kxpbench::longestMainThreadBlock([&done] {
        auto driver = platform::dispatch::mainLoopDriver();
        bool settled = false;
        driver->runUntil(done, kLimit);
        platform::dispatch::after(std::chrono::milliseconds(500), platform::dispatch::mainQueue(),
                                  [&settled] { settled = true; });
        driver->runUntil([&] { return settled; }, kLimit);
    });
}

// Another program (a file manager) moves one application's configuration file into the Trash:
// the page hears one Trash event naming a file it lists. Between rounds the file comes back.
void BM_UninstallTrashEventWithTheListShown(benchmark::State& state) {
    UninstallHome* populated = populatedHome(state);
    if (!populated) return;
    const fs::path config = populated->configFile(kTrashedApp);
    UninstallPage page;
    if (!page.scan()) {
        state.SkipWithError("uninstall bench: the page did not scan");
        return;
    }
    platform::FileSystemEventStream::waitUntilWatching();
    const auto file = page.file(config);
    if (!file) {
        state.SkipWithError("uninstall bench: the configuration file is not listed");
        return;
    }
    int reloads = 0;
    auto& center = platform::NotificationCenter::defaultCenter();
    platform::ObserverToken token(center, center.addObserver(PLAUViewModel::kAppDetailRefreshNotification,
                                                             [&reloads](const platform::Notification&) { ++reloads; }));
    // The same half second with nothing happening: what the ticks themselves cost.
    const double idleStart = threadCpuMs();
    longestBlockUntil([] { return true; });
    state.counters["idle_cpu_ms"] = threadCpuMs() - idleStart;
    double worst = 0;
    double cpuTotal = 0;
    for (auto _ : state) {
        reloads = 0;
        fs::path inTrash;
        platform::dispatch::globalQueue()->async([config, &inTrash, driver = platform::dispatch::mainLoopDriver()] {
            auto moved = platform::Trash::trash(config);
            const fs::path where = moved ? *moved : fs::path();
            driver->post([&inTrash, where] { inTrash = where; });
        });
        const double cpuStart = threadCpuMs();
        const double ms = longestBlockUntil([&] { return file->isRemoved(); });
        const double cpu = threadCpuMs() - cpuStart;
        if (!file->isRemoved() || inTrash.empty()) {
            state.SkipWithError("uninstall bench: the move into the Trash was not seen");
            return;
        }
        worst = std::max(worst, ms);
        state.SetIterationTime(ms / 1000.0);
        state.counters["longest_block_ms"] = ms;
        state.counters["detail_reloads"] = reloads;
        cpuTotal += cpu;
        // Back out of the Trash, untimed, for the next round.
        std::error_code ec;
        const std::string entry = inTrash.filename().string();
        const auto information =
            platform::FileManager::defaultManager().identityOfItem(platform::Trash::informationFile(entry));
        fs::rename(inTrash, config, ec);
        if (information) platform::Trash::eraseInformation(entry, *information);
        platform::dispatch::mainLoopDriver()->runUntil([&] { return !file->isRemoved(); }, kLimit);
        file->setIsSelected(true);
        QApplication::processEvents();
    }
    state.counters["applications"] = kBundles;
    state.counters["worst_ms"] = worst;
    // The main thread's processor time from the move until the end of the round (its idle
    // half second of 1 ms ticks included), mean of the rounds.
    state.counters["main_cpu_ms"] = cpuTotal / static_cast<double>(state.iterations());
}

BENCHMARK(BM_UninstallDiscovery)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UninstallRelatedFiles)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UninstallTrashEventWithTheListShown)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    std::unique_ptr<UninstallPage> none;
    return kxpbench::runOffscreenPages(argc, argv, gHome, none);
}
