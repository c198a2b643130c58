#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "BenchMain.h"
#include "KXPelorin/CoreServices/Cleaner/PLCategoryItem.h"
#include "KXPelorin/CoreServices/Cleaner/PLCleanupTask.h"
#include "PLLib/Utility/PLMacroDefines.h"
#include "Platform/Dispatch.h"
#include "Platform/FileManager.h"
#include "Platform/Subprocess.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kApplications = 400;
constexpr int kCacheFilesPerApplication = 250;  // in 10 sub-folders
constexpr int kLogFilesPerApplication = 250;    // half beside the program's state, half in logs/
constexpr std::size_t kLargestFile = 6000;
// 200,000 files of up to 6 KB take about 1 GB on disk with their folders.
constexpr double kNeededBytes = 2e9;
constexpr auto kLimit = std::chrono::minutes(10);

// KXP_BENCH_JUNK_APPS: how many applications (400 unless set; fewer make a home small enough for
// callgrind). KXP_BENCH_JUNK_DIR: a folder the home is kept in after the run, and taken from by
// the next run of the same size, so a profiler or strace sees the scans alone.
int applications() {
    const char* value = std::getenv("KXP_BENCH_JUNK_APPS");
    const int count = value && *value ? std::atoi(value) : kApplications;
    return count > 0 ? count : kApplications;
}

fs::path keptFolder() {
    const char* value = std::getenv("KXP_BENCH_JUNK_DIR");
    return value && *value ? fs::path(value) / ("junk-home-" + std::to_string(applications())) : fs::path();
}

// A made-up home in a temporary (or the kept) folder, in the linux layout: caches under $XDG_CACHE_HOME/<app>/…,
// logs under $XDG_STATE_HOME/<app>/….log. Every variable the program reads a place from points
// inside it before anything reads it; it is removed when the process ends, unless it is kept.
class JunkHome {
public:
    JunkHome() : applications_(applications()) {
        if (const fs::path kept = keptFolder(); !kept.empty()) {
            root_ = kept;
            keep_ = true;
            std::ifstream written(root_ / "written");
            written >> files_;
        } else {
            auto made = platform::FileManager::defaultManager().createTemporaryDirectory("kxp-junkbench-");
            if (!made) throw std::runtime_error("junk bench: no temporary folder: " + made.error().description());
            root_ = *made;
        }
        for (const char* folder : {"home/.cache", "home/.local/state", "home/.local/share", "home/.config", "system",
                                   "tmp", "JunkBench.app/Contents/Resources/Rules"}) {
            fs::create_directories(root_ / folder);
        }
        // The rule file as the application bundle ships it.
        fs::copy_file(fs::path(KXP_SOURCE_DIR) / "KXPelorin/Resources/Rules/PLCleanerRule.json",
                      root_ / "JunkBench.app/Contents/Resources/Rules/PLCleanerRule.json",
                      fs::copy_options::overwrite_existing);
    }
    ~JunkHome() {
        if (keep_) return;
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    JunkHome(const JunkHome&) = delete;
    JunkHome& operator=(const JunkHome&) = delete;

    fs::path home() const { return root_ / "home"; }
    fs::path caches() const { return home() / ".cache"; }
    fs::path state() const { return home() / ".local/state"; }
    fs::path bundle() const { return root_ / "JunkBench.app"; }
    std::size_t files() const { return files_; }

    // The cache and log files, written on first use only: a run filtered to other benchmarks
    // writes nothing.
    void populate() {
        if (files_ != 0) return;
        struct statvfs room {};
        if (::statvfs(root_.c_str(), &room) == 0 &&
            static_cast<double>(room.f_bavail) * static_cast<double>(room.f_frsize) < kNeededBytes) {
            throw std::runtime_error("junk bench: less than 2 GB free in " + root_.parent_path().string());
        }
        writeCaches();
        writeLogs();
        // Only a home written to its end is taken again.
        if (keep_) std::ofstream(root_ / "written") << files_;
    }

    void useAsEnvironment() const {
        setenv("HOME", home().c_str(), 1);
        setenv("XDG_CACHE_HOME", caches().c_str(), 1);
        setenv("XDG_STATE_HOME", state().c_str(), 1);
        setenv("XDG_DATA_HOME", (home() / ".local/share").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home() / ".config").c_str(), 1);
        setenv("KXP_SYSTEM_ROOT", (root_ / "system").c_str(), 1);
        setenv("TMPDIR", (root_ / "tmp").c_str(), 1);
        setenv("KXP_SETTING_LAYOUT", "linux", 1);
        unsetenv("APP_SANDBOX_CONTAINER_ID");
        unsetenv("XDG_CONFIG_DIRS");
        unsetenv("XDG_DATA_DIRS");
    }

private:
    void write(const fs::path& path) {
        static const std::string content(kLargestFile, 'j');
        // Sizes spread from 0 to kLargestFile - 1 bytes, the same on every run.
        const std::size_t length = (files_ * 7919) % kLargestFile;
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) throw std::runtime_error("junk bench: cannot create " + path.string());
        const bool written = ::write(fd, content.data(), length) == static_cast<ssize_t>(length);
        ::close(fd);
        if (!written) throw std::runtime_error("junk bench: cannot write " + path.string());
        ++files_;
    }

    void writeCaches() {
        char name[64];
        for (int app = 0; app < applications_; ++app) {
            const fs::path folder = caches() / ("org.example.app" + std::to_string(app));
            for (int sub = 0; sub < 10; ++sub) fs::create_directories(folder / ("blobs-" + std::to_string(sub)));
            for (int i = 0; i < kCacheFilesPerApplication; ++i) {
                std::snprintf(name, sizeof name, "blobs-%d/entry-%04d.bin", i % 10, i);
                write(folder / name);
            }
        }
    }

    void writeLogs() {
        char name[64];
        for (int app = 0; app < applications_; ++app) {
            const fs::path folder = state() / ("example-app-" + std::to_string(app));
            fs::create_directories(folder / "logs");
            for (int i = 0; i < kLogFilesPerApplication; ++i) {
                std::snprintf(name, sizeof name, "%srun-%04d.log", i % 2 ? "logs/" : "", i);
                write(folder / name);
            }
        }
    }

    const int applications_;
    fs::path root_;
    bool keep_ = false;
    std::size_t files_ = 0;
};

