// The junk page over the engine's 200,000-file home, every group selected: how long the main
// thread is held while the result is shown and painted, while the confirm dialog opens with every
// file, while a group is ticked and unticked, and, during the clean, by the longest turn of the
// main queue that marks removed files. The goal is under 100 ms for each.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QPushButton>
#include <QWidget>

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>

#include "KXPelorin/CoreServices/Cleaner/PLCategoryItem.h"
#include "KXPelorin/CoreServices/Cleaner/PLCleanupTask.h"
#include "KXPelorin/CoreServices/Cleaner/PLJunkGroup.h"
#include "KXPelorin/Main/Cleaner/PLCleanBottomView.h"
#include "KXPelorin/Main/Cleaner/PLCleanContentView.h"
#include "KXPelorin/Main/Cleaner/PLCleanerPageSliderView.h"
#include "KXPelorin/Main/Cleaner/PLCleanerPageViewController.h"
#include "KXPelorin/Main/Cleaner/PLCleanerViewModel.h"
#include "KXPelorin/Main/Common/MainWindowRegistry.h"
#include "KXPelorin/Main/Common/View/PLDialogBox.h"
#include "KXPelorin/Main/Common/View/PLLoadingButton.h"
#include "OffscreenPageBench.h"
#include "Platform/Dispatch.h"
#include "Platform/FileManager.h"

namespace {

namespace fs = std::filesystem;

// The shape of the engine's benchmark home: 400 applications with 250 cache files and 250 logs.
constexpr int kApplications = 400;
constexpr int kFilesPerApplication = 250;
// Each file length is (count × 7919) mod 6000, between 0 and 5999 bytes. Files 0, 1 and 2 get 0,
// 1919 and 3838 bytes, and every 6000th file is empty.
constexpr std::size_t kLargestFile = 6000;
// Free space demanded in the temporary folder before writing. If statvfs fails, the check is
// skipped.
constexpr double kNeededBytes = 2e9;
// Upper bound on each main-loop wait. When runUntil returns false, the code treats the wait as not
// finished in time and throws.
constexpr auto kLimit = std::chrono::minutes(10);

// Nanoseconds converted to fractional milliseconds.
double msSince(const QElapsedTimer& timer) { return static_cast<double>(timer.nsecsElapsed()) / 1e6; }

// Owns the generated benchmark home: a fresh temporary folder, checked for room, handed to
// kxpbench::useGeneratedHome and then filled with files. It is removed on destruction, and removal
// errors are ignored.
class PageHome {
public:
    PageHome() {
        auto made = platform::FileManager::defaultManager().createTemporaryDirectory("kxp-junkpage-");
        if (!made) throw std::runtime_error("junk page bench: no temporary folder");
        root_ = *made;
        struct statvfs room {};
        // Free blocks and block size are multiplied as doubles so the product cannot wrap.
        if (::statvfs(root_.c_str(), &room) == 0 &&
            static_cast<double>(room.f_bavail) * static_cast<double>(room.f_frsize) < kNeededBytes)
            throw std::runtime_error("junk page bench: less than 2 GB free in " + root_.parent_path().string());
        kxpbench::useGeneratedHome(root_);
        write();
    }
    ~PageHome() {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    std::size_t files() const { return files_; }

private:
    void file(const fs::path& path) {
        // Every file is a prefix of one shared run of 'j' bytes, so equal lengths also mean equal
        // contents.
        static const std::string content(kLargestFile, 'j');
        // The length depends only on how many files were written before this one, so the home is
        // the same on every run.
        const std::size_t length = (files_ * 7919) % kLargestFile;
        // A write shorter than the requested length counts as failure, as does a failed open.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0 || ::write(fd, content.data(), length) != static_cast<ssize_t>(length))
            throw std::runtime_error("junk page bench: cannot write " + path.string());
        ::close(fd);
        ++files_;
    }
    // For each application there are ten blob folders, with cache entries spread over them by i %
    // 10. Odd-numbered logs go in logs/ and even-numbered ones at the top of the application's
    // state folder, giving 500 files per application.
    void write() {
        char name[64];
        for (int app = 0; app < kApplications; ++app) {
            const fs::path caches = root_ / "home/.cache" / ("org.example.app" + std::to_string(app));
            for (int sub = 0; sub < 10; ++sub) fs::create_directories(caches / ("blobs-" + std::to_string(sub)));
            const fs::path logs = root_ / "home/.local/state" / ("example-app-" + std::to_string(app));
            fs::create_directories(logs / "logs");
            for (int i = 0; i < kFilesPerApplication; ++i) {
                std::snprintf(name, sizeof name, "blobs-%d/entry-%04d.bin", i % 10, i);
                file(caches / name);
                std::snprintf(name, sizeof name, "%srun-%04d.log", i % 2 ? "logs/" : "", i);
                file(logs / name);
            }
        }
    }

    fs::path root_;
    std::size_t files_ = 0;
};

// The page after a real scan of the home, every group selected, in a window of the main
// window's size.
struct Page {
    std::shared_ptr<PLCleanerViewModel> model;
    std::unique_ptr<QWidget> window;
    std::shared_ptr<PLCleanerPageViewController> controller;
    // Number of non-null entries in selectedFiles() after every group is selected; reported as the
    // files counter.
    std::size_t selected = 0;

