// The large-file result page with 50,000 results: the longest main-thread block for showing them,
// choosing a bucket, one search keystroke and a change of sort, each including the repaint.
// Offscreen Qt; the results come from a real scan of a generated folder of sparse files.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>

#include "KXPelorin/CoreServices/BigFile/PLBigFileViewModel.h"
#include "KXPelorin/CoreServices/BigFile/bigFileOperationManager.h"
#include "KXPelorin/Main/BigFile/View/PLBigFileDetailView.h"
#include "KXPelorin/Main/BigFile/View/PLBigFileFilterView.h"
#include "KXPelorin/Main/BigFile/View/PLBigFileScanResultView.h"
#include "KXPelorin/Main/BigFile/View/PLBigFileSplitView.h"
#include "KXPelorin/Main/Common/QtMainLoopDriver.h"
#include "PLLib/Utility/PLLibStartup.h"
#include "Platform/Dispatch.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Files makeTree writes, and the exact count scan() demands from the manager; any other count ends
// the run before a benchmark starts.
constexpr std::size_t kResults = 50'000;
// Runs of each action per iteration; only the longest of them is reported.
constexpr int kRepeats = 5;

// Set by makeTree once mkdtemp succeeds; main removes it only when set, so a failure before that
// leaves nothing to remove.
fs::path gFolder;

// Indexed by i % 8, so the eight types cycle evenly over the 50,000 files, 6,250 of each.
const char* const kExtensions[] = {".mp4", ".zip", ".pdf", ".mp3", ".iso", ".jpg", ".deb", ".bin"};

