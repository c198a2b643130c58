/*
 * Tests the selection model of records and groups, and how a record reads its bundle. A group's
 * flag is 0 when none of its files is selected, 1 when all are or the group is empty, and 2 when
 * mixed. A record's flag follows its groups in the same way, except that a mixed group counts as
 * selected and no groups gives 0. Setting a flag pushes it down, file changes climb back up, and
 * Trace records the resulting notifications in order. Later tests cover size caching, names,
 * binary deduplication, the version rule, Info.plist, wrapped bundles and store receipts.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "KXPelorin/CoreServices/Uninstaller/Legacy/LegacyFixtures.h"
#include "KXPelorin/CoreServices/Uninstaller/UninstallFixtures.h"
#include "Platform/PropertyList.h"
#include "support/MainQueue.h"

namespace fs = std::filesystem;
using legacy::entry;
using legacy::group;

namespace {

fs::path home() { return kxptest::TestEnvironment::current().home(); }

// Every flag change of the record's callback and of the groups, in order.
struct Trace {
    std::vector<std::string> events;
    // Holds the tokens that addObserver returns, for as long as the Trace lives.
    std::vector<Observable::Token> tokens;
    void watch(const std::shared_ptr<PLAppInfo>& app) {
        app->setSelectFlagChanged([this](std::int64_t flag) { events.push_back("app " + std::to_string(flag)); });
        int index = 0;
        for (const auto& g : app->fileGroups()) {
            // Capturing a raw pointer keeps the group from holding a shared pointer to itself
            // through its own observer.
            auto* raw = g.get();
            // Events name each group by its position in fileGroups (group0, group1 and so on),
            // followed by the new flag.
            tokens.push_back(g->addObserver(PLAppFileGroup::kSelectFlag, [this, raw, index] {
                events.push_back("group" + std::to_string(index) + " " + std::to_string(raw->selectFlag()));
            }));
            ++index;
        }
    }
};

}  // namespace

TEST(PLAppFileGroup, FlagFollowsItsFiles) {
    struct Case {
        std::vector<bool> files;
        std::int64_t flag;
    };
    // An empty group counts as fully selected, so its flag is 1.
    for (const Case& c : std::vector<Case>{{{}, 1}, {{true, true}, 1}, {{false, false}, 0}, {{true, false}, 2}}) {
        auto g = group(1, c.files);
        EXPECT_EQ(g->selectFlag(), c.flag) << c.files.size();
    }
}

TEST(PLAppFileGroup, SameValueWriteDoesNothingAndMixedChangesNoFile) {
    auto g = group(2, {true, false});
    int told = 0;
    g->addObserver(PLAppFileGroup::kSelectFlag, [&] { ++told; });
    // Writing the mixed value 2 to a mixed group changes nothing and notifies no one. Writing 1
    // then selects every file and notifies once, and writing 0 clears every file.
    g->setSelectFlag(2);
    EXPECT_EQ(told, 0);
    EXPECT_TRUE(g->files()[0]->isSelected());
    EXPECT_FALSE(g->files()[1]->isSelected());
    g->setSelectFlag(1);
    EXPECT_EQ(told, 1);
    EXPECT_TRUE(g->files()[1]->isSelected());
    g->setSelectFlag(0);
    EXPECT_FALSE(g->files()[0]->isSelected());
    EXPECT_EQ(told, 2);
}

TEST(PLAppFileGroup, RemovedFileIsNoLongerObserved) {
    auto g = group(1, {true, true});
    auto file = g->files()[0];
    // After removeFile the group no longer follows that file: deselecting it leaves the flag at 1,
    // set by the one remaining selected file.
    g->removeFile(file);
    file->setIsSelected(false);
    EXPECT_EQ(g->selectFlag(), 1);
    EXPECT_EQ(g->files().size(), 1u);
}

TEST(PLAppFileGroup, TotalSizeIsCachedOnceNonZero) {
    auto g = PLAppFileGroup::fileGroupWithType(3);
    // An empty group sums to 0, and that result is not kept. The first non-zero sum, 5, is then
    // kept, so adding a 7-byte file still reads 5.
    EXPECT_EQ(g->totalSize(), 0u);
    g->addFile(entry("/a", false, 5));
    EXPECT_EQ(g->totalSize(), 5u);
    g->addFile(entry("/b", false, 7));
    EXPECT_EQ(g->totalSize(), 5u);
}

TEST(PLAppFileGroup, NamesAreTheFixedTexts) {
    const std::vector<std::string> names{"二进制文件", "偏好设置", "支持文件", "日志", "其他"};
    // Types 0 to 4 map, in order, to five fixed names; type 5 has none until setCategoryName gives
    // it one.
    for (std::uint64_t type = 0; type < names.size(); ++type)
        EXPECT_EQ(PLAppFileGroup::fileGroupWithType(type)->appFileGroupName(), names[type]);
    auto unnamed = PLAppFileGroup::fileGroupWithType(5);
    EXPECT_FALSE(unnamed->appFileGroupName());
    unnamed->setCategoryName("Custom");
    EXPECT_EQ(unnamed->appFileGroupName(), "Custom");
}

TEST(PLAppInfo, RecordFlagFromItsGroups) {
    struct Case {
        std::vector<std::vector<bool>> groups;
        std::int64_t flag;
    };
    // No groups gives 0, and an unselected group beside a selected one gives 2. A selected group
    // with a mixed one gives 1, as does a selected group with an empty one, whose own flag is 1.
    const std::vector<Case> cases{
        {{}, 0}, {{{false}}, 0}, {{{true}, {false}}, 2}, {{{true}, {true, false}}, 1}, {{{true}, {}}, 1}};
    for (const auto& c : cases) {
        auto app = std::make_shared<PLAppInfo>("/Applications/X.app");
        for (std::size_t i = 0; i < c.groups.size(); ++i) app->addGroup(group(i + 1, c.groups[i]));
        app->updateAppSelectedStatus();
        EXPECT_EQ(app->selectFlag(), c.flag) << c.groups.size();
    }
}

TEST(PLAppInfo, SelectingAllKeepsAMixedGroupMixedAndOrdersTheCalls) {
    auto app = std::make_shared<PLAppInfo>("/Applications/X.app");
    app->addGroup(group(1, {false}));
    app->addGroup(group(2, {true, false}));
    app->updateAppSelectedStatus();
    ASSERT_EQ(app->selectFlag(), 2);
    Trace trace;
    trace.watch(app);
    // Setting the record to 1 selects the unselected group but leaves the mixed one mixed, so only
    // group0 notifies. Setting 0 afterwards clears both groups.
    app->setSelectFlag(1);
    EXPECT_EQ(app->fileGroups()[1]->selectFlag(), 2);
    EXPECT_FALSE(app->fileGroups()[1]->files()[1]->isSelected());
    // The record's own call comes first; the group it pushes down tells its observers after.
    EXPECT_EQ(trace.events, (std::vector<std::string>{"app 1", "group0 1"}));

    trace.events.clear();
    app->setSelectFlag(0);
    EXPECT_EQ(trace.events, (std::vector<std::string>{"app 0", "group0 0", "group1 0"}));
    EXPECT_FALSE(app->fileGroups()[1]->files()[0]->isSelected());
}

TEST(PLAppInfo, FileChangesClimbToTheRecord) {
    auto app = std::make_shared<PLAppInfo>("/Applications/X.app");
    app->addGroup(group(1, {true, true}));
    app->updateAppSelectedStatus();
    Trace trace;
    trace.watch(app);
    auto files = app->fileGroups()[0]->files();
    // Deselecting one of two files makes the group mixed (2) while the record stays at 1, since a
    // mixed group counts as selected. Deselecting the second file brings both to 0.
    files[0]->setIsSelected(false);
    EXPECT_EQ(app->fileGroups()[0]->selectFlag(), 2);
    EXPECT_EQ(app->selectFlag(), 1);
    files[1]->setIsSelected(false);
    EXPECT_EQ(app->selectFlag(), 0);
    // The record observed the group before the trace did, so it hears each change first.
    EXPECT_EQ(trace.events, (std::vector<std::string>{"app 1", "group0 2", "app 0", "group0 0"}));
}

TEST(PLAppInfo, EverySetCallsTheCallbackEvenWithTheSameFlag) {
    auto app = std::make_shared<PLAppInfo>("/Applications/X.app");
    int calls = 0;
    app->setSelectFlagChanged([&](std::int64_t) { ++calls; });
    app->setSelectFlag(0);
    app->setSelectFlag(0);
    EXPECT_EQ(calls, 2);
}

TEST(PLAppInfo, BinaryFileOfOnePathIsKeptOnce) {
    auto app = std::make_shared<PLAppInfo>("/Applications/X.app");
    // The first binary entry creates a type-0 group. A second entry with the same path is skipped,
    // and a different path joins the same group.
    app->addBinaryFile(entry("/Applications/X.app"));
    ASSERT_EQ(app->fileGroups().size(), 1u);
    EXPECT_EQ(app->fileGroups()[0]->appFileGroupType(), 0u);
    app->addBinaryFile(entry("/Applications/X.app"));
    app->addBinaryFile(entry("/home/u/Applications/X.app"));
    EXPECT_EQ(app->fileGroups().size(), 1u);
    EXPECT_EQ(app->fileGroups()[0]->files().size(), 2u);
}

TEST(PLAppInfo, VersionRule) {
    struct Case {
        std::optional<std::string> s, b;
        std::string version;
    };
    const std::vector<Case> cases{
        {"2.1", "2.1.0", "2.1.0"},   // b begins with s
        {"3.0", "1234", "3.0"},      // first position differs: s
        {"1.2", "1.2.3", "1.2.3"},   //
        {"10", "9", "10"},           //
        {"1.9", "1.10", "1.9"},      // s at the first difference, even when smaller
        {"2.0.1", "2.0", "2.0.1"},   // s begins with b
        {"5.2", "105.2", "105.2"},   // b ends with s
        {"1.0.0", "1.0.00", "1.0.00"},  // equal values: more components wins, else b
        {std::nullopt, "7", "7"},
        {"4.1", std::nullopt, "4.1"},
        {std::nullopt, std::nullopt, "0.0"},
    };
    // When one side is missing the other is used, and with both missing the version is 0.0.
    for (const auto& c : cases)
        EXPECT_EQ(PLAppInfo::chooseVersion(c.s, c.b), c.version) << c.s.value_or("-") << " " << c.b.value_or("-");
}

TEST(PLAppInfo, ReadsNamesAndVersionFromInfoPlist) {
    // The bundle is written in both plist encodings, and each must read the same. CFBundleVersion
    // 2.1.0 is chosen over the short string "v2.1 beta", and every name comes out as Photo Tool.
    for (auto format : {platform::PropertyList::Format::xml, platform::PropertyList::Format::binary}) {
        const auto bundle = kxptest::writeApp(home() / "Applications", "Photo Tool", "com.acme.PhotoTool",
                                              {{"CFBundleShortVersionString", std::string("v2.1 beta")},
                                               {"CFBundleVersion", std::string("2.1.0")},
                                               {"CFBundleName", std::string("Photo Tool")}},
                                              format);
        auto app = PLAppInfo::initWithPath(bundle.string());
        EXPECT_EQ(app->bundleID(), "com.acme.PhotoTool");
        EXPECT_EQ(app->bundleName(), "Photo Tool");
        EXPECT_EQ(app->executableName(), "Photo Tool");
        EXPECT_EQ(app->displayName(), "Photo Tool");
        EXPECT_EQ(app->version(), "2.1.0");
        EXPECT_FALSE(app->isStoreApp());
        // Removing the bundle lets the second encoding be written at the same path.
        fs::remove_all(bundle);
    }
}

TEST(PLAppInfo, WithoutInfoPlistNamesFallBackToTheFileName) {
    fs::create_directories(home() / "Applications/Bare.app/Contents");
    auto app = PLAppInfo::initWithPath((home() / "Applications/Bare.app").string());
    // Without Info.plist the identifier is empty, every name is the file name without .app, and
    // the version falls back to 0.0.
    EXPECT_EQ(app->bundleID(), "");
    EXPECT_EQ(app->bundleName(), "Bare");
    EXPECT_EQ(app->displayName(), "Bare");
    EXPECT_EQ(app->executableName(), "Bare");
    EXPECT_EQ(app->version(), "0.0");
}

TEST(PLAppInfo, WrappedBundleReadsItsInfoThroughTheLinkAndCountsAsStore) {
    const fs::path bundle = home() / "Applications/Game.app";
    const fs::path inner = bundle / "Wrapper/Game.app";
    fs::create_directories(inner);
    ASSERT_TRUE(platform::PropertyList::writeFile(
        inner / "Info.plist", platform::Value(platform::Dict{{"CFBundleIdentifier", std::string("com.acme.game")}})));
    // The relative link resolves inside the bundle, to Wrapper/Game.app, where the record reads
    // its Info.plist; such a bundle counts as mobile and as a store app.
    fs::create_symlink("Wrapper/Game.app", bundle / "WrappedBundle");
    auto app = PLAppInfo::initWithPath(bundle.string());
    EXPECT_EQ(app->bundleID(), "com.acme.game");
    EXPECT_TRUE(app->isMobileApp());
    EXPECT_TRUE(app->isStoreApp());
}

TEST(PLAppInfo, StoreReceiptMakesAStoreApplication) {
    const auto bundle = kxptest::writeApp(home() / "Applications", "Shop", "com.acme.shop");
    auto app = PLAppInfo::initWithPath(bundle.string());
    // Store status is checked on each call: a receipt file added after the record was made turns
    // it true.
    EXPECT_FALSE(app->isStoreApp());
    fs::create_directories(bundle / "Contents/_MASReceipt");
    std::ofstream(bundle / "Contents/_MASReceipt/receipt") << "r";
    EXPECT_TRUE(app->isStoreApp());
}

TEST(PLAppInfo, TotalAndLoadedArriveOnTheMainQueue) {
    auto app = std::make_shared<PLAppInfo>("/Applications/X.app");
    auto g = PLAppFileGroup::fileGroupWithType(1);
    g->addFile(entry("/a", false, 3));
    g->addFile(entry("/b", false, 4));
    app->addGroup(g);
    // The total is posted to the main queue, so the record is not loaded right after the call;
    // once the queue is pumped, the total is 3 + 4 = 7.
    app->calculateAppTotalSize();
    EXPECT_FALSE(app->isLoaded());
    ASSERT_TRUE(kxptest::MainQueue::runUntil([&] { return app->isLoaded(); }));
    EXPECT_EQ(app->totalSize(), 7u);
}
