// The duplicate page over 100,000 groups: how long the main thread is held by showing the
// result (until list and detail have painted), a search keystroke, a sort change and Auto Select.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QWidget>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

#include "KXPelorin/CoreServices/DuplicatedFile/PLDupFileModel.h"
#include "KXPelorin/CoreServices/DuplicatedFile/PLDupFileViewModel.h"
#include "KXPelorin/CoreServices/Tasks/PLFileObject.h"
#include "KXPelorin/Main/Common/AnimationScale.h"
#include "KXPelorin/Main/Common/MainWindowRegistry.h"
#include "KXPelorin/Main/Common/QtMainLoopDriver.h"
#include "KXPelorin/Main/Common/View/PLSearchBar.h"
#include "KXPelorin/Main/DuplicatedFile/PLDupFileContentView.h"
#include "KXPelorin/Main/DuplicatedFile/PLDupFileListView.h"
#include "KXPelorin/Main/DuplicatedFile/PLDuplicatedFileVC.h"
#include "Platform/Dispatch.h"

namespace {

constexpr int kGroups = 100'000;

std::shared_ptr<PLFileObject> copy(int group, int index) {
    auto file = std::make_shared<PLFileObject>("/nonexistent-bench/" + std::to_string(index) + "/file-" +
                                               std::to_string(group) + ".txt");
    platform::FileAttributes attributes;
    attributes.size = 1000 + static_cast<std::uintmax_t>(group % 9973) * 17;
    attributes.type = std::filesystem::file_type::regular;
    file->setFileAttributes(attributes);
    file->setFileSize(attributes.size);
    return file;
}

PLDupFileViewModel::GroupList groups() {
    PLDupFileViewModel::GroupList list;
    list.reserve(kGroups);
    for (int g = 0; g < kGroups; ++g) {
        PLDupFileModel::FileList items{copy(g, 0), copy(g, 1), copy(g, 2)};
        auto group = std::make_shared<PLDupFileModel>(items.front());
        group->setFileName("file-" + std::to_string(g) + ".txt");
        group->setFilePath(items.front()->filePath());
        group->setFileSize(items.front()->fileSize());
        group->setFileType(PLFileType::document);
        group->setItems(items);
        list.push_back(group);
    }
    return list;
}

struct Page {
    std::shared_ptr<PLDupFileViewModel> model = PLDupFileViewModel::create(nullptr, nullptr, [](int) {});
    std::shared_ptr<PLDuplicatedFileVC> controller = std::make_shared<PLDuplicatedFileVC>(model, [](int) {});
    QWidget window;

    Page() {
        window.resize(1100, 760);
        MainWindowRegistry::setMainWindow(&window);
        controller->view()->setParent(&window);
        controller->view()->setGeometry(window.rect());
        window.show();
        model->setOriginDupFiles(groups());
        model->setPageStatus(PLDupFileViewModel::PageStatus::scanning);
        QApplication::processEvents();
    }
    PLDupFileListView* list() { return controller->splitContentView()->splitContentView->dupFileListView; }
    // Everything queued has run and the window has painted.
    void settle() {
        QApplication::processEvents();
        window.grab();
    }
};

void showResult(Page& page) {
    page.model->setPageStatus(PLDupFileViewModel::PageStatus::scanned);
    page.settle();
}

// Each step is one run of the main thread; its time is the block a user waits through.
template <class Prepare, class Step>
void measure(benchmark::State& state, Prepare prepare, Step step) {
    double longest = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto page = std::make_unique<Page>();
        prepare(*page);
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        step(*page);
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        longest = std::max(longest, ms);
        state.PauseTiming();
        page.reset();
        state.ResumeTiming();
    }
    state.counters["longest_ms"] = longest;
}

void ShowResult(benchmark::State& state) {
    measure(state, [](Page&) {}, showResult);
}

void SearchKeystroke(benchmark::State& state) {
    measure(state, showResult, [](Page& page) {
        page.list()->searchBar->textDidChange(QStringLiteral("file-9"));
        page.settle();
    });
}

void SortChange(benchmark::State& state) {
    measure(state, showResult, [](Page& page) {
        page.list()->menuSetSelectedSortType(PLDupFileListView::SortType::name, true);
        page.settle();
    });
}

void AutoSelect(benchmark::State& state) {
    measure(state, showResult, [](Page& page) {
        page.list()->autoButton->click();
        page.settle();
    });
}

}  // namespace

BENCHMARK(ShowResult)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(SearchKeystroke)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(SortChange)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(AutoSelect)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    platform::dispatch::mainLoopDriver();
    QApplication application(argc, argv);
    platform::dispatch::setMainLoopDriver(std::make_shared<QtMainLoopDriver>());
    AnimationScale::set(0);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
