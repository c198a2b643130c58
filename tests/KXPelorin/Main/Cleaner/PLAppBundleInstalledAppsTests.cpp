#include <gtest/gtest.h>

#include <memory>

#include "KXPelorin/CoreServices/Uninstaller/Tasks/PLAppBundleTask.h"
#include "KXPelorin/CoreServices/Uninstaller/UninstallFixtures.h"
#include "KXPelorin/Main/Cleaner/CleanerPageFixture.h"
#include "KXPelorin/Main/Cleaner/PLAppBundleInstalledApps.h"

using namespace cleanerpage;
using kxptest::MainQueue;

TEST(PLAppBundleInstalledApps, CategoriesTakeTheDisplayNameOfTheDiscoveredBundle) {
    kxptest::writeApp(home() / "Applications", "Photo Editor", "org.example.editor");
    auto apps = std::make_shared<PLAppBundleInstalledApps>(std::make_shared<PLAppBundleTask>());
    PLInstalledApps::setShared(apps);
    Page page;
    page.scan({{1, {category("org.example.editor", {file("/c/1", 1)})}}});
    ASSERT_TRUE(MainQueue::runUntil([&] { return apps->results().has_value(); }));
    ASSERT_EQ(apps->results()->size(), 1u);

    page.model->setStatus(PLCleanerStatus::idle);
    page.model->resetAllData();
    page.scan({{1, {category("org.example.editor", {file("/c/1", 1)}), category("org.example.other", {})}}});
    const auto files = page.model->groupWithType(1)->files();
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0]->name(), "Photo Editor");
    EXPECT_EQ(files[1]->name(), "org.example.other");
    PLInstalledApps::setShared(nullptr);
}

TEST(PLAppBundleInstalledApps, EveryWaitingCallerIsAnsweredOnTheMainQueue) {
    kxptest::writeApp(home() / "Applications", "Editor", "org.example.editor");
    auto apps = std::make_shared<PLAppBundleInstalledApps>(std::make_shared<PLAppBundleTask>());
    int answers = 0;
    bool allOnMain = true;
    for (int i = 0; i < 2; ++i)
        apps->startSearch([&](std::optional<PLInstalledApps::FileList> results) {
            ++answers;
            allOnMain = allOnMain && platform::dispatch::isMainThread();
            EXPECT_TRUE(results && results->size() == 1u);
        });
    ASSERT_TRUE(MainQueue::runUntil([&] { return answers == 2; }));
    EXPECT_TRUE(allOnMain);
}
