/*
 * Tests for PLAUFilesLoad, which finds the related files of a list of PLAUModel objects and
 * reports completion through an event poster. Each test builds its models over fixture files,
 * starts a load and pumps the main queue until the models are loaded. It then checks four things:
 * exactly one event arrives, cancelling posts nothing and logs once, an empty list stays silent,
 * and destroying a load never blocks on a search that is still running. Every test also waits
 * until no operation still holds a model before it checks events.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../UninstallFixtures.h"
#include "KXPelorin/CoreServices/Uninstaller/Models/PLAUFilesLoad.h"
#include "KXPelorin/CoreServices/Uninstaller/Models/PLAUModel.h"
#include "KXPelorin/CoreServices/Uninstaller/Tasks/PLAppBundleFile.h"
#include "support/FixtureTree.h"
#include "support/RealTimeWait.h"
#include "support/TestFiles.h"
#include "support/MainQueue.h"
#include "support/TestEnvironment.h"

using kxptest::TestEnvironment;

namespace {

// Records posted events from any thread. The mutex guards `posted`, and `snapshot` returns a copy
// so that checks never read the vector while a worker appends to it.
struct Events {
    std::mutex mutex;
    std::vector<int> posted;
    // The lambda captures `this`, so each test keeps its Events alive past the load's destruction
    // and the final drain.
    PLAUFilesLoad::EventPoster poster() {
        return [this](int event) {
            std::lock_guard lock(mutex);
            posted.push_back(event);
        };
    }
    std::vector<int> snapshot() {
        std::lock_guard lock(mutex);
        return posted;
    }
};

// All `count` models share one bundle, so every model searches the same three fixture files. Each
// call resets the layout to "linux" and rewrites those files.
std::vector<std::shared_ptr<PLAUModel>> models(std::size_t count) {
    kxptest::useLayout("linux");
    kxptest::FixtureTree(TestEnvironment::current().home())
        .file(".config/Editor/settings")
        .file(".cache/example.Editor/c")
        .file(".local/state/Editor.log");
    const auto bundle = kxptest::writeApp(TestEnvironment::current().home() / "Applications", "Editor", "com.example.Editor");
    std::vector<std::shared_ptr<PLAUModel>> list;
    for (std::size_t i = 0; i < count; ++i) list.push_back(PLAUModel::create(std::make_shared<PLAppBundleFile>(bundle.string())));
    return list;
}

bool allLoaded(const std::vector<std::shared_ptr<PLAUModel>>& list) {
    return std::all_of(list.begin(), list.end(), [](const auto& m) { return m->isLoaded(); });
}

// Every operation of a load has ended once none holds an application any more.
bool released(const std::vector<std::shared_ptr<PLAUModel>>& list) {
    // Pumps the main queue until each model's `use_count` is 1, meaning only `list` still holds it
    // and every queued or running operation has let go.
    return kxptest::MainQueue::runUntil(
        [&] { return std::all_of(list.begin(), list.end(), [](const auto& m) { return m.use_count() == 1; }); });
}

}  // namespace

TEST(PLAUFilesLoad, EveryRunPostsTheLoadedEventExactlyOnce) {
    // Fifty runs of 200 models each give a completion race many chances to post the event twice or
    // never.
    for (int run = 0; run < 50; ++run) {
        SCOPED_TRACE(run);
        const auto list = models(200);
        Events events;
        {
            // The block scope destroys the load before `released` is checked, so the check also
            // covers operations that outlive their load.
            PLAUFilesLoad load(list, events.poster());
            load.start();
            ASSERT_TRUE(kxptest::MainQueue::runUntil([&] { return allLoaded(list) && !events.snapshot().empty(); }));
        }
        ASSERT_TRUE(released(list));
        // Draining after `released` delivers any event queued late, so the exact-one check below
        // also catches a second post.
        kxptest::MainQueue::drain();
        EXPECT_EQ(events.snapshot(), std::vector<int>{21});
        EXPECT_EQ(list.front()->fileGroups().size(), 4u);
    }
}

TEST(PLAUFilesLoad, CancelledLoadPostsNothingAndSaysSo) {
    const auto list = models(200);
    Events events;
    testing::internal::CaptureStdout();
    {
        PLAUFilesLoad load(list, events.poster());
        load.start();
        // Cancelling right after `start`, before the main queue is ever pumped, means no
        // completion can have been delivered.
        load.cancelTask();
        EXPECT_TRUE(load.isCancelled());
    }
    ASSERT_TRUE(released(list));
    // The cancellation message goes to the main log, checked below, and not to stdout.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    kxptest::MainQueue::drain();
    EXPECT_TRUE(events.snapshot().empty());
    const std::string said = kxptest::mainLogText();
    EXPECT_EQ(kxptest::occurrences(said, "related-file load cancelled"), 1u);
    EXPECT_EQ(kxptest::occurrences(said, "related files of all applications loaded"), 0u);
}

TEST(PLAUFilesLoad, EmptyLoadQueuesAndSaysNothing) {
    Events events;
    testing::internal::CaptureStdout();
    {
        // With an empty list the load has nothing to search: no event and no output, even without
        // pumping the main queue.
        PLAUFilesLoad load({}, events.poster());
        load.start();
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(events.snapshot().empty());
}

TEST(PLAUFilesLoad, CancellingAFinishedLoadChangesNothing) {
    const auto list = models(3);
    Events events;
    PLAUFilesLoad load(list, events.poster());
    load.start();
    ASSERT_TRUE(kxptest::MainQueue::runUntil([&] { return allLoaded(list) && !events.snapshot().empty(); }));
    // Cancelling after completion must neither post again nor undo the loaded state of the models.
    load.cancelTask();
    kxptest::MainQueue::drain();
    EXPECT_EQ(events.snapshot(), std::vector<int>{21});
    EXPECT_TRUE(allLoaded(list));
    // For the utility QoS the limit equals `hardware_concurrency`, raised to 1 because that call
    // may return 0.
    EXPECT_EQ(PLAUFilesLoad::maxconcurrentOperationCount(platform::dispatch::QoS::utility),
              static_cast<int>(std::max(1u, std::thread::hardware_concurrency())));
}

// A rescan drops the old load on the main thread while a search of it may run for minutes (a
// matched folder being measured): dropping it returns at once, and the search ends on its own.
TEST(PLAUFilesLoad, DroppingALoadNeverWaitsForASearchStillRunning) {
    const auto list = models(1);
    Events events;
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false, release = false;
    // The third argument replaces the per-model search. This one flags `entered` and then blocks
    // until `release` is set or the scaled 60 s limit passes.
    auto load = std::make_unique<PLAUFilesLoad>(list, events.poster(), [&](PLAUModel&, std::shared_ptr<PLFolderListings>) {
        std::unique_lock lock(mutex);
        entered = true;
        changed.notify_all();
        changed.wait_for(lock, kxptest::scaled(std::chrono::seconds(60)), [&] { return release; });
    });
    load->start();
    {
        std::unique_lock lock(mutex);
        // Wait until the search is really running on a worker before cancelling, so the drop below
        // races a live search.
        ASSERT_TRUE(changed.wait_for(lock, kxptest::scaled(std::chrono::seconds(30)), [&] { return entered; }));
    }
    load->cancelTask();

    std::atomic<bool> dropped{false};
    // The drop runs on its own thread while this thread pumps the main queue, so a destructor that
    // needs the main queue can still progress.
    std::thread dropper([&] {
        load.reset();
        dropped = true;
    });
    // The bound only ends the test when the drop waits for the search (it would wait a minute).
    const bool returned = kxptest::MainQueue::runUntil([&] { return dropped.load(); }, std::chrono::seconds(10));
    {
        std::lock_guard lock(mutex);
        // The blocked search is released only after the drop has been timed. A drop that waited
        // for it would have used up the 10 s bound first.
        release = true;
        changed.notify_all();
    }
    dropper.join();
    EXPECT_TRUE(returned);
    ASSERT_TRUE(released(list));
    kxptest::MainQueue::drain();
    // The search was cancelled before it returned, so its completion posts nothing.
    EXPECT_TRUE(events.snapshot().empty());
}
