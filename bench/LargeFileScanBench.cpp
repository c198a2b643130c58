// The large-file scan over a generated tree of 1,000,000 files, a few hundred of them large and
// sparse, once as the index search (the users' folder) and once as the folder walk, each timed
// against `find <tree> -size +49999999c` on the same tree in the same run, with a warm cache.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>

#include "BenchMain.h"
#include "KXPelorin/CoreServices/BigFile/PLLargeFileScanningTask.h"
#include "Platform/Dispatch.h"
#include "Platform/Subprocess.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Top-level dNNN folders, overridable with KXP_BENCH_LARGE_FOLDERS; at the defaults 100 × 100 ×
// 100 gives 1,000,000 files.
constexpr std::size_t kFolders = 100;     // each with kSubfolders folders
constexpr std::size_t kSubfolders = 100;  // each with kFilesPerFolder files
constexpr std::size_t kFilesPerFolder = 100;
// 1,000,000 / 3,331 leaves 300 whole multiples, so 300 large files at the defaults.
constexpr std::size_t kLargeEvery = 3'331;  // about 300 large files
// find's -size +49999999c matches sizes above 49,999,999 bytes, so a file of exactly this size is
// counted by it.
constexpr std::uint64_t kThreshold = 50'000'000;

std::size_t fromEnvironment(const char* name, std::size_t fallback) {
    const char* value = std::getenv(name);
    // An unset or empty variable gives the fallback; otherwise strtoull reads the leading digits.
    return value && *value ? static_cast<std::size_t>(std::strtoull(value, nullptr, 10)) : fallback;
}

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// <folder>/root/home/bench/dNNN/eNNN/fNNNN: below the users' folder of the system root `root`, so
// the index search serves it; with the system root set to <folder>/elsewhere it is walked.
class LargeTree {
public:
    // Makes a fresh folder under KXP_BENCH_LARGE_DIR, or KXP_BENCH_DIR when that is unset, holding
    // the scan target, the other root and a private home; no files yet.
    LargeTree() {
        const char* base = std::getenv("KXP_BENCH_LARGE_DIR");
        const fs::path parent = base && *base ? fs::path(base) : fs::path(KXP_BENCH_DIR);
        fs::create_directories(parent);
        std::string buffer = (parent / "large-tree-XXXXXX").string();
        if (!::mkdtemp(buffer.data())) throw std::runtime_error("large bench: cannot make a folder in " + parent.string());
        folder_ = buffer;
        for (const char* sub : {"root/home/bench", "elsewhere", "home/.cache", "home/.local/state", "home/.local/share",
                                "home/.config", "tmp"})
            fs::create_directories(folder_ / sub);
    }
    ~LargeTree() {
        std::error_code ec;
        // The error code swallows failures, so a destructor never throws.
        fs::remove_all(folder_, ec);
    }
    LargeTree(const LargeTree&) = delete;
    LargeTree& operator=(const LargeTree&) = delete;

    fs::path target() const { return folder_ / "root/home/bench"; }
    std::size_t files() const { return files_; }
    std::size_t large() const { return large_; }

    // KXP_SYSTEM_ROOT is left to useIndexSearch or useFolderWalk, which each benchmark sets before
    // it scans.
    void useAsEnvironment() const {
        const fs::path home = folder_ / "home";
        setenv("HOME", home.c_str(), 1);
        setenv("XDG_CACHE_HOME", (home / ".cache").c_str(), 1);
        setenv("XDG_STATE_HOME", (home / ".local/state").c_str(), 1);
        setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
        setenv("TMPDIR", (folder_ / "tmp").c_str(), 1);
        setenv("KXP_SETTING_LAYOUT", "linux", 1);
        unsetenv("APP_SANDBOX_CONTAINER_ID");
    }
    // Where the system root lies decides the way of scanning.
    void useIndexSearch() const { setenv("KXP_SYSTEM_ROOT", (folder_ / "root").c_str(), 1); }
    void useFolderWalk() const { setenv("KXP_SYSTEM_ROOT", (folder_ / "elsewhere").c_str(), 1); }