void makeTree() {
    const char* base = std::getenv("KXP_BENCH_LARGE_DIR");
    const fs::path parent = base && *base ? fs::path(base) : fs::path(KXP_BENCH_DIR);
    fs::create_directories(parent);
    std::string buffer = (parent / "large-page-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in the buffer in place with a fresh name, so each run gets its
    // own folder; it returns null on failure.
    if (!::mkdtemp(buffer.data())) throw std::runtime_error("large page bench: cannot make a folder in " + parent.string());
    gFolder = buffer;
    const double now = static_cast<double>(std::time(nullptr));
    for (std::size_t i = 0; i < kResults; ++i) {
        // Fifty folders d0 to d49 of 1,000 files each; a folder is made when i first enters it, at
        // i % 1000 == 0.
        const fs::path folder = gFolder / "home" / ("d" + std::to_string(i / 1000));
        if (i % 1000 == 0) fs::create_directories(folder);
        // Because 7919 and 50,000 share no factor, each number from 0 to 49,999 names one file,
        // out of folder order: i = 1 gives "file 7919.zip", i = 2 gives "file 15838.pdf".
        const fs::path path = folder / ("file " + std::to_string(i * 7919 % kResults) + kExtensions[i % 8]);
        const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        if (fd < 0) throw std::runtime_error("large page bench: cannot make " + path.string());
        // Sets a length without writing data, from 50,000,000 up to just under 2,050,000,000
        // bytes; i = 1 gives 50,104,729.
        if (::ftruncate(fd, static_cast<off_t>(50'000'000 + (i * 104'729) % 2'000'000'000)) != 0)
            throw std::runtime_error("large page bench: cannot size " + path.string());
        timespec times[2];
        // Access and modification times go back i % 500 days, so dates spread over 500 days: i =
        // 501 is one day old.
        times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(now - static_cast<double>(i % 500) * 86'400);
        times[0].tv_nsec = times[1].tv_nsec = 0;
        ::futimens(fd, times);
        ::close(fd);
    }
}

// Runs one real scan of the generated home on the manager and blocks this thread until it reports
// completion or failure.
void scan() {
    auto manager = bigFileOperationManager::sharedManager();
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    // Sets done under the mutex so the waiting thread cannot miss it; both callbacks call it, so a
    // failed scan also wakes the wait and then fails the count check below.
    const auto finish = [&] {
        std::lock_guard lock(mutex);
        done = true;
        cv.notify_all();
    };
    manager->setScanComplete(finish);
    manager->setScanFailed([&](const platform::Error&) { finish(); });
    manager->scanBigFileByPath((gFolder / "home").string());
    std::unique_lock lock(mutex);
    // The predicate covers a finish that lands before the wait begins and any spurious wakeup.
    cv.wait(lock, [&] { return done; });
    if (manager->dataArray().size() != kResults) throw std::runtime_error("large page bench: the scan found another count");
}

struct Page {
    PLBigFileScanResultView view;
    Page() {
        view.resize(1100, 700);
        view.show();
    }
    // Drains pending events, which run queued main-queue work through the Qt driver, then forces a
    // synchronous repaint; measure calls it before starting the clock so earlier work is not
    // counted, and after the work so its painting is.
    void settle() {
        QApplication::processEvents();
        view.repaint();
    }
};

// Runs `work` (then the repaint) kRepeats times and reports the longest as the time.
void measure(benchmark::State& state, const std::function<void(Page&, int)>& prepare,
             const std::function<void(Page&, int)>& work) {
    // One page serves every iteration and repeat; freshPage rebinds the model instead of building
    // a new view.
    Page page;
    auto& model = PLBigFileViewModel::sharedInstance();
    // Kept across iterations, so each SetIterationTime reports the maximum so far.
    double longest = 0;
    for (auto _ : state) {
        for (int k = 0; k < kRepeats; ++k) {
            if (prepare) prepare(page, k);
            page.settle();
            const auto start = Clock::now();
            work(page, k);
            page.settle();
            longest = std::max(longest, std::chrono::duration<double>(Clock::now() - start).count());
        }
        state.SetIterationTime(longest);
    }
    state.counters["longest_ms"] = longest * 1000;
    state.counters["results"] = static_cast<double>(model.dataArray().size());
}

// The page showing every result, no search, All Files chosen.
void freshPage(Page& page, int) {
    // Resets the shared model and initialises it again before binding it, so each timed action
    // starts from the same full list.
    auto& model = PLBigFileViewModel::sharedInstance();
    model.reset();
    model.initData();
    page.view.setViewModel(&model);
}

void ShowResults(benchmark::State& state) {
    // With no prepare step, the timed work is freshPage itself: resetting, reloading and binding
    // all 50,000 results.
    measure(state, nullptr, freshPage);
}

void SwitchBucket(benchmark::State& state) {
    measure(
        state,
        freshPage,
        [](Page& page, int k) {
            // Alternately a type bucket and All Files.
            page.view.splitView()->filterView()->clickBucket(k % 2 ? PLBigFileViewModel::IndexPath{0, 0}
                                                                   : PLBigFileViewModel::IndexPath{0, 1});
        });
}

void SearchKeystroke(benchmark::State& state) {
    measure(
        state,
        freshPage,
        [](Page& page, int k) {
            // freshPage runs before each keystroke, so each search starts from an empty field and
            // changes the text.
            const std::string text = k % 2 ? "file 1" : "7";
            page.view.splitView()->filterView()->didTextChange(text);
        });
}

void SortChange(benchmark::State& state) {
    measure(
        state,
        freshPage,
        [](Page& page, int k) {
            const char* kinds[] = {"Name", "Last Opened", "Size"};
            // k from 0 to 4 picks Name, Last Opened, Size, Name, Last Opened, so the sort changes
            // on every repeat.
            page.view.splitView()->detailView()->menuItem(kinds[k % 3])->trigger();
        });
}

// One iteration each: the time is the longest of the kRepeats runs.
BENCHMARK(ShowResults)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(SwitchBucket)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(SearchKeystroke)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(SortChange)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // The offscreen platform is the default only when the caller chose none.
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    // Main-queue work now runs in the QApplication's event loop, which settle drains with
    // processEvents.
    platform::dispatch::setMainLoopDriver(std::make_shared<QtMainLoopDriver>());
    pllib::startUp(pllib::UserFolders::leave);
    int status = 0;
    try {
        // Tree and scan come before benchmark::Initialize, so a run filtered to one benchmark
        // still writes and scans all 50,000 files.
        makeTree();
        scan();
        benchmark::Initialize(&argc, argv);
        // Unrecognised arguments make the exit status 1 and no benchmark runs.
        if (benchmark::ReportUnrecognizedArguments(argc, argv)) status = 1;
        else benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        status = 1;
    }
    std::error_code ec;
    if (!gFolder.empty()) fs::remove_all(gFolder, ec);
    pllib::shutDown();
    platform::dispatch::setMainLoopDriver(std::make_shared<platform::dispatch::RunLoopDriver>());
    platform::dispatch::shutdown();
    return status;
}
