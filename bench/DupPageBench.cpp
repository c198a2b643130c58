// The duplicate page over 100,000 groups: how long the main thread is held by showing the
// result (until list and detail have painted), a search keystroke, a sort change, Auto Select and
// starting the removal of every selected copy; by selecting and scrolling a group of 5,000 copies;
// and by the preview of a huge picture.
#include <benchmark/benchmark.h>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QColor>
#include <QScrollBar>
#include <QImage>
#include <QWidget>

#include <unistd.h>

#include <time.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "KXPelorin/CoreServices/DuplicatedFile/PLDupFileModel.h"
#include "KXPelorin/CoreServices/DuplicatedFile/PLDupFileViewModel.h"
#include "KXPelorin/CoreServices/DuplicatedFile/PLDuplicateFileTask.h"
#include "KXPelorin/CoreServices/Tasks/PLFileObject.h"
#include "KXPelorin/CoreServices/Tasks/PLFileRemoveTask.h"
#include "KXPelorin/Main/Common/AnimationScale.h"
#include "KXPelorin/Main/Common/MainWindowRegistry.h"
#include "KXPelorin/Main/Common/Preview.h"
#include "KXPelorin/Main/Common/QtMainLoopDriver.h"
#include "KXPelorin/Main/Common/View/PLPrimaryButton.h"
#include "KXPelorin/Main/Common/View/PLSearchBar.h"
#include "KXPelorin/Main/DuplicatedFile/PLDupFileBottomView.h"
#include "KXPelorin/Main/DuplicatedFile/PLDupFileConfirmView.h"
#include "KXPelorin/Main/DuplicatedFile/PLDupFileContentView.h"
#include "KXPelorin/Main/DuplicatedFile/PLDupFileDetailListView.h"
#include "KXPelorin/Main/DuplicatedFile/PLDupFileDetailView.h"
#include "KXPelorin/Main/DuplicatedFile/PLDupFileListView.h"
#include "KXPelorin/Main/DuplicatedFile/PLDuplicatedFileVC.h"
#include "Platform/Clock.h"
#include "Platform/Dispatch.h"

