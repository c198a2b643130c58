/*
 * Tests how an application record finds its associated files. It covers the keywords taken from
 * identifier, name and bundle path, and the whole-word match of a file name against them. It
 * covers the folders each layout searches and the typed groups the hits land in, and the developer
 * folders listed for one identifier. The load operations search and then mark the record loaded on
 * the main queue, so those tests pump that queue until the flag appears. Each search test selects
 * a layout first because the searched folders depend on it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "KXPelorin/CoreServices/Uninstaller/Legacy/LegacyFixtures.h"
#include "KXPelorin/CoreServices/Uninstaller/Legacy/PLAppAssociatedFiles.h"
#include "KXPelorin/CoreServices/Uninstaller/Legacy/PLAppFileBatchOperation.h"
#include "KXPelorin/CoreServices/Uninstaller/UninstallFixtures.h"
#include "PLLib/Utility/PLFilePaths.h"
#include "support/FixtureTree.h"
#include "support/MainQueue.h"

namespace fs = std::filesystem;
using kxptest::FixtureTree;

namespace {

fs::path home() { return kxptest::TestEnvironment::current().home(); }

// A set makes each comparison independent of the order in which the search returned files.
std::set<std::string> pathsOf(const std::shared_ptr<PLAppFileGroup>& group) {
    std::set<std::string> paths;
    for (const auto& file : group->files()) paths.insert(file->path());
    return paths;
}

// Returns the first group of the type, or null when the list has none.
std::shared_ptr<PLAppFileGroup> groupOfType(const PLAppAssociatedFiles::GroupList& groups, std::uint64_t type) {
    for (const auto& group : groups)
        if (group->appFileGroupType() == type) return group;
    return nullptr;
}

}  // namespace

TEST(PLAppAssociatedFiles, Keywords) {
    struct Case {
        std::string identifier, name, path;
        std::vector<std::string> keywords;
    };
    // Expected keywords come in order: the identifier without a leading com or net component, then
    // the name, then the name with its spaces removed when that differs. E.g. com.acme.PhotoTool
    // with Photo Tool gives acme.PhotoTool, Photo Tool, PhotoTool, while Tool gives no second
    // copy. An org prefix stays, and a bare "com" with no name leaves only the bundle's file name
    // without .app.
    const std::vector<Case> cases{
        {"com.acme.PhotoTool", "Photo Tool", "/A/P.app", {"acme.PhotoTool", "Photo Tool", "PhotoTool"}},
        {"com.acme.Tool", "Tool", "/A/T.app", {"acme.Tool", "Tool"}},
        {"net.acme.Tool", "Tool", "/A/T.app", {"acme.Tool", "Tool"}},
        {"org.acme.Tool", "Tool", "/A/T.app", {"org.acme.Tool", "Tool"}},
        {"com", "", "/A/Only Name.app", {"Only Name"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PLAppAssociatedFiles::keywordsFor(c.identifier, c.name, c.path), c.keywords) << c.identifier;

    // Without identifier and name the record's own fallback is the bundle's file name.
    fs::create_directories(home() / "Applications/My App.app/Contents");
    auto app = PLAppInfo::initWithPath((home() / "Applications/My App.app").string());
    // Here the space-free form MyApp also appears, unlike the "Only Name" case, where keywordsFor
    // got an empty name.
    EXPECT_EQ(app->associatedFiles()->associateFilesSearchKeyWords(), (std::vector<std::string>{"My App", "MyApp"}));
}

TEST(PLAppAssociatedFiles, NameMatchIsAWholeWordTakenLiterally) {
    struct Case {
        std::string name;
        std::vector<std::string> keywords;
        bool matches;
    };
    // A keyword must match a whole word of the name, without regard to case: Tool matches
    // tool-helper but neither MyTool nor acme.Toolbox.plist. Keywords are literal text, so the dot
    // in acme.Tool does not match an X, "a(b" and "c++" match as written, and cc.plist does not.
    // An empty keyword list matches nothing.
    const std::vector<Case> cases{
        {"com.acme.Tool.plist", {"acme.Tool", "Tool"}, true},
        {"acme.Toolbox.plist", {"acme.Tool", "Tool"}, false},
        {"Tool", {"Tool"}, true},
        {"tool-helper", {"Tool"}, true},
        {"MyTool", {"Tool"}, false},
        {"acmeXTool.plist", {"acme.Tool"}, false},
        {"a(b.log", {"a(b"}, true},
        {"c++.plist", {"c++"}, true},
        {"cc.plist", {"c++"}, false},
        {"x", {}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PLAppAssociatedFiles::compareFile("/some/" + c.name, c.keywords), c.matches) << c.name;
}

TEST(PLAppAssociatedFiles, SearchesTheLibraryTableOfTheMacosLayout) {
    kxptest::useLayout("macos");
    // Matching names sit beside near-misses that must not be found: a longer word (Toolbox), a
    // hidden name (.Tool), an unmatched sibling (acme/Other) and a match two folders below Caches
    // (sub/deeper/Tool).
    FixtureTree(home())
        .file("Library/Preferences/com.acme.Tool.plist", "p")
        .file("Library/Preferences/acme.Toolbox.plist", "n")
        .file("Library/Application Support/acme/Tool Settings/a", "s")
        .file("Library/Application Support/acme/Other", "o")
        .file("Library/LaunchAgents/Tool", "l")
        .file("Library/LaunchAgents/.Tool", "h")
        .file("Library/Caches/com.acme.Tool/blob", "c")
        .file("Library/Caches/sub/Tool.cache", "c")
        .file("Library/Caches/sub/deeper/Tool", "d")
        .file("Library/Logs/Tool.log", "g");
    const auto bundle = kxptest::writeApp(home() / "Applications", "Tool", "com.acme.Tool");
    auto app = PLAppInfo::initWithPath(bundle.string());
    const auto groups = app->associatedFiles()->searchAssociateFiles();
    const std::string lib = (home() / "Library").string();

    // The search yields exactly the preference, support, log and launch-agent groups, types 1 to
    // 4. A matching folder such as Caches/com.acme.Tool is listed itself, not the files inside it.
    // Tool Settings is found one folder below Application Support.
    ASSERT_EQ(groups.size(), 4u);
    EXPECT_EQ(pathsOf(groupOfType(groups, 1)), std::set<std::string>{lib + "/Preferences/com.acme.Tool.plist"});
    EXPECT_EQ(pathsOf(groupOfType(groups, 2)),
              (std::set<std::string>{lib + "/Application Support/acme/Tool Settings", lib + "/Caches/com.acme.Tool",
                                     lib + "/Caches/sub/Tool.cache"}));
    EXPECT_EQ(pathsOf(groupOfType(groups, 3)), std::set<std::string>{lib + "/Logs/Tool.log"});
    EXPECT_EQ(pathsOf(groupOfType(groups, 4)), std::set<std::string>{lib + "/LaunchAgents/Tool"});
    // Support hits start unselected and carry their measured size, which is non-zero because every
    // fixture entry holds content.
    for (const auto& file : groupOfType(groups, 2)->files()) {
        EXPECT_FALSE(file->isSelected());
        EXPECT_GT(file->size(), 0u) << file->path();
    }
}

TEST(PLAppAssociatedFiles, LinuxLayoutSearchesTheXdgFolders) {
    kxptest::useLayout("linux");
    // This layout maps preferences to .config, support to .local/share and .cache, and type 4 to
    // .config/autostart.
    FixtureTree(home())
        .file(".config/Tool/settings.conf", "p")
        .file(".local/share/acme/Tool Data/x", "s")
        .file(".cache/Tool/blob", "c")
        .file(".config/autostart/Tool.desktop", "a");
    const auto bundle = kxptest::writeApp(home() / "Applications", "Tool", "com.acme.Tool");
    auto app = PLAppInfo::initWithPath(bundle.string());
    const auto groups = app->associatedFiles()->searchAssociateFiles();
    // The configuration folder is searched one level deep, so the autostart entry shows there too.
    EXPECT_EQ(pathsOf(groupOfType(groups, 1)), (std::set<std::string>{(home() / ".config/Tool").string(),
                                                                      (home() / ".config/autostart/Tool.desktop").string()}));
    EXPECT_EQ(pathsOf(groupOfType(groups, 2)), (std::set<std::string>{(home() / ".local/share/acme/Tool Data").string(),
                                                                      (home() / ".cache/Tool").string()}));
    EXPECT_EQ(pathsOf(groupOfType(groups, 4)), std::set<std::string>{(home() / ".config/autostart/Tool.desktop").string()});
}

TEST(PLAppAssociatedFiles, XcodeFoldersAreListedEvenWhenMissing) {
    kxptest::useLayout("macos");
    // The three developer folders come back in this order with size zero, although the test never
    // creates them; any other identifier gives none.
    const auto files = PLAppAssociatedFiles::generateSpecificFilesArrayWithAppBundleId("com.apple.dt.Xcode");
    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(files[0]->path(), (home() / "Library/Developer/Xcode").string());
    EXPECT_EQ(files[1]->path(), (home() / "Library/Developer/CoreSimulator").string());
    EXPECT_EQ(files[2]->path(), (home() / "Library/Developer/XCPGDevices").string());
    for (const auto& file : files) EXPECT_EQ(file->size(), 0u);
    EXPECT_TRUE(PLAppAssociatedFiles::generateSpecificFilesArrayWithAppBundleId("com.acme.Tool").empty());
}

TEST(PLAppAssociatedFiles, XcodeFoldersAreNoneWhereTheLayoutLacksThem) {
    kxptest::useLayout("linux");
    // The linux layout has no such folders, so even that identifier yields an empty list.
    EXPECT_TRUE(PLAppAssociatedFiles::generateSpecificFilesArrayWithAppBundleId("com.apple.dt.Xcode").empty());
}

TEST(PLAppAssociatedFiles, NothingForEmptyKeywordsOrNegativeDepth) {
    // No hit is reported for empty keywords, for a negative depth or for an empty root path.
    EXPECT_FALSE(PLAppAssociatedFiles::searchFile(home(), {}, 1));
    EXPECT_FALSE(PLAppAssociatedFiles::searchFile(home(), {"x"}, -1));
    EXPECT_FALSE(PLAppAssociatedFiles::searchFile("", {"x"}, 0));
}

TEST(PLAppFileBatchOperation, LimitFollowsTheQualityOfService) {
    // hardware_concurrency may report 0, so the expected count is clamped to at least 1. The
    // levels shown map 17 to that count, 25 to twice it and 9 to 9 itself.
    const int processors = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    EXPECT_EQ(PLAppFileBatchOperation::maxConcurrentOperationCountFor(17), processors);
    EXPECT_EQ(PLAppFileBatchOperation::maxConcurrentOperationCountFor(9), 9);
    EXPECT_EQ(PLAppFileBatchOperation::maxConcurrentOperationCountFor(25), processors * 2);
}

TEST(PLAppFileBatchOperation, LoadsEveryRecord) {
    kxptest::useLayout("linux");
    FixtureTree(home()).file(".config/One/a", "1").file(".config/Two/b", "2");
    std::vector<std::shared_ptr<PLAppInfo>> apps{
        PLAppInfo::initWithPath(kxptest::writeApp(home() / "Applications", "One", "com.acme.One").string()),
        PLAppInfo::initWithPath(kxptest::writeApp(home() / "Applications", "Two", "com.acme.Two").string())};
    // main() queues one load per record, and each record is marked loaded on the main queue, so
    // the test pumps that queue until both are.
    auto batch = std::make_shared<PLAppFileBatchOperation>(apps);
    batch->main();
    ASSERT_TRUE(kxptest::MainQueue::runUntil([&] { return apps[0]->isLoaded() && apps[1]->isLoaded(); }));
    // One group, found under .config/One, whose single file holds one byte, so the total is 1.
    EXPECT_EQ(apps[0]->fileGroups().size(), 1u);
    EXPECT_EQ(apps[0]->totalSize(), 1u);
}

TEST(PLAppFileBatchOperation, CancelledBeforeItStartsLoadsNothing) {
    std::vector<std::shared_ptr<PLAppInfo>> apps{
        PLAppInfo::initWithPath(kxptest::writeApp(home() / "Applications", "One", "com.acme.One").string())};
    auto batch = std::make_shared<PLAppFileBatchOperation>(apps);
    // Cancelled before main, the batch queues nothing. After the load queue finishes and the main
    // queue drains, no operation remains and the record was never loaded.
    batch->cancel();
    batch->main();
    batch->loadQueue().waitUntilAllOperationsAreFinished();
    kxptest::MainQueue::drain();
    EXPECT_EQ(batch->loadQueue().operationCount(), 0u);
    EXPECT_FALSE(apps[0]->isLoaded());
}

TEST(PLAppFileLoadOperation, ACancelledWaitingOperationStillCompletesOnceAndNeverSearches) {
    auto app = PLAppInfo::initWithPath(kxptest::writeApp(home() / "Applications", "One", "com.acme.One").string());
    int completions = 0;
    // A waiting operation cancelled around its main call reports completion exactly once and
    // leaves the record unloaded; cancelling a second time does not call the completion again.
    auto operation = std::make_shared<PLAppFileLoadOperation>(app, [&] { ++completions; });
    operation->cancelWaiting();
    operation->main();
    operation->cancelWaiting();
    kxptest::MainQueue::drain();
    EXPECT_EQ(completions, 1);
    EXPECT_FALSE(app->isLoaded());

    auto running = std::make_shared<PLAppFileLoadOperation>(app, [&] { ++completions; });
    // Once main has run, the completion is counted before the main queue is pumped. A later
    // cancelWaiting does not stop the load, and the record still becomes loaded on the main queue.
    running->main();
    running->cancelWaiting();
    EXPECT_EQ(completions, 2);
    ASSERT_TRUE(kxptest::MainQueue::runUntil([&] { return app->isLoaded(); }));
}
