/*
 * Tests of PLCleanerViewModel through the Page fixture. page.scan feeds the model canned scan
 * results keyed by group type, and each check reads back the model's groups, selection totals and
 * status, or the events page.recorder heard. Cases that depend on the layout run once per layout
 * name, calling useLayout before building the page. Other cases cover when a scan may start, sizes
 * that arrive later through MainQueue, application names from a stub PLInstalledApps whose
 * completion the test fires by hand, reset, and how long the model lives against its cleanup task.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <thread>

#include "KXPelorin/CoreServices/Tasks/PLFileObject.h"
#include "KXPelorin/Main/Cleaner/CleanerPageFixture.h"
#include "KXPelorin/Main/Cleaner/PLInstalledApps.h"
#include "PLLib/Utility/PLFilePaths.h"
#include "PLLib/Utility/PLMacroDefines.h"
#include "Platform/NotificationCenter.h"
#include "Platform/UserDefaults.h"
#include "support/FixtureTree.h"

namespace fs = std::filesystem;
using namespace cleanerpage;
using kxptest::FixtureTree;
using kxptest::MainQueue;

namespace {

// Flattens the groups to their raw type numbers in list order, so a whole group list compares
// against one vector; an empty list gives an empty vector.
std::vector<std::uint64_t> typesOf(const GroupsDataSource::GroupList& groups) {
    std::vector<std::uint64_t> types;
    for (const auto& group : groups) types.push_back(rawValue(group->type()));
    return types;
}

// Xcode categories as the scanner makes them: at the layout's places, none in the linux layout.
PLJunkItemList xcodeCategories() {
    auto& paths = PLFilePaths::shared();
    PLJunkItemList items;
    // Each category has no files and is named after the place's last path component, with the full
    // path as its place; only that place ties it to the layout.
    for (const auto& place : {paths.derivedData(), paths.archives(), paths.iOSDeviceLogs()})
        items.push_back(category(place.filename().string(), {}, place.string()));
    return items;
}

// Keeps the search completion instead of answering, so a test decides when, and whether, the
// installed-application list arrives relative to a scan.
class InstalledAppsStub : public PLInstalledApps {
public:
    void startSearch(Completion completion) override { pending = std::move(completion); }
    Completion pending;
};

// A file object at /Applications/<name>.app with the given bundle id; the names test expects the
// shown name to become that file's name, e.g. "Editor" gives "Editor.app".
std::shared_ptr<PLFileObject> app(const std::string& bundleId, const std::string& name) {
    auto object = std::make_shared<PLFileObject>("/Applications/" + name + ".app");
    object->setBundleId(bundleId);
    return object;
}

}  // namespace

// The parameter is the layout name handed to useLayout; the suite is instantiated with "linux" and
// "macos".
class PLCleanerViewModelLayouts : public testing::TestWithParam<const char*> {};

// The scan feeds only groups 1, 8 and 32, yet groups 2, 4 and 16 still appear, so the model's list
// comes from its own set of types, not from the scan. Under linux the expected list stops at 16
// and groupWithType(32) is null; macos keeps all six.
TEST_P(PLCleanerViewModelLayouts, GroupsFollowTheResourceAndLeaveOutWhatTheLayoutLacks) {
    useLayout(GetParam());
    const bool linux = std::string(GetParam()) == "linux";
    Page page;
    EXPECT_TRUE(page.model->files().empty());  // before the first scan
    // Browser categories carry no place of their own; their group stays.
    page.scan({{1, {file("/c/a", 10)}}, {8, {category("Chrome", {file("/b/x", 3)}, "")}}, {32, xcodeCategories()}});

    const std::vector<std::uint64_t> expected =
        linux ? std::vector<std::uint64_t>{1, 2, 4, 8, 16} : std::vector<std::uint64_t>{1, 2, 4, 8, 16, 32};
    EXPECT_EQ(typesOf(page.model->files()), expected);
    EXPECT_EQ(page.model->count(), static_cast<std::int64_t>(expected.size()));
    EXPECT_EQ(page.model->groupWithType(1)->files().size(), 1u);
    EXPECT_EQ(page.model->groupWithType(32) == nullptr, linux);
    EXPECT_EQ(page.model->groupWithType(8)->files().size(), 1u);
    // A completed scan reports exactly one start and one finish to the recorder, in that order.
    EXPECT_EQ(page.recorder.events, (std::vector<std::string>{"start", "finished"}));
}

TEST_P(PLCleanerViewModelLayouts, RefusedTrashSaysWhereAndWhy) {
    useLayout(GetParam());
    if (kxptest::TestEnvironment::runningAsRoot()) GTEST_SKIP() << "root reads any folder";
    // The mode is set back to 0700 right after the scan and before the assertions below, so a
    // failing check never leaves the trash locked for later tests.
    const fs::path trash = PLFilePaths::shared().systemTrash();
    ASSERT_FALSE(trash.empty());
    ::chmod(trash.c_str(), 0);
    Page page;
    page.scan({});
    ::chmod(trash.c_str(), 0700);

    auto group = page.model->groupWithType(16);
    ASSERT_TRUE(group);
    // The refused trash still leaves its group in the list, with fdaAuth false. Only the linux run
    // also expects the refused place, with a permission-denied error; the macos run checks the
    // group alone.
    EXPECT_FALSE(group->fdaAuth());
    const auto places = page.model->unreadablePlaces(16);
    if (std::string(GetParam()) == "linux") {
        ASSERT_EQ(places.size(), 1u);
        EXPECT_EQ(places[0].path, trash);
        EXPECT_TRUE(places[0].error.isPermissionDenied());
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, PLCleanerViewModelLayouts, testing::Values("linux", "macos"));

// startTask is ignored while a scan runs, so the second call leaves starts at 1. With the status
// set to scanned, neither the CleanJunkFiles notification nor startTask starts again; once the
// status is idle, the notification alone starts a second scan.
TEST(PLCleanerViewModel, StartsOnlyWhenIdleAndOnTheSceneNotification) {
    Page page;
    page.task->next = {};
    page.model->startTask();
    page.model->startTask();  // the scan has started: status 1
    EXPECT_EQ(page.task->starts, 1);
    EXPECT_EQ(page.model->status(), PLCleanerStatus::scanning);
    ASSERT_TRUE(MainQueue::runUntil([&] { return page.recorder.events.size() == 2; }));

    page.model->setStatus(PLCleanerStatus::scanned);
    platform::NotificationCenter::defaultCenter().post(PLMacroDefines::NotificationName().CleanJunkFiles);
    page.model->startTask();
    EXPECT_EQ(page.task->starts, 1);  // a result is shown

    page.model->setStatus(PLCleanerStatus::idle);
    platform::NotificationCenter::defaultCenter().post(PLMacroDefines::NotificationName().CleanJunkFiles);
    EXPECT_EQ(page.task->starts, 2);
}

// Path and type are set twice before the scan, and the task records only the last pair, so the
// model reads them when the scan starts, not when they are set.
TEST(PLCleanerViewModel, EachScanTakesTheLocationShownThen) {
    Page page;
    page.model->setPath("/first");
    page.model->setFilePathType(PLFilePathType::root);
    page.model->setPath("/Users/someone");
    page.model->setFilePathType(PLFilePathType::home);
    page.scan({});
    EXPECT_EQ(page.task->pathsAtStart, std::vector<std::string>{"/Users/someone"});
    EXPECT_EQ(page.task->scannType(), PLFilePathType::home);
}

// An empty category is dropped once its size is known. "Sized empty" goes at the scan, and
// "Pending" stays until its only file's size loads. Then it goes too, leaving "Full".
TEST(PLCleanerViewModel, EmptyBrowserCategoriesGoOnlyOnceSized) {
    Page page;
    auto late = file("/b/late", 0, true, false);
    auto sized = category("Sized empty", {file("/b/empty", 0)});
    auto pending = category("Pending", {late});
    auto full = category("Full", {file("/b/full", 5)});
    page.scan({{8, {sized, pending, full}}});

    auto group = page.model->groupWithType(8);
    ASSERT_EQ(group->files().size(), 2u);  // only the sized empty one left
    EXPECT_FALSE(group->isLoaded());

    std::vector<PLJunkGroupType> heard;
    page.model->changeSize = [&](PLJunkGroupType type) { heard.push_back(type); };
    // The change comes from another thread and reaches changeSize through the main queue, so the
    // test pumps MainQueue until the browser type is heard once.
    std::thread worker([&] { late->setSizeLoaded(true); });  // sizes arrive on workers
    worker.join();
    ASSERT_TRUE(MainQueue::runUntil([&] { return !heard.empty(); }));
    EXPECT_EQ(heard, std::vector<PLJunkGroupType>{PLJunkGroupType::browser});
    EXPECT_TRUE(group->isLoaded());
    ASSERT_EQ(group->files().size(), 1u);
    EXPECT_EQ(group->files()[0]->name(), "Full");
}

// A group counts as loaded only once every file in it has its size. Setting sizes on the main
// thread updates isLoaded at once, yet triggers no changeSize call, even after the queue is
// drained.
TEST(PLCleanerViewModel, GroupIsLoadedWhenEveryFileIsAndMainThreadSizesCallNothing) {
    Page page;
    auto first = file("/l/1", 3, true, false);
    auto second = file("/l/2", 4, true, false);
    page.scan({{2, {category("App", {first, second})}}, {4, {file("/d/x.dmg", 9, false, false)}}});
    auto logs = page.model->groupWithType(2);
    EXPECT_FALSE(logs->isLoaded());
    EXPECT_TRUE(page.model->groupWithType(4)->isLoaded());  // disk images come sized

    int calls = 0;
    page.model->changeSize = [&](PLJunkGroupType) { ++calls; };
    first->setSizeLoaded(true);
    EXPECT_FALSE(logs->isLoaded());
    second->setSizeLoaded(true);
    EXPECT_TRUE(logs->isLoaded());
    MainQueue::drain();
    EXPECT_EQ(calls, 0);
}

// Only group 1 appears in selectedGroup. Its size of 15 is 10 from the category plus the loose 5;
// the 20-byte file and group 2's 7-byte file, both made with false, add nothing. The count of 2 is
// the category and the loose file.
TEST(PLCleanerViewModel, SelectionTotalsCountEntriesAndSizes) {
    Page page;
    auto cat = category("App", {file("/a/1", 10), file("/a/2", 20, false)});
    page.scan({{1, {cat, file("/a/loose", 5)}}, {2, {file("/l/x", 7, false)}}});
    EXPECT_EQ(typesOf(page.model->selectedGroup()), std::vector<std::uint64_t>{1});
    EXPECT_EQ(page.model->selectedGroupSize(), 15u);
    EXPECT_EQ(page.model->selectedFileCount(), 2);  // the category and the loose file
    EXPECT_EQ(page.model->selectedFiles().size(), 2u);
}

// The stub's search stays pending through the first scan, so the name shows raw. Firing it with
// one app for that bundle id makes the next scan, after idle status and reset, show the app's file
// name.
TEST(PLCleanerViewModel, ApplicationNamesComeFromTheInstalledList) {
    auto apps = std::make_shared<InstalledAppsStub>();
    PLInstalledApps::setShared(apps);
    Page page;
    page.scan({{1, {category("org.example.editor", {file("/c/1", 1)})}}});
    // The search finishes after the scan: raw names until the next scan.
    EXPECT_EQ(page.model->groupWithType(1)->files()[0]->name(), "org.example.editor");
    ASSERT_TRUE(apps->pending);
    apps->pending(PLInstalledApps::FileList{app("org.example.editor", "Editor")});
    EXPECT_TRUE(apps->results());

    page.model->setStatus(PLCleanerStatus::idle);
    page.model->resetAllData();
    page.scan({{1, {category("org.example.editor", {file("/c/1", 1)})}}});
    EXPECT_EQ(page.model->groupWithType(1)->files()[0]->name(), "Editor.app");
    PLInstalledApps::setShared(nullptr);
}

// With no shared installed list set, draining the queue and scanning again still leaves the raw
// bundle id as the name.
TEST(PLCleanerViewModel, WithoutAnInstalledListNamesStayRaw) {
    Page page;
    page.scan({{1, {category("org.example.editor", {file("/c/1", 1)})}}});
    MainQueue::drain();
    page.model->setStatus(PLCleanerStatus::idle);
    page.model->resetAllData();
    page.scan({{1, {category("org.example.editor", {file("/c/1", 1)})}}});
    EXPECT_EQ(page.model->groupWithType(1)->files()[0]->name(), "org.example.editor");
}

// Each group, whether it had files, a selection or neither, ends up empty, unselected and not
// loaded.
TEST(PLCleanerViewModel, ResetEmptiesEveryGroup) {
    Page page;
    page.scan({{1, {file("/a", 1)}}, {16, {file("/t", 2)}}});
    page.model->groupWithType(1)->setCellSelected(true);
    page.model->resetAllData();
    for (const auto& group : page.model->files()) {
        EXPECT_TRUE(group->files().empty());
        EXPECT_FALSE(group->cellSelected());
        EXPECT_FALSE(group->isLoaded());
    }
}

// The task reaches the model weakly: a model let go is freed, and its scan cancelled, instead of
// both holding each other (and the scan) for the life of the process.
TEST(PLCleanerViewModel, AModelLetGoIsFreedAndItsScanCancelled) {
    // The task is shared with the test, so it outlives the model and its state can still be read
    // after the model is gone.
    auto task = std::make_shared<PLCleanupTask>();
    std::weak_ptr<PLCleanerViewModel> released;
    {
        PLCleanerViewModel::Dependencies deps;
        deps.makeCleanTask = [task] { return task; };
        deps.watchTrash = false;
        auto model = PLCleanerViewModel::make(std::move(deps));
        model->setPath(kxptest::TestEnvironment::current().home().string());
        model->startTask();
        ASSERT_EQ(task->state(), PLTaskStatus::running);
        released = model;
    }
    // The block's end drops the only strong reference; the weak pointer expiring shows the task
    // kept no strong hold on the model.
    EXPECT_TRUE(released.expired());
    // The scan that nobody awaits any more never finishes.
    MainQueue::runUntil([&] { return task->dmgCache().queryQueue()->operationCount() == 0; });
    MainQueue::drain();
    EXPECT_NE(task->state(), PLTaskStatus::finished);
}
