/*
 * Tests the application list loader: the filter that keeps or drops a bundle by identifier and
 * path, the merge key taken from an identifier, display-name sorting, and loading of the home and
 * shared Applications folders, merged or not. Load calls the two-folder loader and waits for
 * whichever of its two callbacks comes first. It then lets the query queue finish and drains the
 * main queue, so a late second callback would still show.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "KXPelorin/CoreServices/Uninstaller/Legacy/LegacyFixtures.h"
#include "KXPelorin/CoreServices/Uninstaller/Legacy/PLAppInfoLoadTask.h"
#include "KXPelorin/CoreServices/Uninstaller/UninstallFixtures.h"
#include "PLLib/Utility/PLMacroDefines.h"
#include "Platform/FolderPrompt.h"
#include "Platform/Layout.h"
#include "support/MainQueue.h"
#include "support/ScriptedFolderPrompt.h"

namespace fs = std::filesystem;
using AppList = PLAppInfoLoadTask::AppList;

namespace {

fs::path home() { return kxptest::TestEnvironment::current().home(); }
// The shared folder lies under the environment's system root, apart from the home's Applications.
fs::path applications() { return kxptest::TestEnvironment::current().systemRoot() / "Applications"; }

std::vector<std::string> namesOf(const AppList& apps) {
    std::vector<std::string> names;
    for (const auto& app : apps) names.push_back(app->displayName());
    return names;
}

// Loads both places and waits for the one callback.
struct Load {
    // Set by the list callback; it stays empty when only the refusal callback fires.
    std::optional<AppList> done;
    std::atomic<int> refused = 0;  // counted on the task's queue
    void run(bool merge) {
        auto task = std::make_shared<PLAppInfoLoadTask>();
        task->loadAppListShouldMergeSameApp(merge, [this] { ++refused; }, [this](AppList apps) { done = std::move(apps); });
        ASSERT_TRUE(kxptest::MainQueue::runUntil([&] { return done || refused > 0; }));
        task->queryQueue().waitUntilAllOperationsAreFinished();
        kxptest::MainQueue::drain();
    }
};

}  // namespace

TEST(PLAppInfoLoadTask, Filter) {
    kxptest::useLayout("macos");
    const std::string h = home().string();
    struct Case {
        std::string identifier, path;
        bool kept;
    };
    // Only the listed com.apple identifiers stay; any other id starting with com.apple goes, even
    // without a dot after it. The app's own identifier and any id extending it go, as do the
    // winapp and proxyApp ids. By path, a component named Build in any case drops the bundle but
    // builds does not. The parenthesised Applications folder is dropped, as are the home's Library
    // and .Trash once ".." is resolved. An empty id is kept.
    const std::vector<Case> cases{
        {"com.apple.iWork.Keynote", "/Applications/Keynote.app", true},
        {"com.apple.iWork.Numbers", "/Applications/Numbers.app", true},
        {"com.apple.dt.Xcode", "/Applications/Xcode.app", true},
        {"com.apple.Safari", "/Applications/Safari.app", false},
        {"com.applesauce.Tool", "/Applications/Tool.app", false},  // the older engine's plain prefix
        {PLMacroDefines::mainBundleIdentifer(), "/Applications/KXPelorin.app", false},
        {PLMacroDefines::mainBundleIdentifer() + "tray", "/Applications/Tray.app", false},
        {"com.parallels.winapp.notepad", "/Applications/Notepad.app", false},
        {"com.vmware.proxyApp.1", "/Applications/P.app", false},
        {"com.acme.Tool", "/Users/u/Applications (Parallels)/Tool.app", false},
        {"com.acme.Tool", "/src/Build/Products/Tool.app", false},
        {"com.acme.Tool", "/src/BUILD/Tool.app", false},
        {"com.acme.Tool", "/src/builds/Tool.app", true},
        {"com.acme.Tool", h + "/Library/Caches/Tool.app", false},
        {"com.acme.Tool", h + "/.Trash/Tool.app", false},
        {"com.acme.Tool", h + "/Applications/Tool.app", true},
        {"com.acme.Tool", h + "/Library/../Applications/Tool.app", true},  // ".." leaves the Library
        {"com.acme.Tool", h + "/Applications/../Library/Tool.app", false},
        {"", "/Applications/NoId.app", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PLAppInfoLoadTask::filteredQueryResultsForItem(c.identifier, c.path), c.kept) << c.identifier << " " << c.path;
}

TEST(PLAppInfoLoadTask, LinuxLayoutDropsTheXdgTrashAndHasNoLibrary) {
    kxptest::useLayout("linux");
    // The XDG trash under the data home is dropped, while a Library folder in the home means
    // nothing on this layout.
    const std::string trash = platform::Layout::xdgDataHome().string() + "/Trash/files/Tool.app";
    EXPECT_FALSE(PLAppInfoLoadTask::filteredQueryResultsForItem("com.acme.Tool", trash));
    EXPECT_TRUE(PLAppInfoLoadTask::filteredQueryResultsForItem("com.acme.Tool", home().string() + "/Library/Tool.app"));
}

TEST(PLAppInfoLoadTask, MergeKey) {
    // Dropping a leading com or net gives the key. A lone "com" gives an empty key, and an org or
    // empty identifier gives no key at all.
    EXPECT_EQ(PLAppInfoLoadTask::bundleIdKeyWord("com.acme.Tool"), "acme.Tool");
    EXPECT_EQ(PLAppInfoLoadTask::bundleIdKeyWord("net.acme.Tool"), "acme.Tool");
    EXPECT_EQ(PLAppInfoLoadTask::bundleIdKeyWord("com"), "");
    EXPECT_EQ(PLAppInfoLoadTask::bundleIdKeyWord("org.acme.Tool"), std::nullopt);
    EXPECT_EQ(PLAppInfoLoadTask::bundleIdKeyWord(""), std::nullopt);
}

TEST(PLAppInfoLoadTask, ChineseNamesSortByPinyinAmongLatinOnes) {
    AppList apps;
    for (const char* name : {"微信", "Zoom", "App 10", "百度", "apple", "App 9"}) {
        auto app = std::make_shared<PLAppInfo>(std::string("/Applications/") + name + ".app");
        app->setDisplayName(name);
        apps.push_back(app);
    }
    // Expected order: numbers compare by value (App 9 before App 10) and case is ignored. apple
    // follows both App entries because a space sorts before a letter. The Chinese names are placed
    // by pinyin among the Latin ones, before Zoom.
    PLAppInfoLoadTask::sortByDisplayName(apps);
    EXPECT_EQ(namesOf(apps), (std::vector<std::string>{"App 9", "App 10", "apple", "百度", "微信", "Zoom"}));
}

TEST(PLAppInfoLoadTask, ListsBothPlacesAndMergesCopies) {
    kxptest::useLayout("linux");
    kxptest::writeApp(home() / "Applications", "Tool", "com.acme.Tool");
    kxptest::writeApp(applications(), "Tool", "net.acme.Tool");
    kxptest::writeApp(applications(), "Other", "org.acme.Other", {{"CFBundleName", std::string("Other")}});
    kxptest::writeApp(home() / "Applications", "Another", "org.acme.Another", {{"CFBundleName", std::string("Other")}});
    kxptest::writeApp(applications(), "Alone", "org.acme.Alone");
    kxptest::writeApp(applications(), "Safari", "com.apple.Safari");

    Load merged;
    // When merged, com.acme.Tool and net.acme.Tool share the key acme.Tool and become one record.
    // The two org bundles that share the bundle name Other collapse to the home copy, Another. The
    // com.apple bundle is filtered out.
    merged.run(true);
    ASSERT_TRUE(merged.done);
    EXPECT_EQ(namesOf(*merged.done), (std::vector<std::string>{"Alone", "Another", "Tool"}));
    const auto& tool = merged.done->back();
    // The merged record takes the home copy's path, and its binary group lists the home bundle
    // first, then the shared one.
    EXPECT_EQ(tool->bundlePath(), (home() / "Applications/Tool.app").string());
    ASSERT_EQ(tool->fileGroups().size(), 1u);
    const auto files = tool->fileGroups()[0]->files();
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0]->path(), (home() / "Applications/Tool.app").string());
    EXPECT_EQ(files[1]->path(), (applications() / "Tool.app").string());
    // The shared copy's version is the 0.0 fallback, used when its keys give none.
    EXPECT_EQ(files[1]->binaryVersion(), "0.0");

    Load separate;
    separate.run(false);
    ASSERT_TRUE(separate.done);
    // Without merging, every kept bundle appears, both Tools included, sorted by display name, and
    // the refusal callback never runs.
    EXPECT_EQ(namesOf(*separate.done), (std::vector<std::string>{"Alone", "Another", "Other", "Tool", "Tool"}));
    EXPECT_EQ(separate.refused.load(), 0);
}

TEST(PLAppInfoLoadTask, AnEmptyResultStillCallsBack) {
    kxptest::useLayout("linux");
    Load load;
    load.run(true);
    // A load that finds nothing still calls the list callback, with an empty list.
    ASSERT_TRUE(load.done);
    EXPECT_TRUE(load.done->empty());
}

TEST(PLAppInfoLoadTask, SinglePlacesSynchronousAndOnTheMainQueue) {
    kxptest::useLayout("linux");
    kxptest::writeApp(home() / "Applications", "Mine", "com.acme.Mine");
    kxptest::writeApp(applications(), "Shared", "com.acme.Shared");
    auto task = std::make_shared<PLAppInfoLoadTask>();
    // The argument-free loaders return one folder's list directly; the callback form delivers its
    // list on the main thread.
    EXPECT_EQ(namesOf(task->loadAppListFromUserHomeDir()), std::vector<std::string>{"Mine"});
    EXPECT_EQ(namesOf(task->loadAppListFromApplicationsDir()), std::vector<std::string>{"Shared"});
    std::optional<AppList> got;
    bool onMain = false;
    task->loadAppListFromApplicationsDir([&](AppList apps) {
        onMain = platform::dispatch::isMainThread();
        got = std::move(apps);
    });
    ASSERT_TRUE(kxptest::MainQueue::runUntil([&] { return got.has_value(); }));
    EXPECT_TRUE(onMain);
    EXPECT_EQ(got->size(), 1u);
}

TEST(PLAppInfoLoadTask, RefusedApplicationsFolderCallsOnlyTheRefusedCallback) {
    kxptest::useLayout("macos");
    constexpr const char* kContainerId = "com.orb.solvane.store";
    // A store build inside a sandbox container must ask for folder access. The scripted prompt
    // grants the home on the first request and cancels the second. So the refusal callback fires
    // once, the list callback never does, and two prompts were shown.
    PLMacroDefines::setIsAppStoreVersion(true);
    setenv("APP_SANDBOX_CONTAINER_ID", kContainerId, 1);
    platform::Layout::setContainerIdentifier(kContainerId);
    auto prompt = kxptest::ScriptedFolderPrompt::install();
    kxptest::writeApp(home() / "Applications", "Mine", "com.acme.Mine");
    prompt->willAnswer(home());
    prompt->willCancel();

    Load load;
    load.run(true);
    EXPECT_EQ(load.refused.load(), 1);
    EXPECT_FALSE(load.done);
    EXPECT_EQ(prompt->askCount(), 2u);

    // Restores the process-wide prompt, environment variable and store flag set above, so later
    // tests do not inherit them.
    platform::FolderPrompt::setCurrent(nullptr);
    unsetenv("APP_SANDBOX_CONTAINER_ID");
    PLMacroDefines::setIsAppStoreVersion(false);
}