    Page() {
        PLCleanerViewModel::Dependencies deps;
        deps.watchTrash = false;
        // watchTrash is turned off before make(), so the model is built without watching the
        // trash.
        model = PLCleanerViewModel::make(std::move(deps));
        model->setPath(getenv("HOME"));
        model->setFilePathType(PLFilePathType::home);
        auto driver = platform::dispatch::mainLoopDriver();
        model->startTask();
        // First waits for the scan to produce groups, then for every group to load. allLoaded()
        // would be true for an empty list, so the first wait has to come first.
        if (!driver->runUntil([&] { return !model->files().empty(); }, kLimit))
            throw std::runtime_error("junk page bench: the scan did not finish");
        if (!driver->runUntil([&] { return allLoaded(); }, kLimit))
            throw std::runtime_error("junk page bench: sizes did not load");
        // Selects every group, then counts the selected files once for the counters, and marks the
        // model as scanned before any view is built.
        for (const auto& group : model->files()) group->setSelectFlag(1);
        for (const auto& file : model->selectedFiles()) selected += file ? 1 : 0;
        model->setStatus(PLCleanerStatus::scanned);
        window = std::make_unique<QWidget>();
        window->resize(1152, 702);
        // Registered before any page view exists, so code that looks up the main window finds this
        // one.
        MainWindowRegistry::setMainWindow(window.get());
        window->show();
        QApplication::processEvents();
    }

    bool allLoaded() const {
        for (const auto& group : model->files()) {
            if (!group->isLoaded()) return false;
        }
        return true;
    }

