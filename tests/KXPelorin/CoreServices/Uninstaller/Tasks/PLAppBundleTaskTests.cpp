/*
 * Tests PLAppBundleTask in two parts: the static filter that decides whether a bundle identifier
 * and path pair is kept, and the asynchronous discovery that lists bundles under a fixture home
 * and system root. Each test picks a layout with useLayout, writes fixture bundles through the
 * kxptest helpers and runs the task through Discovery. Discovery pumps the main queue until the
 * task reports finished, then turns results into paths relative to the test root. In the linux
 * layout, Flatpak applications follow the bundles in the list, and listener callbacks are checked
 * for order and for the thread they arrive on.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../UninstallFixtures.h"
#include "KXPelorin/CoreServices/Tasks/PLFileObject.h"
#include "KXPelorin/CoreServices/Uninstaller/Flatpak/PLFlatpakApp.h"
#include "KXPelorin/CoreServices/Uninstaller/Tasks/PLAppBundleFile.h"
#include "KXPelorin/CoreServices/Uninstaller/Tasks/PLAppBundleTask.h"
#include "PLLib/Utility/Localize.h"
#include "PLLib/Utility/PLFilePaths.h"
#include "Platform/Dispatch.h"
#include "Platform/PropertyList.h"
#include "support/FixtureTree.h"
#include "support/MainQueue.h"
#include "support/TestEnvironment.h"

namespace fs = std::filesystem;
using kxptest::FixtureTree;
using kxptest::TestEnvironment;
using testing::ElementsAre;

namespace {

// Both helpers ask TestEnvironment::current() on every call instead of caching, so they use
// whatever environment is current when the path is built.
fs::path home() { return TestEnvironment::current().home(); }
fs::path applications() { return TestEnvironment::current().systemRoot() / "Applications"; }

// The bundles of the fixture home: what discovery lists and what it must leave out.
void writeFixtureHome() {
    using Format = platform::PropertyList::Format;
    // Only Editor carries a short version string, which the macOS discovery test later expects as
    // version "2.1".
    kxptest::writeApp(home() / "Applications", "Editor", "com.example.Editor", {{"CFBundleShortVersionString", "2.1"}});
    // Written as a binary property list, so discovery must read the identifier "org.example.tool"
    // from the binary form.
    kxptest::writeApp(home() / "Downloads", "Tool", "org.example.tool", {}, Format::binary);
    // Built, Windows App, Safari, Helper and Nameless are all missing from the expected listing: a
    // build folder, a Parallels folder, an Apple identifier, a Parallels identifier and an empty
    // identifier.
    kxptest::writeApp(home() / "Downloads/build", "Built", "com.example.Built");
    kxptest::writeApp(home() / "Projects/Applications (Parallels)/{uuid}", "Windows App", "com.example.Win");
    kxptest::writeApp(home() / "Applications", "Safari", "com.apple.Safari");
    kxptest::writeApp(home() / "Applications", "Helper", "com.parallels.winapp");
    kxptest::writeApp(home() / "Applications", "Nameless", "");
    // Inside a found bundle nothing is looked for.
    kxptest::writeApp(home() / "Applications/Editor.app/Contents/Helpers", "Editor Helper", "com.example.Editor.helper");
    // A desktop entry belongs to the package manager.
    FixtureTree(home()).file(".local/share/applications/gedit.desktop", "[Desktop Entry]\nType=Application\nName=gedit\n");

    // Numbers is expected in the list and Pages is not, matching the Filter cases; the two
    // KXPelorin identifiers are dropped as well.
    kxptest::writeApp(applications(), "Numbers", "com.apple.iWork.Numbers");
    kxptest::writeApp(applications(), "Pages", "com.apple.iWork.Pages");
    kxptest::writeApp(applications(), "KXPelorin", "com.orb.solvane.web");
    kxptest::writeApp(applications(), "KXPelorin Store", "com.orb.solvane.store");
    // The _MASReceipt file makes this bundle report isStoreApp() after discovery.
    const auto store = kxptest::writeApp(applications(), "Store App", "com.example.store");
    FixtureTree(store).file("Contents/_MASReceipt/receipt", "receipt");
    // A Wrapper folder holding a WrappedBundle with its own Info.plist makes this bundle report
    // isMobileApp().
    const auto mobile = kxptest::writeApp(applications(), "Phone Game", "com.example.game");
    FixtureTree(mobile).dir("Wrapper").file("WrappedBundle/Info.plist",
                                             "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>"
                                             "<key>CFBundleIdentifier</key><string>com.example.game.ios</string>"
                                             "</dict></plist>");
}

// The task is held by shared_ptr so that a second Discovery can take over the same task and search
// again.
struct Discovery {
    std::shared_ptr<PLAppBundleTask> task = std::make_shared<PLAppBundleTask>();
    std::shared_ptr<kxptest::TaskRecorder> recorder = std::make_shared<kxptest::TaskRecorder>();

    // The recorder is added as a listener on every call, and startTask is called again on a reused
    // task. An empty results() counts as an empty list, and a timeout from runUntil fails the
    // expectation but still returns the paths.
    std::vector<std::string> run() {
        task->addListener(recorder);
        task->startTask();
        EXPECT_TRUE(kxptest::MainQueue::runUntil([this] { return task->state() == PLTaskStatus::finished; }));
        std::vector<std::string> paths;
        for (const auto& file : task->results().value_or(PLAppBundleTask::FileList{}))
            paths.push_back(fs::path(file->filePath()).lexically_relative(TestEnvironment::current().root()).string());
        return paths;
    }
};

}  // namespace

// Table-driven test: each case is an identifier, a path and whether the filter keeps the pair,
// with both values printed on failure. For example, "Downloads/build" is dropped but
// "Downloads/builds" is kept, and "Library" is dropped but "LibraryX" is kept.
TEST(PLAppBundleTask, Filter) {
    kxptest::useLayout("macos");
    const std::string h = home().string();
    struct Case {
        std::string id, path;
        bool kept;
    } cases[] = {
        {"com.example.Editor", h + "/Applications/Editor.app", true},
        {"", h + "/Applications/Editor.app", false},
        {"com.example.Editor", "", false},
        {"com.apple.Safari", "/Applications/Safari.app", false},
        {"com.apple.iWork.Pages", "/Applications/Pages.app", false},
        {"com.apple.iWork.Keynote", "/Applications/Keynote.app", true},
        {"com.apple.iWork.Numbers", "/Applications/Numbers.app", true},
        // Xcode stays wherever it lies: the path tests do not apply to Apple's identifiers.
        {"com.apple.dt.Xcode", h + "/Library/Xcode.app", true},
        {"com.apple.dt.Xcode", h + "/.Trash/Xcode.app", true},
        {"com.apple", "/Applications/X.app", false},
        {"com.applesoft.Tool", h + "/Library/Tool.app", false},
        {"com.applesoft.Tool", "/Applications/Tool.app", true},  // not Apple's
        {"com.orb.solvane.web", "/Applications/KXPelorin.app", false},
        {"com.orb.solvane.store", "/Applications/KXPelorin.app", false},
        {"com.codeweavers.CrossOverHelper", "/Applications/X.app", false},
        {"com.vmware.proxyApp", "/Applications/X.app", false},
        {"com.parallels.ApplicationGroupBridge", "/Applications/X.app", false},
        {"com.parallels.winapp", "/Applications/X.app", false},
        {"com.example.A", h + "/Downloads/build/A.app", false},
        {"com.example.A", h + "/Downloads/builds/A.app", true},
        {"com.example.A", "/Applications (Parallels)/{x}/A.app", false},
        {"com.example.A", h + "/Library/A.app", false},
        {"com.example.A", h + "/LibraryX/A.app", true},  // whole components only
        {"com.example.A", h + "/.Trash/A.app", false},
        {"com.example.A", h + "/Applications/A.app", true},
    };
    for (const auto& c : cases) EXPECT_EQ(PLAppBundleTask::filterQueryResults(c.id, c.path), c.kept) << c.id << " " << c.path;
}

// Unlike macOS, the linux layout keeps ~/Library and ~/.Trash and drops only paths under the
// freedesktop system trash.
TEST(PLAppBundleTask, LinuxLayoutDropsBundlesInTheFreedesktopTrashOnly) {
    kxptest::useLayout("linux");
    const std::string trash = PLFilePaths::shared().systemTrash().string();
    EXPECT_FALSE(PLAppBundleTask::filterQueryResults("com.example.A", trash + "/A.app"));
    EXPECT_TRUE(PLAppBundleTask::filterQueryResults("com.example.A", home().string() + "/Library/A.app"));
    EXPECT_TRUE(PLAppBundleTask::filterQueryResults("com.example.A", home().string() + "/.Trash/A.app"));
}

TEST(PLAppBundleTask, DiscoveryInTheMacosLayout) {
    kxptest::useLayout("macos");
    writeFixtureHome();
    Discovery discovery;
    // Before the run, results() is nullopt, which is different from the empty list that a finished
    // search with no finds returns.
    EXPECT_EQ(discovery.task->results(), std::nullopt);
    // Home bundles come before system bundles, and every excluded fixture bundle, including the
    // helper nested in Editor.app, is missing.
    EXPECT_THAT(discovery.run(),
                ElementsAre("home/Applications/Editor.app", "home/Downloads/Tool.app", "system/Applications/Numbers.app",
                            "system/Applications/Phone Game.app", "system/Applications/Store App.app"));
    // Each listener callback arrives once and in this order.
    EXPECT_THAT(discovery.recorder->calls, ElementsAre("ready", "start", "finished"));
    const auto results = *discovery.task->results();
    auto editor = std::dynamic_pointer_cast<PLAppBundleFile>(results[0]);
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->bundleId(), "com.example.Editor");
    EXPECT_EQ(editor->displayName(), "Editor");
    EXPECT_EQ(editor->version(), "2.1");
    auto tool = std::dynamic_pointer_cast<PLAppBundleFile>(results[1]);
    ASSERT_TRUE(tool);
    EXPECT_EQ(tool->bundleId(), "org.example.tool");  // from a binary property list
    // Index 4 is Store App and index 3 is Phone Game, by the order expected above.
    EXPECT_TRUE(std::dynamic_pointer_cast<PLAppBundleFile>(results[4])->isStoreApp());
    EXPECT_TRUE(std::dynamic_pointer_cast<PLAppBundleFile>(results[3])->isMobileApp());
}

// Its removal takes the bundle only while the path still names the folder the user saw listed.
TEST(PLAppBundleTask, EachListedBundleCarriesWhatTheScanSawOfIt) {
    // The scan record's identity is taken when the bundle is found and is compared against a fresh
    // lstat of the same path.
    kxptest::useLayout("macos");
    const auto app = kxptest::writeApp(home() / "Applications", "Editor", "com.example.Editor");
    Discovery discovery;
    discovery.run();
    const auto results = *discovery.task->results();
    ASSERT_EQ(results.size(), 1u);
    const auto record = results[0]->scanRecord();
    ASSERT_TRUE(record.has_value());
    const auto seen = std::optional(record->identity);
    struct stat st {};
    ASSERT_EQ(::lstat(app.c_str(), &st), 0);
    EXPECT_TRUE(seen->isFolder());
    EXPECT_TRUE(seen->matches(st));
    // Another bundle under the same name is not the one listed.
    fs::rename(app, home() / "Applications/Editor-old.app");
    kxptest::writeApp(home() / "Applications", "Editor", "com.example.Editor");
    ASSERT_EQ(::lstat(app.c_str(), &st), 0);
    EXPECT_FALSE(seen->matches(st));
}

TEST(PLAppBundleTask, LastUseIsTheExecutablesAccessTime) {
    kxptest::useLayout("macos");
    const auto app = kxptest::writeApp(home() / "Applications", "Editor", "com.example.Editor");
    const fs::path executable = app / "Contents/MacOS/Editor";
    // utimensat takes access time first and modification time second, and the two values differ so
    // that the test can tell which one lastUsedDate used.
    const timespec times[2] = {{1'600'000'000, 0}, {1'500'000'000, 0}};  // access, modification
    ASSERT_EQ(::utimensat(AT_FDCWD, executable.c_str(), times, 0), 0);
    Discovery discovery;
    discovery.run();
    const auto results = *discovery.task->results();
    ASSERT_EQ(results.size(), 1u);
    // A mount without access times has only the modification to go by.
    struct statvfs volume {};
    ASSERT_EQ(::statvfs(executable.c_str(), &volume), 0);
    // On a volume mounted with ST_NOATIME, the expected date falls back to the modification time,
    // 1'500'000'000.
    EXPECT_EQ(results[0]->lastUsedDate(),
              platform::Date{(volume.f_flag & ST_NOATIME) ? 1'500'000'000.0 : 1'600'000'000.0});
    fs::remove(executable);
    // Once the executable is gone, lastRunDate has no date to report.
    EXPECT_EQ(PLAppBundleFile::lastRunDate(PLAppBundleFile(app.string())), std::nullopt);
}

TEST(PLAppBundleTask, DiscoveryInTheLinuxLayoutAddsFlatpakApplications) {
    kxptest::useLayout("linux");
    Localize::setCurrentLanguage("en");
    writeFixtureHome();
    kxptest::installFlatpakFixtures();
    Discovery discovery;
    // Flatpak applications follow the bundles, user installation first, then system. org.kxp.Hello
    // appears once for each installation.
    EXPECT_THAT(discovery.run(),
                ElementsAre("home/Applications/Editor.app", "home/Downloads/Tool.app", "system/Applications/Numbers.app",
                            "system/Applications/Phone Game.app", "system/Applications/Store App.app",
                            "home/.local/share/flatpak/app/org.kxp.Branches", "home/.local/share/flatpak/app/org.kxp.Hello",
                            "home/.local/share/flatpak/app/org.kxp.Bundled", "system/var/lib/flatpak/app/org.kxp.Hello",
                            "system/var/lib/flatpak/app/org.kxp.System"));
    const auto results = *discovery.task->results();
    // Index 6 is the user installation's org.kxp.Hello, and its bundleId is the Flatpak
    // application id.
    auto hello = std::dynamic_pointer_cast<PLFlatpakApp>(results[6]);
    ASSERT_TRUE(hello);
    EXPECT_EQ(hello->installation(), PLFlatpakApp::Installation::user);
    EXPECT_EQ(hello->bundleId(), "org.kxp.Hello");
}

TEST(PLAppBundleTask, NothingFoundIsAnEmptyListNotNone) {
    kxptest::useLayout("linux");
    Discovery discovery;
    EXPECT_TRUE(discovery.run().empty());
    // A finished search with no finds reports an empty list, not nullopt.
    ASSERT_TRUE(discovery.task->results().has_value());
    // A second search reuses the query.
    kxptest::writeApp(applications(), "Numbers", "com.apple.iWork.Numbers");
    Discovery again;
    // The second Discovery shares the first task, so the later search must pick up the newly
    // written Numbers bundle and not the earlier empty result.
    again.task = discovery.task;
    EXPECT_THAT(again.run(), ElementsAre("system/Applications/Numbers.app"));
}

// Pages listen to discovery: a start from a worker still reaches them on the main thread only.
TEST(PLAppBundleTask, AStartFromAWorkerReportsOnTheMainThread) {
    kxptest::useLayout("linux");
    kxptest::writeApp(applications(), "Numbers", "com.apple.iWork.Numbers");
    // Records, for each callback, whether it ran on the main thread.
    struct Threads : PLTaskListener {
        std::vector<bool> onMain;
        void taskReady(PLTaskAction&) override { onMain.push_back(platform::dispatch::isMainThread()); }
        void taskStart(PLTaskAction&) override { onMain.push_back(platform::dispatch::isMainThread()); }
        void taskFinished(PLTaskAction&, const std::shared_ptr<PLTaskException>&) override {
            onMain.push_back(platform::dispatch::isMainThread());
        }
    };
    auto task = std::make_shared<PLAppBundleTask>();
    auto listener = std::make_shared<Threads>();
    task->addListener(listener);
    // The worker is joined before the main queue is pumped, so callbacks reach the listener only
    // if they were queued for the main thread.
    std::thread([task] { task->startTask(); }).join();
    ASSERT_TRUE(kxptest::MainQueue::runUntil([&] { return task->state() == PLTaskStatus::finished; }));
    // ready, start and finished each report once, all on the main thread.
    EXPECT_THAT(listener->onMain, ElementsAre(true, true, true));
    ASSERT_TRUE(task->results().has_value());
    EXPECT_EQ(task->results()->size(), 1u);
}
