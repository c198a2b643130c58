// Our duplicate finder against jdupes and rmlint on one generated tree, in two rounds: with a warm
// page cache, then with a cold one (the page cache dropped before each program's run; needs root,
// else the round is skipped and says why). Wall time, CPU time and peak memory of each program run
// on its own, and the set of files each one puts into a group, which must be the tree's known set
// for every program (the run fails if not).

#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "DupScanLauncher.h"
#include "DupScanTree.h"

namespace {

namespace fs = std::filesystem;

// The (Cache, Tool) pair keys gSummaries, so each round keeps its own summary for each tool.
enum class Tool { kxpelorin, jdupes, rmlint };
enum class Cache { warm, cold };

// name is used in the benchmark names and the summary table; options go between the program path
// and the tree root on the command line.
struct ToolInfo {
    Tool tool;
    const char* name;
    const char* program;  // looked up in PATH unless absolute
    std::vector<std::string> options;
};

// A function-local static, so the list is built on first use and lives until exit. main's
// registered lambdas keep references to its entries.
const std::vector<ToolInfo>& tools() {
    static const std::vector<ToolInfo> all{
        {Tool::kxpelorin, "KXPelorin", KXP_DUPSCAN_PATH, {}},
        {Tool::jdupes, "jdupes", "jdupes", {"-r", "-q"}},
        // The fdupes formatter lists each group's paths, groups apart by a blank line, on stdout.
        {Tool::rmlint, "rmlint", "rmlint", {"-T", "df", "-o", "fdupes"}},
    };
    return all;
}

// A name holding a slash is checked as given. Otherwise each PATH entry is tried in order, an
// empty entry meaning the current folder: with PATH ":/usr/bin", "./jdupes" is tried before
// "/usr/bin/jdupes". With PATH unset, /usr/bin and then /bin are searched.
std::optional<std::string> findProgram(const std::string& name) {
    if (name.find('/') != std::string::npos)
        return ::access(name.c_str(), X_OK) == 0 ? std::optional(name) : std::nullopt;
    const char* path = std::getenv("PATH");
    std::stringstream folders(path ? path : "/usr/bin:/bin");
    for (std::string folder; std::getline(folders, folder, ':');) {
        const std::string candidate = (folder.empty() ? std::string(".") : folder) + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return std::nullopt;
}

// One run of a program. paths is a set, so output order and repeated lines don't matter.
struct Run {
    double seconds = 0;
    double cpuSeconds = 0;
    long peakKiB = 0;
    int status = 0;
    std::set<std::string> paths;
    std::string errorOutput;
};

// Reads the whole file as bytes; a file that can't be opened gives an empty string.
std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The tree, and a scratch folder for the programs' output and their home.
class Workspace {
public:
    // The tree goes in KXP_BENCH_DUP_DIR, or in KXP_BENCH_DIR when that is unset or empty, and the
    // scratch folder is a separate mkdtemp folder beside it. A mkdtemp failure throws, and so can
    // create_directories.
    Workspace() {
        const char* parentText = std::getenv("KXP_BENCH_DUP_DIR");
        const fs::path parent = parentText && *parentText ? fs::path(parentText) : fs::path(KXP_BENCH_DIR);
        fs::create_directories(parent);
        std::string pattern = (parent / "dup-run-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
        scratch_ = pattern;
        for (const char* sub : {"home/.cache", "home/.config", "home/.local/share", "home/.local/state", "tmp"})
            fs::create_directories(scratch_ / sub);
        const auto options = kxpbench::DuplicateTree::Options::fromEnvironment();
        // Writing the tree and warm() are timed apart for the log line below.
        const auto start = std::chrono::steady_clock::now();
        tree_ = std::make_unique<kxpbench::DuplicateTree>(parent, options);
        const auto written = std::chrono::steady_clock::now();
        tree_->warm();
        const auto warmed = std::chrono::steady_clock::now();
        std::fprintf(stderr,
                     "dup tree: %zu files, %.2f GiB, %zu in groups, at %s "
                     "(written and synced in %.1f s, read in %.1f s)\n",
                     tree_->fileCount(), static_cast<double>(tree_->byteCount()) / (1u << 30),
                     tree_->duplicated().size(), tree_->root().c_str(),
                     std::chrono::duration<double>(written - start).count(),
                     std::chrono::duration<double>(warmed - written).count());

        const char* path = std::getenv("PATH");
        // The programs get this environment and nothing else from the benchmark's: PATH is kept,
        // home, temp and XDG folders point into scratch, and LANG fixes the locale.
        environment_ = {
            "PATH=" + std::string(path ? path : "/usr/bin:/bin"),
            "HOME=" + (scratch_ / "home").string(),
            "TMPDIR=" + (scratch_ / "tmp").string(),
            "XDG_CACHE_HOME=" + (scratch_ / "home/.cache").string(),
            "XDG_CONFIG_HOME=" + (scratch_ / "home/.config").string(),
            "XDG_DATA_HOME=" + (scratch_ / "home/.local/share").string(),
            "XDG_STATE_HOME=" + (scratch_ / "home/.local/state").string(),
            "XDG_RUNTIME_DIR=" + (scratch_ / "tmp").string(),
            "LANG=C.UTF-8",
        };
    }
    // The tree is destroyed before the scratch folder is removed. Removal errors are ignored.
    ~Workspace() {
        tree_.reset();
        std::error_code ec;
        fs::remove_all(scratch_, ec);
    }
    Workspace(const Workspace&) = delete;
    Workspace& operator=(const Workspace&) = delete;

    const kxpbench::DuplicateTree& tree() const { return *tree_; }

    // Runs argv with stdin from /dev/null and its output in files, through the launcher.
    Run run(const std::vector<std::string>& argv) const {
        // Every run reuses these two files, which the launcher truncates on open, so they only
        // ever hold the latest run's output.
        const fs::path out = scratch_ / "stdout.txt";
        const fs::path err = scratch_ / "stderr.txt";
        // rmlint and friends may leave files in their working folder.
        const auto launched =
            kxpbench::Launcher::run({argv, environment_, scratch_.string(), out.string(), err.string()});
        // A non-zero spawnError means the program never ran. The exception is caught in
        // BM_DuplicateFinder and fails that case.
        if (launched.spawnError != 0)
            throw std::system_error(launched.spawnError, std::generic_category(), "posix_spawn " + argv[0]);
        Run result;
        result.seconds = launched.seconds;
        result.cpuSeconds = launched.cpuSeconds;
        result.peakKiB = launched.peakKiB;
        result.status = launched.status;
        std::ifstream lines(out);
        for (std::string line; std::getline(lines, line);)
            if (!line.empty()) result.paths.insert(fs::path(line).lexically_normal().string());
        result.errorOutput = readAll(err);
        return result;
    }

private:
    fs::path scratch_;
    std::unique_ptr<kxpbench::DuplicateTree> tree_;
    std::vector<std::string> environment_;
};

// The workspace is built by the first benchmark that needs it and shared by all later ones. A
// construction error is kept as text, so later cases report it without trying again, and gFailed
// makes main return 1.
std::unique_ptr<Workspace> gWorkspace;
std::string gWorkspaceFailure;
bool gFailed = false;

// Returns null when the workspace could not be built; the reason is then in gWorkspaceFailure.
Workspace* workspace() {
    if (!gWorkspace && gWorkspaceFailure.empty()) {
        try {
            gWorkspace = std::make_unique<Workspace>();
        } catch (const std::exception& error) {
            gWorkspaceFailure = error.what();
        }
    }
    return gWorkspace.get();
}

// Writes what the kernel holds in its page cache back and drops it, so the next program reads
// the tree from the disk. Empty when done, else why not.
std::string dropPageCache() {
    ::sync();
    // Written only after sync, so dirty pages are on disk and can be dropped. Writing "3" to
    // drop_caches drops clean page cache as well as dentries and inodes.
    std::ofstream drop("/proc/sys/vm/drop_caches");
    if (drop) drop << "3" << std::flush;
    // A failed open or write leaves the stream in a failed state, and errno gives the reason.
    if (!drop) return std::string("cannot write /proc/sys/vm/drop_caches: ") + std::strerror(errno);
    return {};
}

// Per round and tool: seconds and cpuSeconds get one entry per finished iteration, peakKiB is the
// largest peak seen, and files is the count from the latest run.
struct Summary {
    std::vector<double> seconds;
    std::vector<double> cpuSeconds;
    long peakKiB = 0;
    std::size_t files = 0;
    bool complete = false;  // every run finished and found the known set
};
std::map<std::pair<Cache, Tool>, Summary> gSummaries;

// Sorts a copy. {3,1,2} gives 2, and {4,1,3,2} gives (2+3)/2 = 2.5. Each caller checks the vector
// is not empty first.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Empty when the sets agree; otherwise how they differ, with a few examples of each side.
std::string differences(const std::set<std::string>& expected, const std::set<std::string>& found) {
    std::vector<std::string> missing, extra;
    // std::set keeps both inputs sorted, as set_difference requires.
    std::set_difference(expected.begin(), expected.end(), found.begin(), found.end(), std::back_inserter(missing));
    std::set_difference(found.begin(), found.end(), expected.begin(), expected.end(), std::back_inserter(extra));
    if (missing.empty() && extra.empty()) return {};
    std::string text = std::to_string(missing.size()) + " duplicated files missing, " + std::to_string(extra.size()) +
                       " files wrongly in a group";
    // At most five examples of each kind are listed, in sorted order.
    for (std::size_t i = 0; i < std::min<std::size_t>(5, missing.size()); ++i) text += "\n  missing: " + missing[i];
    for (std::size_t i = 0; i < std::min<std::size_t>(5, extra.size()); ++i) text += "\n  extra:   " + extra[i];
    return text;
}

// One benchmark case: each iteration runs the program once over the whole tree and checks its
// output. The first problem is reported through fail, which skips the case and sets gFailed, and
// the loop stops there.
void BM_DuplicateFinder(benchmark::State& state, const ToolInfo& info, Cache cache) {
    const auto fail = [&](const std::string& why) {
        std::fprintf(stderr, "%s: %s\n", info.name, why.c_str());
        state.SkipWithError(why.c_str());
        gFailed = true;
    };
    const auto program = findProgram(info.program);
    // A missing program fails only this case; the other tools still run.
    if (!program) return fail(std::string(info.program) + " is not installed");
    Workspace* space = workspace();
    if (!space) return fail("no tree: " + gWorkspaceFailure);

    // Command line: program path, its options, then the tree root last.
    std::vector<std::string> argv{*program};
    argv.insert(argv.end(), info.options.begin(), info.options.end());
    argv.push_back(space->tree().root().string());

    Summary& summary = gSummaries[{cache, info.tool}];
    // Clears any earlier summary for this round and tool, so nothing from an earlier run of the
    // case is mixed in.
    summary = {};
    bool failed = false;
    // Iterates exactly the number of times set by Iterations(runs) in main.
    for (auto _ : state) {
        Run run;
        if (cache == Cache::cold) {
            // Outside the measured time: each program's run is timed on its own.
            const std::string why = dropPageCache();
            // A failed drop stops the case, since its timings would no longer be cold-cache
            // timings.
            if (!why.empty()) {
                fail(why);
                failed = true;
                break;
            }
        }
        try {
            run = space->run(argv);
        } catch (const std::exception& error) {
            fail(error.what());
            failed = true;
            break;
        }
        // With manual time, the reported time is the launcher's wall clock from spawn to reap.
        // Dropping the cache and parsing the output are not counted.
        state.SetIterationTime(run.seconds);
        summary.seconds.push_back(run.seconds);
        summary.cpuSeconds.push_back(run.cpuSeconds);
        summary.peakKiB = std::max(summary.peakKiB, run.peakKiB);
        summary.files = run.paths.size();
        // Only the first iteration of our tool echoes its stderr, where DupScan prints its stage
        // times.
        if (summary.seconds.size() == 1 && info.tool == Tool::kxpelorin && !run.errorOutput.empty())
            std::fprintf(stderr, "%s", run.errorOutput.c_str());
        // Any non-zero status fails the run, including 128 plus a signal number for a killed
        // program.
        if (run.status != 0) {
            fail("exit status " + std::to_string(run.status) + ": " + run.errorOutput);
            failed = true;
            break;
        }
        // The output is checked on every iteration, not just the first.
        if (const auto diff = differences(space->tree().duplicated(), run.paths); !diff.empty()) {
            fail("the files in groups differ from the tree's duplicates: " + diff);
            failed = true;
            break;
        }
    }
    // complete is false after any failure, even when earlier iterations recorded times.
    summary.complete = !failed;
    // cpu_s is set only when at least one run finished, since median needs a value.
    if (!summary.cpuSeconds.empty()) state.counters["cpu_s"] = median(summary.cpuSeconds);
    state.counters["peak_MiB"] = static_cast<double>(summary.peakKiB) / 1024.0;
    state.counters["in_groups"] = static_cast<double>(summary.files);
    state.counters["tree_files"] = static_cast<double>(space->tree().fileCount());
    state.counters["tree_GiB"] = static_cast<double>(space->tree().byteCount()) / (1u << 30);
}

// Prints one round's table, or nothing when no tool has a summary for that cache. A tool with no
// finished iteration is left out; one that failed later is marked "(failed)".
void printSummary(int runs, Cache cache) {
    const auto summaryOf = [cache](Tool tool) -> Summary* {
        auto found = gSummaries.find({cache, tool});
        return found == gSummaries.end() ? nullptr : &found->second;
    };
    if (!summaryOf(Tool::kxpelorin) && !summaryOf(Tool::jdupes) && !summaryOf(Tool::rmlint)) return;
    std::printf("\nDuplicate finders, %s cache, median of %d runs", cache == Cache::warm ? "warm" : "cold", runs);
    // gWorkspace is null when the tree could not be built, so the tree figures are left out then.
    if (gWorkspace)
        std::printf(" (%zu files, %.2f GiB, %zu in groups)", gWorkspace->tree().fileCount(),
                    static_cast<double>(gWorkspace->tree().byteCount()) / (1u << 30),
                    gWorkspace->tree().duplicated().size());
    std::printf(":\n%-12s %10s %10s %10s %16s\n", "tool", "wall s", "cpu s", "peak MiB", "files in groups");
    for (const auto& info : tools()) {
        const Summary* found = summaryOf(info.tool);
        if (!found || found->seconds.empty()) continue;
        const Summary& summary = *found;
        std::printf("%-12s %10.3f %10.3f %10.1f %16zu%s\n", info.name, median(summary.seconds),
                    median(summary.cpuSeconds), static_cast<double>(summary.peakKiB) / 1024.0, summary.files,
                    summary.complete ? "" : "  (failed)");
    }
    const auto complete = [&](Tool tool) {
        const Summary* found = summaryOf(tool);
        return found && found->complete && !found->seconds.empty();
    };
    // The goal line needs all three tools complete. With medians of 1.2 s for ours, 2.0 s for
    // jdupes and 1.5 s for rmlint, the first goal is missed (1.2 is not under 1.0) and the second
    // is met.
    if (complete(Tool::kxpelorin) && complete(Tool::jdupes) && complete(Tool::rmlint)) {
        const double ours = median(summaryOf(Tool::kxpelorin)->seconds);
        const double jdupes = median(summaryOf(Tool::jdupes)->seconds);
        const double rmlint = median(summaryOf(Tool::rmlint)->seconds);
        std::printf("goal: under half of jdupes (%.3f < %.3f s) %s; under rmlint (%.3f < %.3f s) %s\n", ours,
                    jdupes / 2, ours < jdupes / 2 ? "met" : "MISSED", ours, rmlint, ours < rmlint ? "met" : "MISSED");
    }
    std::fflush(stdout);
}

// Reads KXP_BENCH_DUP_RUNS. Unset, empty, zero or negative values give 3, and so does non-numeric
// text, since atoi returns 0 for it: "abc" and "-2" give 3, while "5x" gives 5.
int runCount() {
    const char* text = std::getenv("KXP_BENCH_DUP_RUNS");
    if (!text || !*text) return 3;
    const int runs = std::atoi(text);
    return runs > 0 ? runs : 3;
}

}  // namespace

int main(int argc, char** argv) {
    // Forked first, before the benchmark library and the tree grow this process, as the Launcher
    // header requires.
    kxpbench::Launcher::start();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    const int runs = runCount();
    // Most real scans meet a cold cache, where the order of the reads matters more than hashing.
    std::vector<Cache> rounds{Cache::warm};
    // Checks the effective uid, since only root can write drop_caches.
    if (::geteuid() == 0)
        rounds.push_back(Cache::cold);
    else
        std::fprintf(stderr, "dup: the cold-cache round is skipped: dropping the page cache needs root\n");
    for (Cache cache : rounds) {
        const std::string prefix = cache == Cache::warm ? "BM_DuplicateFinder/" : "BM_DuplicateFinderColdCache/";
        for (const auto& info : tools()) {
            // The lambda keeps info by reference into the static tools() list, and cache by value.
            benchmark::RegisterBenchmark((prefix + info.name).c_str(),
                                         [&info, cache](benchmark::State& state) {
                                             BM_DuplicateFinder(state, info, cache);
                                         })
                ->UseManualTime()
                ->Iterations(runs)
                ->Unit(benchmark::kMillisecond);
        }
    }
    benchmark::RunSpecifiedBenchmarks();
    for (Cache cache : rounds) printSummary(runs, cache);
    benchmark::Shutdown();
    // Deletes the tree and the scratch folder before the launcher is stopped.
    gWorkspace.reset();
    kxpbench::Launcher::stop();
    // Any failed case makes the exit status 1.
    return gFailed ? 1 : 0;
}