namespace {

constexpr int kGroups = 100'000;
// One file shipped in thousands of folders (a licence, an icon) makes one group of that many copies.
constexpr int kBigGroupCopies = 5'000;

std::shared_ptr<PLFileObject> copy(int group, int index) {
    auto file = std::make_shared<PLFileObject>("/nonexistent-bench/" + std::to_string(index) + "/file-" +
                                               std::to_string(group) + ".txt");
    platform::FileAttributes attributes;
    attributes.size = 1000 + static_cast<std::uintmax_t>(group % 9973) * 17;
    attributes.type = std::filesystem::file_type::regular;
    attributes.modified = platform::Clock::WallTime(std::chrono::seconds(1'700'000'000 + group % 5000 + index));
    file->setFileAttributes(attributes);
    file->setFileSize(attributes.size);
    return file;
}

// The big group's copies are real files, one per folder, as a scan finds them.
std::shared_ptr<PLFileObject> bigGroupCopy(int index) {
    static const auto root =
        std::filesystem::temp_directory_path() / ("kxp-bench-duppage-" + std::to_string(::getpid()));
    const auto folder = root / std::to_string(index);
    if (!std::filesystem::exists(folder / "LICENSE")) {
        std::filesystem::create_directories(folder);
        std::ofstream(folder / "LICENSE") << "the same licence text";
    }
    auto file = copy(kGroups, index);
    auto real = std::make_shared<PLFileObject>((folder / "LICENSE").string());
    real->setFileAttributes(*file->fileAttributes());
    real->setFileSize(file->fileSize());
    return real;
}

void removeBigGroupCopies() {
    std::filesystem::remove_all(std::filesystem::temp_directory_path() /
                                ("kxp-bench-duppage-" + std::to_string(::getpid())));
}

double threadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

PLDupFileViewModel::ResultGroups results(int bigGroupCopies) {
    PLDupFileViewModel::ResultGroups list;
    list.reserve(kGroups + 1);
    for (int g = 0; g < kGroups; ++g) list.push_back({copy(g, 0), copy(g, 1), copy(g, 2)});
    if (bigGroupCopies > 0) {
        PLDupFileViewModel::ResultGroups::value_type big;
        for (int i = 0; i < bigGroupCopies; ++i) big.push_back(bigGroupCopy(i));
        list.push_back(std::move(big));
    }
    return list;
}

double since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Finishes at once, moving nothing: the benchmark times the start of a removal, not the Trash.
class IdleRemoveTask : public PLFileRemoveTask {
public:
    void startTask() override {
        setState(PLTaskStatus::running);
        listenTaskProgress(1.0);
        setState(PLTaskStatus::finished);
    }
};

// The page as a finished scan leaves it: the engine's groups are built on a worker, as after a
// real scan, and published on the main queue.
struct Page {
    std::shared_ptr<PLDuplicateFileTask> task = std::make_shared<PLDuplicateFileTask>();
    std::shared_ptr<PLDupFileViewModel> model =
        PLDupFileViewModel::create(task, std::make_shared<IdleRemoveTask>(), [](int) {});
    std::shared_ptr<PLDuplicatedFileVC> controller = std::make_shared<PLDuplicatedFileVC>(model, [](int) {});
    QWidget window;
    const int bigGroupCopies;

    explicit Page(int bigGroupCopies = 0) : bigGroupCopies(bigGroupCopies) {
        window.resize(1100, 760);
        MainWindowRegistry::setMainWindow(&window);
        controller->view()->setParent(&window);
        controller->view()->setGeometry(window.rect());
        window.show();
        task->setState(PLTaskStatus::running);
        QApplication::processEvents();
    }
    PLDupFileListView* list() { return controller->splitContentView()->splitContentView->dupFileListView; }
    QScrollBar* copyListScrollBar() {
        auto* copies = controller->splitContentView()->splitContentView->dupFileDetailView->splitView->preListView;
        return copies->findChild<QAbstractScrollArea*>()->verticalScrollBar();
    }
    // The group list's row of the big group; another group is shown first, so a click on it changes the group.
    int bigGroupRow() {
        const auto& groups = list()->listModel->groups();
        int row = 0;
        while (row < static_cast<int>(groups.size()) &&
               groups[static_cast<std::size_t>(row)]->items().size() != static_cast<std::size_t>(bigGroupCopies))
            ++row;
        if (groups[static_cast<std::size_t>(row)]->isHlight()) {
            list()->clickRow(row == 0 ? 1 : 0);
            settle();
        }
        return row;
    }
    // Everything queued has run and the window has painted.
    void settle() {
        QApplication::processEvents();
        window.grab();
    }
    // Runs the main queue until the result is shown and painted; the longest single turn of the
    // main thread in milliseconds (the one that publishes the result, counted with what it queued
    // and the painting).
    double showResult() {
        task->setResults(results(bigGroupCopies));
        task->setState(PLTaskStatus::finished);
        double longest = 0;
        for (bool shown = false; !shown;) {
            const auto start = std::chrono::steady_clock::now();
            QApplication::processEvents();
            shown = model->pageStatus() == PLDupFileViewModel::PageStatus::scanned;
            if (shown) settle();
            longest = std::max(longest, since(start));
            if (!shown) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return longest;
    }
};

// The longest turn of the main thread, in wall time and in the thread's own processor time: on a
// busy machine the wall time also counts the turns the scheduler gave to other processes.
struct Longest {
    double wall = 0;
    double cpu = 0;

    template <class Turn>
    void time(Turn turn) {
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = threadCpuMs();
        turn();
        wall = std::max(wall, since(start));
        cpu = std::max(cpu, threadCpuMs() - cpuStart);
    }
    void report(benchmark::State& state, const std::string& prefix = {}) const {
        state.counters[prefix + "longest_ms"] = wall;
        state.counters[prefix + "longest_cpu_ms"] = cpu;
    }
};

// Each step is one run of the main thread; its time is the block a user waits through. `prepare`
// runs untimed on the shown result.
template <class Prepare, class Step>
void measure(benchmark::State& state, int bigGroupCopies, Prepare prepare, Step step) {
    Longest longest;
    for (auto _ : state) {
        state.PauseTiming();
        auto page = std::make_unique<Page>(bigGroupCopies);
        page->showResult();
        prepare(*page);
        state.ResumeTiming();
        longest.time([&] { step(*page); });
        state.PauseTiming();
        page.reset();
        state.ResumeTiming();
    }
    longest.report(state);
}

template <class Step>
void measure(benchmark::State& state, Step step) {
    measure(state, 0, [](Page&) {}, step);
}

void ShowResult(benchmark::State& state) {
    double longest = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto page = std::make_unique<Page>();
        state.ResumeTiming();
        longest = std::max(longest, page->showResult());
        state.PauseTiming();
        page.reset();
        state.ResumeTiming();
    }
    state.counters["longest_ms"] = longest;
}

void SearchKeystroke(benchmark::State& state) {
    measure(state, [](Page& page) {
        page.list()->searchBar->textDidChange(QStringLiteral("file-9"));
        page.settle();
    });
}

void SortChange(benchmark::State& state) {
    measure(state, [](Page& page) {
        page.list()->menuSetSelectedSortType(PLDupFileListView::SortType::name, true);
        page.settle();
    });
}

void AutoSelect(benchmark::State& state) {
    measure(state, [](Page& page) {
        page.list()->autoButton->click();
        page.settle();
    });
}

// A click on the group of 5,000 copies in the group list, until the copy list and the preview have
// painted.
void SelectGroupOfFiveThousandCopies(benchmark::State& state) {
    int row = 0;
    measure(
        state, kBigGroupCopies, [&row](Page& page) { row = page.bigGroupRow(); },
        [&row](Page& page) {
            page.list()->clickRow(row);
            page.settle();
        });
}

// The group of 5,000 copies shown, its copy list scrolled from top to end a page at a time, each
// page painted, then back to the top in one jump: the longest of these turns, with the whole window
// painted afresh in each; and apart (repaint_*), the part of each turn in which the window repaints
// only what the scroll changed, as on screen.
void ScrollGroupOfFiveThousandCopies(benchmark::State& state) {
    Longest longest;
    Longest repaint;
    for (auto _ : state) {
        state.PauseTiming();
        auto page = std::make_unique<Page>(kBigGroupCopies);
        page->showResult();
        page->list()->clickRow(page->bigGroupRow());
        page->settle();
        QScrollBar* bar = page->copyListScrollBar();
        state.ResumeTiming();
        auto turn = [&](QAbstractSlider::SliderAction action) {
            longest.time([&] {
                repaint.time([&] {
                    bar->triggerAction(action);
                    QApplication::processEvents();
                });
                page->window.grab();
            });
        };
        while (bar->value() < bar->maximum()) turn(QAbstractSlider::SliderPageStepAdd);
        turn(QAbstractSlider::SliderToMinimum);
        state.PauseTiming();
        if (bar->maximum() < (kBigGroupCopies - 10) * 50) state.SkipWithError("the copy list does not hold the group");
        page.reset();
        state.ResumeTiming();
    }
    longest.report(state);
    repaint.report(state, "repaint_");
}

// Every copy but one of each of the 100,000 groups selected, Move to Trash, then Confirm: the
// longest turn of the main thread from the confirm list's showing until the removal has run and
// its outcome reached the page (the copies are checked against the disk off the main thread).
void StartRemovalOfEverySelectedCopy(benchmark::State& state) {
    double longest = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto page = std::make_unique<Page>();
        page->showResult();
        for (const auto& group : *page->model->originDupFiles()) {
            PLDupFileModel::FileList chosen(group->items().begin(), group->items().end() - 1);
            for (const auto& file : chosen) file->setIsSelected(true);
            group->setSelectedFiles(std::move(chosen));
        }
        page->model->selectedSizeChanged();
        page->settle();
        bool finished = false;
        page->model->addObserver(PLDupFileViewModel::ObservedProperty::removedCount, [&finished] { finished = true; });
        state.ResumeTiming();
        auto turn = [&](auto action) {
            const auto start = std::chrono::steady_clock::now();
            action();
            page->settle();
            longest = std::max(longest, since(start));
        };
        turn([&] { page->controller->bottomView()->rightButton->click(); });
        turn([&] { page->controller->confirmView->sureButton->click(); });
        while (!finished) {
            turn([] {});
            if (!finished) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        state.PauseTiming();
        page.reset();
        state.ResumeTiming();
    }
    state.counters["longest_ms"] = longest;
}

// A 10,000 x 10,000 picture previewed in an 800 x 600 pane at device pixel ratio 2: the longest
// turn of the main thread while the picture is decoded off it and the preview delivered.
void PreviewHugePicture(benchmark::State& state) {
    const auto dir = std::filesystem::temp_directory_path() / ("kxp-bench-preview-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "huge.jpg").string();
    {
        QImage huge(10000, 10000, QImage::Format_RGB32);
        huge.fill(QColor(40, 120, 200));
        if (!huge.save(QString::fromStdString(path), "JPEG")) {
            state.SkipWithError("could not write the picture");
            return;
        }
    }
    double longest = 0;
    for (auto _ : state) {
        Preview preview(path, QSize(800, 600) * 2);
        bool delivered = false;
        preview.start([&](const Preview::Result&) { delivered = true; });
        while (!delivered) {
            const auto start = std::chrono::steady_clock::now();
            QApplication::processEvents();
            longest = std::max(longest, since(start));
            if (!delivered) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    state.counters["longest_ms"] = longest;
    std::filesystem::remove_all(dir);
}

}  // namespace

BENCHMARK(PreviewHugePicture)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(ShowResult)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(SearchKeystroke)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(SortChange)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(AutoSelect)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(StartRemovalOfEverySelectedCopy)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(SelectGroupOfFiveThousandCopies)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(ScrollGroupOfFiveThousandCopies)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    platform::dispatch::mainLoopDriver();
    QApplication application(argc, argv);
    platform::dispatch::setMainLoopDriver(std::make_shared<QtMainLoopDriver>());
    AnimationScale::set(0);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    removeBigGroupCopies();
    benchmark::Shutdown();
    return 0;
}