    // Written on first use only: a run filtered to nothing writes nothing.
    void populate() {
        // Both benchmarks share gTree; whichever runs first writes the tree and the other reuses
        // it.
        if (files_ != 0) return;
        const std::size_t folders = fromEnvironment("KXP_BENCH_LARGE_FOLDERS", kFolders);
        struct statvfs room {};
        // Each leaf folder needs an inode for itself and one per file: 100 × 100 × 101 plus 1,000
        // spare is 1,011,000 at the defaults. The check is skipped when statvfs fails.
        if (::statvfs(folder_.c_str(), &room) == 0 &&
            room.f_favail < folders * kSubfolders * (kFilesPerFolder + 1) + 1000)
            throw std::runtime_error("large bench: too few free inodes in " + folder_.string());
        char name[64];
        for (std::size_t d = 0; d < folders; ++d) {
            for (std::size_t e = 0; e < kSubfolders; ++e) {
                // The one buffer gives the folder names here and the file names below; %03zu pads
                // d and e to three digits.
                std::snprintf(name, sizeof name, "d%03zu/e%03zu", d, e);
                const fs::path sub = target() / name;
                fs::create_directories(sub);
                for (std::size_t f = 0; f < kFilesPerFolder; ++f) {
                    std::snprintf(name, sizeof name, "f%04zu.bin", f);
                    write(sub / name);
                }
            }
        }
    }

private:
    void write(const fs::path& path) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) throw std::runtime_error("large bench: cannot create " + path.string());
        ++files_;
        // Every kLargeEvery-th file is large and takes no disk space; the one before it falls one
        // byte short of the threshold.
        off_t size = 0;
        // files_ counts from 1 across the whole tree: file 3,331 gets 50,003,331 bytes, file 3,330
        // gets 49,999,999 bytes, and every other file stays empty.
        if (files_ % kLargeEvery == 0) {
            size = static_cast<off_t>(kThreshold + files_);
            ++large_;
        } else if (files_ % kLargeEvery == kLargeEvery - 1) {
            size = static_cast<off_t>(kThreshold - 1);
        }
        // An empty file needs no ftruncate, as O_TRUNC already left it at zero bytes.
        const bool sized = size == 0 || ::ftruncate(fd, size) == 0;
        ::close(fd);
        if (!sized) throw std::runtime_error("large bench: cannot size " + path.string());
    }

    fs::path folder_;
    std::size_t files_ = 0;
    std::size_t large_ = 0;
};

std::unique_ptr<LargeTree> gTree;

// The files find reports, and its wall time.
std::size_t timeFind(const fs::path& tree, double& seconds) {
    const auto start = Clock::now();
    auto result = platform::subprocess::run({"/usr/bin/find", tree.string(), "-size", "+49999999c"},
                                            platform::subprocess::ErrorOutput::captured);
    seconds = secondsSince(start);
    if (!result || result->status != 0) throw std::runtime_error("large bench: find failed");
    std::size_t lines = 0;
    for (char c : result->output) lines += c == '\n';
    return lines;
}

std::size_t timeScan(const fs::path& tree, double& seconds) {
    auto task = std::make_shared<PLLargeFileScanningTask>();
    task->setQueryTargetDirectory(tree.string());
    const auto start = Clock::now();
    // Only start() is inside the timed span; the results are read after the clock stops.
    const bool ran = task->start();
    seconds = secondsSince(start);
    if (!ran) throw std::runtime_error("large bench: the scan did not run");
    return task->queryResults().size();
}

void scanAgainstFind(benchmark::State& state, bool index) {
    LargeTree& tree = *gTree;
    try {
        tree.populate();
        if (index)
            tree.useIndexSearch();
        else
            tree.useFolderWalk();
        // Confirms that the system root just set selects the wanted mode, so neither benchmark can
        // time the other way of scanning.
        const auto mode = PLLargeFileScanningTask::modeForTarget(tree.target());
        if ((mode == PLLargeFileScanningTask::Mode::index) != index) throw std::runtime_error("large bench: wrong mode");
        double warm = 0;
        // Untimed first pass: the timed find and scan both read a warm tree.
        timeFind(tree.target(), warm);  // the page cache holds the tree from here on
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return;
    }
    double scanTotal = 0, findTotal = 0;
    for (auto _ : state) {
        double scan = 0, find = 0;
        try {
            const std::size_t found = timeScan(tree.target(), scan);
            const std::size_t listed = timeFind(tree.target(), find);
            // Both counts must equal the large files written; the files one byte under the
            // threshold make a mismatch show if either side counts them.
            if (found != tree.large() || listed != tree.large())
                throw std::runtime_error("large bench: found " + std::to_string(found) + ", find " +
                                         std::to_string(listed) + ", expected " + std::to_string(tree.large()));
        } catch (const std::exception& e) {
            state.SkipWithError(e.what());
            return;
        }
        scanTotal += scan;
        findTotal += find;
        // Only the scan sets the iteration time; find's time goes into the counters.
        state.SetIterationTime(scan);
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["files"] = static_cast<double>(tree.files());
    state.counters["large"] = static_cast<double>(tree.large());
    state.counters["scan_s"] = scanTotal / runs;
    state.counters["find_s"] = findTotal / runs;
    // A ratio of totals, so a longer run weighs more than it would in a mean of per-run ratios.
    state.counters["scan_per_find"] = scanTotal / findTotal;
}

void BM_LargeFileIndexSearch(benchmark::State& state) { scanAgainstFind(state, true); }
void BM_LargeFileFolderWalk(benchmark::State& state) { scanAgainstFind(state, false); }

// Three iterations each, on one tree that switches mode through KXP_SYSTEM_ROOT between them.
BENCHMARK(BM_LargeFileIndexSearch)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LargeFileFolderWalk)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return kxpbench::runInGeneratedTree(gTree, argc, argv);
}