std::unique_ptr<JunkHome> gJunkHome;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Processor time (user and system, every thread) of this process, or of its ended children.
double processorSeconds(int who) {
    struct rusage usage {};
    ::getrusage(who, &usage);
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

class FinishCounter : public PLTaskListener {
public:
    void taskReady(PLTaskAction&) override {}
    void taskStart(PLTaskAction&) override {}
    void taskFinished(PLTaskAction&, const std::shared_ptr<PLTaskException>&) override { ++finished; }
    int finished = 0;
};

std::vector<std::shared_ptr<PLBaseCategoryItem>> subItemsOf(const PLCleanupTask::Results& results) {
    std::vector<std::shared_ptr<PLBaseCategoryItem>> all;
    for (const auto& [key, items] : results) {
        for (const auto& item : items) {
            if (auto category = std::dynamic_pointer_cast<PLCategoryItem>(item)) {
                for (const auto& sub : category->subItems()) all.push_back(sub);
            } else {
                all.push_back(item);
            }
        }
    }
    return all;
}

struct ScanTimes {
    double scan = 0;   // until taskFinished on the main queue
    double sized = 0;  // until every sub-item also has its size
    double processor = 0;  // user and system time of every thread until then
    std::size_t items = 0;
    std::uint64_t bytes = 0;
};

ScanTimes timeCleanupScan(const JunkHome& home) {
    auto driver = platform::dispatch::mainLoopDriver();
    auto task = std::make_shared<PLCleanupTask>();
    auto counter = std::make_shared<FinishCounter>();
    task->addListener(counter);
    task->setPath(home.home().string());
    task->setScannType(PLFilePathType::home);

    ScanTimes times;
    const double processorStart = processorSeconds(RUSAGE_SELF);
    const auto start = Clock::now();
    task->startTask();
    if (!driver->runUntil([&] { return counter->finished > 0; }, kLimit)) {
        throw std::runtime_error("junk bench: the scan did not finish");
    }
    times.scan = secondsSince(start);

    const auto items = subItemsOf(task->results());
    std::size_t next = 0;
    // Sizes load on the global queue; each check resumes where the last stopped.
    const bool sized = driver->runUntil(
        [&] {
            while (next < items.size() && items[next]->sizeLoaded()) ++next;
            return next == items.size();
        },
        kLimit);
    if (!sized) throw std::runtime_error("junk bench: sizes did not load");
    times.sized = secondsSince(start);
    times.processor = processorSeconds(RUSAGE_SELF) - processorStart;
    times.items = items.size();
    for (const auto& item : items) times.bytes += item->size();

    task.reset();
    // The task and its scanners are released on the main queue.
    driver->runUntil([] { return false; }, std::chrono::milliseconds(50));
    return times;
}

struct DuTimes {
    double wall = 0;
    double processor = 0;
};

DuTimes timeDu(const JunkHome& home) {
    const double processorStart = processorSeconds(RUSAGE_CHILDREN);
    const auto start = Clock::now();
    auto result = platform::subprocess::run({"/usr/bin/du", "-s", home.caches().string(), home.state().string()},
                                            platform::subprocess::ErrorOutput::captured);
    const double seconds = secondsSince(start);
    if (!result || result->status != 0) throw std::runtime_error("junk bench: du failed");
    return {seconds, processorSeconds(RUSAGE_CHILDREN) - processorStart};
}

void BM_JunkScanHome(benchmark::State& state) {
    JunkHome& home = *gJunkHome;
    try {
        home.populate();
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return;
    }
    double scanTotal = 0, sizedTotal = 0, duTotal = 0, scanProcessor = 0, duProcessor = 0;
    ScanTimes last;
    for (auto _ : state) {
        DuTimes du;
        try {
            last = timeCleanupScan(home);
            du = timeDu(home);
        } catch (const std::exception& e) {
            state.SkipWithError(e.what());
            return;
        }
        scanTotal += last.scan;
        sizedTotal += last.sized;
        duTotal += du.wall;
        scanProcessor += last.processor;
        duProcessor += du.processor;
        state.SetIterationTime(last.sized);
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["files"] = static_cast<double>(home.files());
    state.counters["items"] = static_cast<double>(last.items);
    state.counters["item_MB"] = static_cast<double>(last.bytes) / 1e6;
    state.counters["scan_s"] = scanTotal / runs;
    state.counters["sized_s"] = sizedTotal / runs;
    state.counters["du_s"] = duTotal / runs;
    state.counters["scan_per_du"] = scanTotal / duTotal;
    state.counters["sized_per_du"] = sizedTotal / duTotal;
    // Less noisy on a loaded machine than the wall times: what the work itself costs.
    state.counters["sized_cpu_s"] = scanProcessor / runs;
    state.counters["du_cpu_s"] = duProcessor / runs;
}

// One scanner alone, from its start until its completion and the sizes of its items.
double timeScanner(const std::function<void(PLJunkScanCompletion)>& start, std::size_t& found) {
    auto driver = platform::dispatch::mainLoopDriver();
    auto done = std::make_shared<std::atomic<bool>>(false);
    auto items = std::make_shared<PLJunkItemList>();
    const auto begin = Clock::now();
    start([done, items](PLJunkItemList list, PLUnreadablePlaces) {
        *items = std::move(list);
        done->store(true);
    });
    if (!driver->runUntil([&] { return done->load(); }, kLimit)) throw std::runtime_error("junk bench: a scanner hung");
    const auto all = subItemsOf({{0, *items}});
    std::size_t next = 0;
    driver->runUntil(
        [&] {
            while (next < all.size() && all[next]->sizeLoaded()) ++next;
            return next == all.size();
        },
        kLimit);
    found = all.size();
    return secondsSince(begin);
}

// Where the whole scan's time goes: each scanner run alone, one after the other.
void BM_JunkScanEachScanner(benchmark::State& state) {
    JunkHome& home = *gJunkHome;
    try {
        home.populate();
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return;
    }
    const std::string path = home.home().string();
    auto task = std::make_shared<PLCleanupTask>();
    task->setPath(path);
    task->setScannType(PLFilePathType::home);
    struct Scanner {
        const char* name;
        std::function<void(PLJunkScanCompletion)> start;
    };
    const std::vector<Scanner> scanners{
        {"dmg", [&](PLJunkScanCompletion c) { task->dmgCache().startWithComplete(path, task->scopes(), c); }},
        {"xcode", [&](PLJunkScanCompletion c) { task->xcodeCache().startWithComplete(path, c); }},
        {"browser", [&](PLJunkScanCompletion c) { task->browserCache().startWith(path, c); }},
        {"trash", [&](PLJunkScanCompletion c) { task->trashCache().startWith(path, c); }},
        {"logs", [&](PLJunkScanCompletion c) { task->logsCache().startWith(path, c); }},
        {"caches", [&](PLJunkScanCompletion c) { task->applicationCache().startWith(path, c); }},
    };
    std::vector<double> totals(scanners.size(), 0);
    std::vector<std::size_t> found(scanners.size(), 0);
    for (auto _ : state) {
        double all = 0;
        try {
            for (std::size_t i = 0; i < scanners.size(); ++i) {
                const double seconds = timeScanner(scanners[i].start, found[i]);
                totals[i] += seconds;
                all += seconds;
            }
        } catch (const std::exception& e) {
            state.SkipWithError(e.what());
            return;
        }
        state.SetIterationTime(all);
    }
    const double runs = static_cast<double>(state.iterations());
    for (std::size_t i = 0; i < scanners.size(); ++i) {
        state.counters[std::string(scanners[i].name) + "_s"] = totals[i] / runs;
        state.counters[std::string(scanners[i].name) + "_items"] = static_cast<double>(found[i]);
    }
}

// Iteration time is the whole scan with every size loaded; du runs after it on the same tree.
BENCHMARK(BM_JunkScanHome)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JunkScanEachScanner)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return kxpbench::runInGeneratedTree(gJunkHome, argc, argv, [] { PLMacroDefines::setIsAppStoreVersion(false); });
}