    // The page, made once as the program makes it at launch, shows the result: from the start
    // view, the result view made afresh, filled and painted.
    double showResult() {
        // The controller is created and shown only once, and later calls reuse it. So only the
        // first call pays for building the page, and that happens outside the timed part.
        if (!controller) {
            controller = std::make_shared<PLCleanerPageViewController>(model.get());
            controller->view()->setParent(window.get());
            controller->view()->setGeometry(window->rect());
            controller->view()->show();
            window->repaint();
        }
        auto* hub = controller->contentView();
        hub->changeViewWithView(0);
        // Pending events from the view switch are handled before the timer starts, so only
        // restoring the result and the synchronous repaint are measured.
        QApplication::processEvents();
        QElapsedTimer timer;
        timer.start();
        hub->restoreUIWithData();
        window->repaint();
        return msSince(timer);
    }
};

// Made before start-up, so that nothing reads the real home.
std::unique_ptr<PageHome> gHome;
// Created lazily by page(), so the first benchmark that runs pays for the scan outside its timing
// loop.
std::unique_ptr<Page> gPage;

Page& page() {
    if (!gPage) gPage = std::make_unique<Page>();
    return *gPage;
}

// Sends a left press and then a release at the widget's centre. sendEvent delivers each one
// immediately, without the event queue.
void click(QWidget* widget) {
    const QPointF at = widget->rect().center();
    for (auto type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent event(type, at, widget->mapToGlobal(at), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(widget, &event);
    }
}

void report(benchmark::State& state, double ms, double worst) {
    // Manual time takes seconds. worst_ms is the largest time so far, and files is the selected
    // count from page().
    state.SetIterationTime(ms / 1000.0);
    state.counters["worst_ms"] = worst;
    state.counters["files"] = static_cast<double>(page().selected);
}

void JunkPageShowResultUntilPainted(benchmark::State& state) {
    auto& shown = page();
    double worst = 0;
    for (auto _ : state) {
        const double ms = shown.showResult();
        worst = std::max(worst, ms);
        report(state, ms, worst);
    }
}

// Times the click on the clean button until events are handled and the window is repainted. The
// dialog is dismissed only after the time is read, so closing it is not measured.
void JunkPageOpenConfirmWithEveryFile(benchmark::State& state) {
    auto& shown = page();
    if (!shown.controller) shown.showResult();
    double worst = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        click(shown.controller->contentView()->bottomView()->scanJunkBtn());
        QApplication::processEvents();
        shown.window->repaint();
        const double ms = msSince(timer);
        worst = std::max(worst, ms);
        report(state, ms, worst);
        PLDialogBox::dismiss();
        QApplication::processEvents();
    }
}

// Times two clicks on the logs group's checkbox, each followed by a repaint, and reports half the
// total as one toggle. Finding the row is inside the timed part, because logsRow() runs after the
// timer starts.
void JunkPageToggleAGroup(benchmark::State& state) {
    auto& shown = page();
    if (!shown.controller) shown.showResult();
    double worst = 0;
    // The logs: 100,000 files in 400 folders.
    auto logsRow = [&] {
        // Walks the slider's cells on every call and returns the first cell whose group is logs.
        // It throws if there is none.
        for (auto* cell : shown.controller->contentView()->splitView()->sliderView()->cells()) {
            if (cell->group()->type() == PLJunkGroupType::logs) return cell;
        }
        throw std::runtime_error("junk page bench: no logs group");
    };
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        // Off, then on again: the clean that follows takes everything.
        click(logsRow()->checkboxBtn());
        shown.window->repaint();
        click(logsRow()->checkboxBtn());
        shown.window->repaint();
        const double ms = msSince(timer) / 2;
        worst = std::max(worst, ms);
        report(state, ms, worst);
    }
}

// The clean itself, once: the longest turn of the main queue meanwhile.
void JunkPageCleanPerItemUpdates(benchmark::State& state) {
    auto& shown = page();
    if (!shown.controller) shown.showResult();
    for (auto _ : state) {
        // The copy of the shared pointer is captured by the queued block, which keeps the model
        // alive while removal runs off the main thread.
        auto model = shown.model;
        const auto before = model->deleteSize();
        QElapsedTimer timer;
        timer.start();
        // Removal runs on a serial queue while the main loop is driven until the clean dialog is
        // closed and deleteSize() has moved away from its starting value. longestMainThreadBlock
        // returns milliseconds, and the reported time is that value.
        const double longest = kxpbench::longestMainThreadBlock([&] {
            auto queue = platform::dispatch::makeSerialQueue("com.removeSelectedFiles.thread");
            queue->async([model] { model->removeSelectedFiles(); });
            platform::dispatch::mainLoopDriver()->runUntil(
                [&] { return !model->isCleanOpen() && model->deleteSize() != before; }, kLimit);
        });
        state.SetIterationTime(longest / 1000.0);
        state.counters["worst_ms"] = longest;
        // clean_s is the wall time of the whole clean, measured separately from the longest block.
        state.counters["clean_s"] = msSince(timer) / 1000.0;
        state.counters["files"] = static_cast<double>(shown.selected);
    }
}

BENCHMARK(JunkPageShowResultUntilPainted)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(JunkPageOpenConfirmWithEveryFile)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(JunkPageToggleAGroup)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
// Runs only once, because the clean removes the files it is measuring. The other benchmarks repeat
// five times.
BENCHMARK(JunkPageCleanPerItemUpdates)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

// Hands both globals to kxpbench::runOffscreenPages, which runs the benchmarks.
int main(int argc, char** argv) { return kxpbench::runOffscreenPages(argc, argv, gHome, gPage); }
