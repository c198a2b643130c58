#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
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
#include "support/TestFiles.h"
#include "support/MainQueue.h"
#include "support/TestEnvironment.h"

using kxptest::TestEnvironment;

namespace {

struct Events {
    std::mutex mutex;
    std::vector<int> posted;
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

}  // namespace

TEST(PLAUFilesLoad, EveryRunPostsTheLoadedEventExactlyOnce) {
    for (int run = 0; run < 50; ++run) {
        SCOPED_TRACE(run);
        const auto list = models(200);
        Events events;
        {
            PLAUFilesLoad load(list, events.poster());
            load.start();
            ASSERT_TRUE(kxptest::MainQueue::runUntil([&] { return allLoaded(list) && !events.snapshot().empty(); }));
        }  // waits for every operation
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
        load.cancelTask();
        EXPECT_TRUE(load.isCancelled());
    }
    const std::string said = testing::internal::GetCapturedStdout();
    kxptest::MainQueue::drain();
    EXPECT_TRUE(events.snapshot().empty());
    EXPECT_EQ(kxptest::occurrences(said, "related-file load cancelled"), 1u);
    EXPECT_EQ(kxptest::occurrences(said, "related files of all applications loaded"), 0u);
}

TEST(PLAUFilesLoad, EmptyLoadQueuesAndSaysNothing) {
    Events events;
    testing::internal::CaptureStdout();
    {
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
    load.cancelTask();
    kxptest::MainQueue::drain();
    EXPECT_EQ(events.snapshot(), std::vector<int>{21});
    EXPECT_TRUE(allLoaded(list));
    EXPECT_EQ(PLAUFilesLoad::maxconcurrentOperationCount(platform::dispatch::QoS::utility),
              static_cast<int>(std::max(1u, std::thread::hardware_concurrency())));
}
