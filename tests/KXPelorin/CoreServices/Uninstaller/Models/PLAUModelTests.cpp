/*
 * Tests for PLAUModel, the per-application record that the uninstaller shows. They cover the facts
 * read from a bundle's Info.plist, the version rule, dates, the running check and grouping related
 * files by type. They also cover the three-state select flag: 0 for none, 1 for all and 2 for
 * mixed, as the expectations show, and how it propagates between files, groups and the model.
 * Selection builds a model with three groups and records every announcement as text, so the tests
 * can assert both the order and the count of updates. The last tests run `getRelatedFiles` on a
 * worker thread and check that results appear only once the main queue runs.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../UninstallFixtures.h"
#include "KXPelorin/CoreServices/Tasks/PLAppObject.h"
#include "KXPelorin/CoreServices/Tasks/PLFileObject.h"
#include "KXPelorin/CoreServices/Uninstaller/Models/PLAUFileGroup.h"
#include "KXPelorin/CoreServices/Uninstaller/Models/PLAUModel.h"
#include "KXPelorin/CoreServices/Uninstaller/Tasks/PLAppBundleFile.h"
#include "PLLib/Utility/Localize.h"
#include "Platform/Dispatch.h"
#include "Platform/PropertyList.h"
#include "support/FixtureTree.h"
#include "support/MainQueue.h"
#include "support/TestEnvironment.h"

namespace fs = std::filesystem;
using kxptest::FixtureTree;
using kxptest::TestEnvironment;
using testing::ElementsAre;
using Type = PLRelatedFileType;

namespace {

fs::path home() { return TestEnvironment::current().home(); }

std::shared_ptr<PLAUModel> modelOf(const fs::path& bundle) {
    return PLAUModel::create(std::make_shared<PLAppBundleFile>(bundle.string()));
}

// Writes a five-byte file under home and returns a new object for it. Two calls for one path give
// two distinct objects.
std::shared_ptr<PLFileObject> fileAt(const std::string& rel) {
    FixtureTree(home()).file(rel, "12345");
    return std::make_shared<PLFileObject>((home() / rel).string());
}

std::vector<Type> types(const PLAUModel& model) {
    std::vector<Type> out;
    for (const auto& group : model.fileGroups()) out.push_back(group->groupType());
    return out;
}

// A model with a bundle, two preference files and one log, every announcement written down.
struct Selection {
    // Members initialise in declaration order, so the model exists before the files are made. The
    // constructor then groups them.
    std::shared_ptr<PLAUModel> model = modelOf(kxptest::writeApp(home() / "Applications", "Editor", "com.example.Editor"));
    std::vector<std::shared_ptr<PLFileObject>> prefs{fileAt("p1"), fileAt("p2")};
    std::shared_ptr<PLFileObject> log = fileAt("l1");
    std::vector<std::string> events;

    // Files are added before any callback is installed, so the adds themselves are not recorded.
    // App changes read "app <flag>", and group changes read "group<type as int> <flag>".
    Selection() {
        model->addRelatedFiles(prefs, Type::preference);
        model->addRelatedFile(log, Type::logs);
        model->setSelectStateChanged([this](std::int64_t flag) { events.push_back("app " + std::to_string(flag)); });
        for (const auto& group : model->fileGroups()) {
            const auto* g = group.get();
            group->addObserver(PLAUFileGroup::kSelectFlag, [this, g] {
                events.push_back("group" + std::to_string(static_cast<int>(g->groupType())) + " " +
                                 std::to_string(g->selectFlag()));
            });
        }
    }
    std::shared_ptr<PLAUFileGroup> group(Type type) const { return model->group(type); }
};

}  // namespace

// A new model holds only the binary group with its bundle file: unselected, not loaded and with
// zero size. A bundle without version keys reads "0.0".
TEST(PLAUModel, NewModelHoldsItsBundleOnly) {
    const auto bundle = kxptest::writeApp(home() / "Applications", "Editor", "com.example.Editor");
    auto file = std::make_shared<PLAppBundleFile>(bundle.string());
    auto model = PLAUModel::create(file);
    ASSERT_EQ(model->fileGroups().size(), 1u);
    EXPECT_EQ(model->fileGroups()[0]->groupType(), Type::binary);
    EXPECT_THAT(model->fileGroups()[0]->files(), ElementsAre(file));
    EXPECT_EQ(model->selectFlag(), 0);
    EXPECT_FALSE(model->isLoaded());
    EXPECT_EQ(model->totalSize(), 0u);
    EXPECT_EQ(model->file(), file);
    EXPECT_EQ(model->bundleID(), "com.example.Editor");
    EXPECT_EQ(model->displayName(), "Editor");
    EXPECT_EQ(file->bundleVersion(), "0.0");
    EXPECT_EQ(model->flatpakApp(), nullptr);
    EXPECT_TRUE(model->bundle());
}

// Each case lists a short version, a bundle version and the expected result. Take {"1.2.3", "3"}:
// the result is "1.2.3". When one version extends the other, the longer wins, as {"10", "10.0.1"}
// gives "10.0.1". Numbers are pulled out of text, so "Version 1.4 (beta)" gives "1.4". With no
// numbers, or no keys at all, the result is "0.0".
TEST(PLAUModel, VersionRule) {
    using Format = platform::PropertyList::Format;
    struct Case {
        std::optional<std::string> shortVersion, bundleVersion;
        const char* version;
    } cases[] = {
        {"2.1", "2.1", "2.1"},   {"1.2.3", "3", "1.2.3"},    {"10", "10.0.1", "10.0.1"}, {"5.0", "1234", "5.0"},
        {"Version 1.4 (beta)", std::nullopt, "1.4"},         {std::nullopt, std::nullopt, "0.0"},
        {"1.2", "1.2.3", "1.2.3"}, {"3.0", "2021.1", "3.0"}, {std::nullopt, "build 77", "77"}, {"beta", "x", "0.0"},
    };
    int n = 0;
    for (const auto& c : cases) {
        platform::Dict keys;
        if (c.shortVersion) keys["CFBundleShortVersionString"] = *c.shortVersion;
        if (c.bundleVersion) keys["CFBundleVersion"] = *c.bundleVersion;
        // Odd cases write a binary plist and even cases XML, so both readers are exercised. `n`
        // also makes every app name unique.
        const auto format = n % 2 ? Format::binary : Format::xml;
        auto model = modelOf(kxptest::writeApp(home() / "v", "App" + std::to_string(n++), "com.example.v", keys, format));
        EXPECT_EQ(model->version(), c.version) << c.shortVersion.value_or("-") << " " << c.bundleVersion.value_or("-");
        EXPECT_EQ(model->file()->bundleVersion(), c.version);
    }
}

TEST(PLAUModel, FactsOfTheBundle) {
    // An empty CFBundleName falls back to the file name cut at its first dot, so "My.App" gives
    // "My". The display name keeps "My.App".
    auto named = modelOf(kxptest::writeApp(home() / "a", "My.App", "com.example.my", {{"CFBundleName", ""}}));
    EXPECT_EQ(named->bundleName(), "My");
    EXPECT_EQ(named->displayName(), "My.App");
    auto withName = modelOf(kxptest::writeApp(home() / "a", "Other", "com.example.other", {{"CFBundleName", "Other Pro"}}));
    EXPECT_EQ(withName->bundleName(), "Other Pro");

    const auto store = kxptest::writeApp(home() / "a", "Store", "com.example.store");
    EXPECT_FALSE(modelOf(store)->isStoreApp());
    // The receipt file marks a store app. The check runs on a new model made after the receipt is
    // written.
    FixtureTree(store).file("Contents/_MASReceipt/receipt");
    EXPECT_TRUE(modelOf(store)->isStoreApp());

    // An iOS application keeps its facts in WrappedBundle.
    const auto mobile = kxptest::writeApp(home() / "a", "Game", "com.example.game");
    FixtureTree(mobile).dir("Wrapper").file("WrappedBundle/Info.plist",
                                             "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>"
                                             "<key>CFBundleIdentifier</key><string>com.example.game.ios</string>"
                                             "<key>CFBundleShortVersionString</key><string>4.5</string></dict></plist>");
    auto game = modelOf(mobile);
    EXPECT_TRUE(game->isMobileApp());
    EXPECT_EQ(game->bundleID(), "com.example.game.ios");
    EXPECT_EQ(game->version(), "4.5");

    // Without a readable Info.plist: no identifier, the file name, "0.0".
    FixtureTree(home()).dir("a/Broken.app/Contents").file("a/Broken.app/Contents/Info.plist", "not a plist");
    // An unreadable Info.plist leaves the identifier empty, the name from the folder and the
    // version at "0.0".
    auto broken = modelOf(home() / "a/Broken.app");
    EXPECT_EQ(broken->bundleID(), "");
    EXPECT_EQ(broken->bundleName(), "Broken");
    EXPECT_EQ(broken->version(), "0.0");
    EXPECT_FALSE(broken->isRunning());
}

TEST(PLAUModel, DatesAndRunning) {
    const auto bundle = kxptest::writeApp(home() / "a", "Editor", "com.example.Editor");
    // A plain file object, as another component may hand over, never opened.
    auto model = PLAUModel::create(std::make_shared<PLFileObject>(bundle.string()));
    ASSERT_TRUE(model->file()->modificationDate());
    // With no recorded last-used date the model reports the modification date. Once a last-used
    // date is set, it wins.
    EXPECT_EQ(model->lastUsedDate(), model->file()->modificationDate());
    model->file()->setLastUsedDate(platform::Date{1'600'000'000});
    EXPECT_EQ(model->lastUsedDate(), platform::Date{1'600'000'000});
    EXPECT_EQ(model->installDate(), model->file()->creationDate());

    std::vector<fs::path> asked;
    // The probe answers pid 4242 only for the first bundle's folder. `asked` records each folder
    // queried, in call order.
    PLAppBundleFile::setProcessProbeForTesting([&](const fs::path& folder) {
        asked.push_back(folder);
        return folder == bundle ? std::vector<pid_t>{4242} : std::vector<pid_t>{};
    });
    EXPECT_TRUE(model->isRunning());
    EXPECT_FALSE(modelOf(kxptest::writeApp(home() / "b", "Editor", "com.example.Editor"))->isRunning());
    // Clearing the probe restores the real process lookup used by the last check.
    PLAppBundleFile::setProcessProbeForTesting(nullptr);
    EXPECT_THAT(asked, ElementsAre(bundle, home() / "b/Editor.app"));
    // The real lookup: nothing runs from a fresh folder.
    EXPECT_FALSE(model->isRunning());
}

TEST(PLAUModel, GroupingKeepsOrderAndDuplicates) {
    auto model = modelOf(kxptest::writeApp(home() / "a", "Editor", "com.example.Editor"));
    auto a = fileAt("a1"), b = fileAt("b1"), c = fileAt("c1");
    // Groups follow the binary group in order of first use. Files keep insertion order, and one
    // object may sit in two groups: `a` is in logs and preferences.
    model->addRelatedFile(a, Type::logs);
    model->addRelatedFiles({b, a}, Type::preference);
    model->addRelatedFile(c, Type::logs);
    EXPECT_THAT(types(*model), ElementsAre(Type::binary, Type::logs, Type::preference));
    EXPECT_THAT(model->group(Type::logs)->files(), ElementsAre(a, c));
    EXPECT_THAT(model->group(Type::preference)->files(), ElementsAre(b, a));

    model->group(Type::logs)->setSelectFlag(1);
    // Removal touches only the given group, so `a` stays in preferences and the logs flag keeps
    // its value.
    model->removeFile(a, model->group(Type::logs));
    EXPECT_THAT(model->group(Type::logs)->files(), ElementsAre(c));
    EXPECT_EQ(model->group(Type::logs)->selectFlag(), 1);  // flags stay
    // `twice` is a separate object with `b`'s path. Removing `b` drops it too, leaving only `a`.
    auto twice = std::make_shared<PLFileObject>(b->filePath());
    model->addRelatedFile(twice, Type::preference);
    model->removeFile(b, model->group(Type::preference));
    EXPECT_THAT(model->group(Type::preference)->files(), ElementsAre(a));
    model->removeGroup(model->group(Type::logs));
    EXPECT_THAT(types(*model), ElementsAre(Type::binary, Type::preference));
    // Group names are looked up in the current language on each call, so the same group reads in
    // English and then in Chinese.
    Localize::onLanguageChanged();
    Localize::setCurrentLanguage("en");
    EXPECT_EQ(model->group(Type::binary)->groupName(), "Application");
    EXPECT_EQ(model->group(Type::preference)->groupName(), "Preferences");
    Localize::setCurrentLanguage("zh-Hans");
    EXPECT_EQ(model->group(Type::preference)->groupName(), "偏好设置");
}

TEST(PLAUModel, SelectingTheLastFileOfAGroupWalksUpOnce) {
    Selection s;
    // Selecting the only log makes its group 1 and the model mixed. Each file change yields
    // exactly one app event, then one group event.
    s.log->setIsSelected(true);
    EXPECT_THAT(s.events, ElementsAre("app 2", "group3 1"));
    s.events.clear();
    s.prefs[0]->setIsSelected(true);
    EXPECT_THAT(s.events, ElementsAre("app 2", "group1 2"));
    s.events.clear();
    s.model->fileGroups()[0]->files()[0]->setIsSelected(true);
    EXPECT_THAT(s.events, ElementsAre("app 2", "group0 1"));
    s.events.clear();
    // With the second preference selected every group is 1, so the model becomes 1 as well.
    s.prefs[1]->setIsSelected(true);
    EXPECT_THAT(s.events, ElementsAre("app 1", "group1 1"));
    EXPECT_EQ(s.model->selectFlag(), 1);
    // Writing the same value announces nothing.
    s.events.clear();
    s.prefs[1]->setIsSelected(true);
    EXPECT_TRUE(s.events.empty());
}

TEST(PLAUModel, GroupWrittenByThePageChangesItsFilesThenTheModelOnce) {
    Selection s;
    // Setting a group to 1 selects each of its files, then recomputes the model once. The app
    // event comes before the group's own event.
    s.group(Type::preference)->setSelectFlag(1);
    EXPECT_TRUE(s.prefs[0]->isSelected());
    EXPECT_TRUE(s.prefs[1]->isSelected());
    EXPECT_FALSE(s.group(Type::preference)->changeAll());
    EXPECT_THAT(s.events, ElementsAre("app 2", "group1 1"));
    s.events.clear();
    // Already all selected: no file changes, one recomputation, the observers still told.
    s.group(Type::preference)->setSelectFlag(1);
    EXPECT_THAT(s.events, ElementsAre("app 2", "group1 1"));
    s.events.clear();
    // Setting a group to 2 leaves its files as they were.
    s.group(Type::preference)->setSelectFlag(2);
    EXPECT_TRUE(s.prefs[0]->isSelected());
    EXPECT_THAT(s.events, ElementsAre("app 2", "group1 2"));
}

TEST(PLAUModel, ModelWrittenByTheListRowTellsFirstThenWritesItsGroups) {
    Selection s;
    // Setting the model announces itself first, then writes each group in group order, and each
    // group selects its files.
    s.model->setSelectFlag(1);
    EXPECT_THAT(s.events, ElementsAre("app 1", "group0 1", "group1 1", "group3 1"));
    EXPECT_TRUE(s.log->isSelected() && s.prefs[0]->isSelected() && s.prefs[1]->isSelected());
    EXPECT_FALSE(s.model->changeAll());
    s.events.clear();
    s.model->setSelectFlag(0);
    EXPECT_THAT(s.events, ElementsAre("app 0", "group0 0", "group1 0", "group3 0"));
    EXPECT_FALSE(s.prefs[0]->isSelected());
}

// Binary and logs are already 1, and preferences is 2 with one of two files selected.
TEST(PLAUModel, MixedGroupStaysMixedWhenItsModelIsSetToOne) {
    Selection s;
    s.group(Type::binary)->setSelectFlag(1);
    s.group(Type::logs)->setSelectFlag(1);
    s.prefs[0]->setIsSelected(true);
    ASSERT_EQ(s.group(Type::preference)->selectFlag(), 2);
    s.events.clear();
    // Only the app is announced: the mixed group and its unselected file are left alone.
    s.model->setSelectFlag(1);
    EXPECT_THAT(s.events, ElementsAre("app 1"));
    EXPECT_EQ(s.group(Type::preference)->selectFlag(), 2);
    EXPECT_FALSE(s.prefs[1]->isSelected());
    s.events.clear();
    s.model->setSelectFlag(2);
    EXPECT_THAT(s.events, ElementsAre("app 2"));
}

TEST(PLAUModel, EmptyGroupCountsAsAllSelectedAndNoGroupsAsNone) {
    Selection s;
    // An empty group recomputes to 1 (all selected), while a model without groups recomputes to 0.
    s.model->removeFile(s.log, s.group(Type::logs));
    s.group(Type::logs)->selectStateUpdate();
    EXPECT_EQ(s.group(Type::logs)->selectFlag(), 1);
    for (auto type : {Type::binary, Type::preference, Type::logs}) s.model->removeGroup(s.group(type));
    s.model->selectStateUpdate();
    EXPECT_EQ(s.model->selectFlag(), 0);
}

TEST(PLAUModel, LoadedFilesArePublishedWholeOnTheMainQueue) {
    // macOS layout: one preference file of 100 bytes and one log of 1000 bytes, found through the
    // bundle's identifier and name.
    kxptest::useLayout("macos");
    FixtureTree(home())
        .file("Library/Preferences/com.example.Editor.plist", std::string(100, 'p'))
        .file("Library/Logs/Editor/log.txt", std::string(1000, 'l'));
    const auto bundle = kxptest::writeApp(home() / "Applications", "Editor", "com.example.Editor");
    auto model = modelOf(bundle);
    std::vector<bool> loadedOnMain;
    model->addObserver(PLAUModel::kIsLoaded, [&] { loadedOnMain.push_back(platform::dispatch::isMainThread()); });
    // The search runs on a worker thread and is joined. The checks below show its results are held
    // back until the main queue runs.
    std::thread([model] { model->getRelatedFiles(); }).join();
    // Searched and grouped, but not shown yet.
    EXPECT_EQ(model->fileGroups().size(), 1u);
    EXPECT_FALSE(model->isLoaded());
    EXPECT_EQ(model->totalSize(), 0u);
    ASSERT_TRUE(kxptest::MainQueue::runUntil([&] { return model->isLoaded(); }));
    // The kIsLoaded observer fires once, and it fires on the main thread.
    EXPECT_THAT(loadedOnMain, ElementsAre(true));
    EXPECT_THAT(types(*model), ElementsAre(Type::binary, Type::preference, Type::logs));
    const auto bundleSize = model->file()->fileSize();
    // The total counts the bundle plus both found files: bundle size + 100 + 1000.
    EXPECT_EQ(model->totalSize(), bundleSize + 100 + 1000);
    // Every new file starts unselected, and selecting one reaches the model.
    EXPECT_EQ(model->selectFlag(), 0);
    model->group(Type::logs)->files()[0]->setIsSelected(true);
    EXPECT_EQ(model->group(Type::logs)->selectFlag(), 1);
    EXPECT_EQ(model->selectFlag(), 2);
}

TEST(PLAUModel, TheRowTickLeavesWhatOnlyTheNameFoundForTheUser) {
    kxptest::useLayout("linux");
    // `.config/Code` matches only the bundle's name, while `.config/microsoft.VSCode` matches its
    // identifier.
    FixtureTree(home())
        .file(".config/Code/settings.json", std::string(10, 's'))  // a native editor's, named like the bundle
        .file(".config/microsoft.VSCode/state", std::string(20, 'v'));
    auto model = modelOf(kxptest::writeApp(home() / "Applications", "Code", "com.microsoft.VSCode"));
    std::thread([model] { model->getRelatedFiles(); }).join();
    ASSERT_TRUE(kxptest::MainQueue::runUntil([&] { return model->isLoaded(); }));
    auto prefs = model->group(Type::preference);
    ASSERT_TRUE(prefs);
    std::shared_ptr<PLFileObject> native, own;
    for (const auto& file : prefs->files()) {
        const auto name = fs::path(file->filePath()).filename().string();
        (name == "Code" ? native : own) = file;
    }
    ASSERT_TRUE(native && own);
    EXPECT_FALSE(native->isSelected()) << "listed unselected";

    // One tick on the application's row.
    model->setSelectFlag(1);
    EXPECT_TRUE(own->isSelected());
    EXPECT_FALSE(native->isSelected());
    EXPECT_EQ(prefs->selectFlag(), 2);
    EXPECT_EQ(model->selectFlag(), 2);
    // Nor does the group's own tick select it.
    prefs->setSelectFlag(1);
    EXPECT_FALSE(native->isSelected());
    EXPECT_EQ(prefs->selectFlag(), 2);

    // The user's own tick on it does; unticking the row clears everything.
    native->setIsSelected(true);
    EXPECT_EQ(prefs->selectFlag(), 1);
    EXPECT_EQ(model->selectFlag(), 1);
    model->setSelectFlag(0);
    EXPECT_FALSE(native->isSelected());
    EXPECT_FALSE(own->isSelected());
}
