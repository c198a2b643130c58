// A Trash holding a deleted source tree of 50,000 folders: how long the main thread is held while
// the junk page and the uninstaller page open (their view models start watching the Trash), how
// many kernel watches the process holds then, and the main thread's time in all while a tree of
// 20,000 folders is moved into the Trash and its events are handled. Goals: under 50 ms, fewer
// than 10 watches, under 100 ms.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QWidget>

#include <sys/statvfs.h>
#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>

#include "KXPelorin/CoreServices/Tasks/PLFileRemoveTask.h"
#include "KXPelorin/CoreServices/Uninstaller/Models/PLAUViewModel.h"
#include "KXPelorin/CoreServices/Uninstaller/Tasks/PLAppBundleTask.h"
#include "KXPelorin/Main/Cleaner/PLCleanerPageViewController.h"
#include "KXPelorin/Main/Cleaner/PLCleanerViewModel.h"
#include "KXPelorin/Main/Common/MainWindowRegistry.h"
#include "KXPelorin/Main/Uninstall/PLAppUninstallerController.h"
#include "OffscreenPageBench.h"
#include "Platform/Dispatch.h"
#include "Platform/FileManager.h"
#include "Platform/FileSystemEvents.h"
#include "Platform/Trash.h"

namespace {

namespace fs = std::filesystem;

constexpr int kTrashFolders = 50'000;
constexpr int kMovedFolders = 20'000;
constexpr auto kLimit = std::chrono::minutes(2);

double msSince(const QElapsedTimer& timer) { return static_cast<double>(timer.nsecsElapsed()) / 1e6; }

// The processor time of the calling thread: what the main thread spent, waiting excluded.
double threadCpuMs() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// `count` folders under `top`: packages of five folders each (the package, lib, dist, src, test).
void makeTree(const fs::path& top, int count) {
    for (int package = 0; package * 5 < count; ++package) {
        const fs::path root = top / ("package-" + std::to_string(package));
        for (const char* sub : {"lib", "dist", "src", "test"}) fs::create_directories(root / sub);
    }
}

class TrashHome {
public:
    TrashHome() {
        auto made = platform::FileManager::defaultManager().createTemporaryDirectory("kxp-trashwatch-");
        if (!made) throw std::runtime_error("trash watch bench: no temporary folder");
        root_ = *made;
        struct statvfs room {};
        if (::statvfs(root_.c_str(), &room) == 0 && room.f_favail < 200'000)
            throw std::runtime_error("trash watch bench: fewer than 200,000 free inodes in " + root_.string());
        kxpbench::useGeneratedHome(root_);
        if (!platform::Trash::ensureFolders()) throw std::runtime_error("trash watch bench: no Trash");
        makeTree(platform::Trash::filesFolder() / "node_modules", kTrashFolders);
    }
    ~TrashHome() {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    fs::path home() const { return root_ / "home"; }

private:
    fs::path root_;
};

std::unique_ptr<TrashHome> gHome;

// Both pages as the program opens them: view model (which starts the Trash watch), then the page.
struct Pages {
    std::unique_ptr<QWidget> window;
    std::shared_ptr<PLCleanerViewModel> junk;
    std::shared_ptr<PLCleanerPageViewController> junkPage;
    std::shared_ptr<PLAUViewModel> uninstaller;
    std::shared_ptr<PLAppUninstallerController> uninstallerPage;

    Pages() {
        window = std::make_unique<QWidget>();
        window->resize(1152, 702);
        MainWindowRegistry::setMainWindow(window.get());
        window->show();
        QApplication::processEvents();
    }
    ~Pages() {
        uninstallerPage.reset();
        junkPage.reset();
        MainWindowRegistry::setMainWindow(nullptr);
    }
    void open() {
        junk = PLCleanerViewModel::make();
        junk->setPath(getenv("HOME"));
        junk->setFilePathType(PLFilePathType::home);
        junkPage = std::make_shared<PLCleanerPageViewController>(junk.get());
        junkPage->view()->setParent(window.get());
        junkPage->view()->setGeometry(window->rect());
        junkPage->view()->show();
        uninstaller = PLAUViewModel::create(std::make_shared<PLAppBundleTask>(), std::make_shared<PLFileRemoveTask>(),
                                            [](int) {});
        uninstallerPage = std::make_shared<PLAppUninstallerController>(uninstaller);
        uninstallerPage->view()->setParent(window.get());
        uninstallerPage->view()->setGeometry(window->rect());
        uninstallerPage->view()->show();
        window->repaint();
    }
};

void TrashWatchOpenJunkAndUninstallerPages(benchmark::State& state) {
    for (auto _ : state) {
        const std::size_t before = platform::FileSystemEventStream::processWatchCount();
        Pages pages;
        QElapsedTimer timer;
        timer.start();
        pages.open();
        const double ms = msSince(timer);
        // The watches are set up off the main thread; counted once they are.
        platform::FileSystemEventStream::waitUntilWatching();
        state.SetIterationTime(ms / 1000.0);
        state.counters["main_ms"] = ms;
        const std::size_t after = platform::FileSystemEventStream::processWatchCount();
        // The pages' own, and the whole process's (an earlier round's shared models included).
        state.counters["watches"] = static_cast<double>(after - before);
        state.counters["process_watches"] = static_cast<double>(after);
        state.counters["trash_folders"] = kTrashFolders;
    }
}

void TrashWatchMoveATreeIn(benchmark::State& state) {
    Pages pages;
    pages.open();
    platform::FileSystemEventStream::waitUntilWatching();
    auto driver = platform::dispatch::mainLoopDriver();
    int round = 0;
    for (auto _ : state) {
        const fs::path tree = gHome->home() / ("project-" + std::to_string(round++));
        makeTree(tree / "node_modules", kMovedFolders);
        QApplication::processEvents();
        // Moved in by another program (a file manager): the main thread only hears of it.
        bool moved = false;
        platform::dispatch::globalQueue()->async([tree, &moved, driver] {
            auto entry = platform::Trash::trash(tree);
            driver->post([&moved] { moved = true; });
            if (!entry) std::fprintf(stderr, "trash watch bench: %s\n", entry.error().description().c_str());
        });
        const double cpuBefore = threadCpuMs();
        QElapsedTimer timer;
        timer.start();
        driver->runUntil([&] { return moved; }, kLimit);
        // Every event of the move reaches the pages within this second.
        bool settled = false;
        platform::dispatch::after(std::chrono::seconds(1), platform::dispatch::mainQueue(), [&settled] { settled = true; });
        driver->runUntil([&] { return settled; }, kLimit);
        const double ms = threadCpuMs() - cpuBefore;
        state.SetIterationTime(ms / 1000.0);
        state.counters["main_ms"] = ms;
        state.counters["watches"] = static_cast<double>(platform::FileSystemEventStream::processWatchCount());
        state.counters["moved_folders"] = kMovedFolders;
    }
}

BENCHMARK(TrashWatchOpenJunkAndUninstallerPages)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(TrashWatchMoveATreeIn)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    std::unique_ptr<Pages> none;
    return kxpbench::runOffscreenPages(argc, argv, gHome, none);
}
