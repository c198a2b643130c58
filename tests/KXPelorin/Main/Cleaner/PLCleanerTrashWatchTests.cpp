/*
 * Checks how the cleaner model reacts when scanned items reach the real Trash of the linux layout.
 * The fixture builds a small tree under home/work and a Page built with true, and its helpers
 * trash a path through platform::Trash, fail a clean for chosen items with EACCES, and pump the
 * main queue until a condition holds. Trash changes arrive on the queue later, so every check
 * waits with runUntil. Two tests replace the page with one holding a PLJunkRemover and check what
 * erasing an entry leaves behind in the Trash.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "KXPelorin/CoreServices/Cleaner/PLTrashCache.h"
#include "KXPelorin/Main/Cleaner/CleanerPageFixture.h"
#include "Platform/Trash.h"
#include "Platform/UserDefaults.h"
#include "support/EndedProcess.h"
#include "support/FixtureTree.h"

namespace fs = std::filesystem;
using namespace cleanerpage;
using kxptest::FixtureTree;
using kxptest::MainQueue;

namespace {

// The real Trash of the linux layout, watched by the model.
class PLCleanerTrashWatch : public testing::Test {
protected:
    void SetUp() override {
        useLayout("linux");
        setenv("APP_SANDBOX_CONTAINER_ID", "com.orb.solvane.store", 1);  // file by file
        // The contents are 5, 2 and 3 bytes long, the same sizes the tests pass to item().
        tree.dir("docs").file("docs/report.txt", "12345").dir("cache").file("cache/a.bin", "aa").file(
            "cache/b.bin", "bbb");
        page = std::make_unique<Page>(true);
    }
    // The page is dropped before the sandbox variable is removed, so it never outlives the
    // variable's setting.
    void TearDown() override {
        page.reset();
        unsetenv("APP_SANDBOX_CONTAINER_ID");
    }

    // Wraps file() with the absolute path inside the fixture tree.
    std::shared_ptr<PLCategorySubItem> item(const std::string& rel, std::uint64_t size) {
        return file(tree.path(rel).string(), size);
    }
    // Returns the entry's path inside the Trash, or an empty path after a failed expectation.
    fs::path trash(const std::string& rel) {
        auto moved = platform::Trash::trash(tree.path(rel));
        EXPECT_TRUE(moved) << moved.error().description();
        return moved ? *moved : fs::path();
    }
    // Fails the clean for `failed` items, leaving its dialog open.
    void failClean(const std::vector<std::shared_ptr<PLCategorySubItem>>& failed) {
        // Maps each given path to an EACCES error, then asserts the clean ended on "fail N" with N
        // the number of failed items, which leaves the clean open.
        for (const auto& item : failed) page->remover->fail[item->path()] = platform::Error::fromErrno(EACCES, "");
        page->clean();
        ASSERT_EQ(page->recorder.events.back(), "fail " + std::to_string(failed.size()));
    }
    bool waitFor(const std::function<bool()>& done) { return MainQueue::runUntil(done); }

    FixtureTree tree{home() / "work"};
    std::unique_ptr<Page> page;
};

}  // namespace

// Only report fails; once it is trashed, the open clean completes with both items, 5 + 2 = 7
// bytes, stores 7 as the cleaner cache size and closes.
TEST_F(PLCleanerTrashWatch, TrashingTheLastFailedItemCompletesTheOpenClean) {
    auto report = item("docs/report.txt", 5);
    auto a = item("cache/a.bin", 2);
    page->scan({{1, {report, a}}});
    failClean({report});

    trash("docs/report.txt");
    ASSERT_TRUE(waitFor([&] { return page->recorder.events.back() == "success 7"; }));
    EXPECT_TRUE(report->isRemoved());
    EXPECT_EQ(platform::UserDefaults::standard()->integerForKey(PLCleanerViewModel::kCleanerCacheSizeKey), 7);
    EXPECT_FALSE(page->model->isCleanOpen());
}

// Neither item is failed here; a.bin is trashed after the other file, so its event arriving means
// the earlier one was handled too, and one refresh shows that only a.bin changed.
TEST_F(PLCleanerTrashWatch, ASameNamedFileFromElsewhereChangesNothing) {
    auto report = item("docs/report.txt", 5);
    auto a = item("cache/a.bin", 2);
    page->scan({{1, {report, a}}});
    int refreshes = 0;
    page->model->removedChanged = [&] { ++refreshes; };

    tree.dir("elsewhere").file("elsewhere/report.txt", "other");
    trash("elsewhere/report.txt");
    // Trashed after it: once its event is in, the first one's was handled too.
    trash("cache/a.bin");
    ASSERT_TRUE(waitFor([&] { return a->isRemoved(); }));
    EXPECT_FALSE(report->isRemoved());
    EXPECT_EQ(refreshes, 1);
}

TEST_F(PLCleanerTrashWatch, ACollisionRenamedEntryStillMatches) {
    auto report = item("docs/report.txt", 5);
    page->scan({{1, {report}}});
    failClean({report});
    tree.dir("elsewhere").file("elsewhere/report.txt", "other");
    trash("elsewhere/report.txt");
    // A second report.txt already sits in the Trash, so this entry takes another name and must
    // still be matched to the item.
    const fs::path entry = trash("docs/report.txt");
    EXPECT_NE(entry.filename(), "report.txt");
    ASSERT_TRUE(waitFor([&] { return report->isRemoved(); }));
    EXPECT_EQ(page->recorder.events.back(), "success 5");
}

// With no clean open, the only events are the scan's start and finished; renaming the entry back
// clears the removed mark.
TEST_F(PLCleanerTrashWatch, OutsideAnOpenCleanItOnlyMarksAndRefreshes) {
    auto report = item("docs/report.txt", 5);
    page->scan({{1, {report}}});
    int refreshes = 0;
    page->model->removedChanged = [&] { ++refreshes; };
    const fs::path entry = trash("docs/report.txt");
    ASSERT_TRUE(waitFor([&] { return report->isRemoved(); }));
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(page->recorder.events, (std::vector<std::string>{"start", "finished"}));

    // Put back where it was: no longer removed.
    fs::rename(entry, tree.path("docs/report.txt"));
    ASSERT_TRUE(waitFor([&] { return !report->isRemoved(); }));
}

TEST_F(PLCleanerTrashWatch, AClosedCleanIsNeverCompletedLater) {
    auto report = item("docs/report.txt", 5);
    page->scan({{1, {report, item("cache/a.bin", 2)}}});
    failClean({report});
    // Closing the clean first means the later trash only marks the item: the last event stays
    // "fail 1" and the cache size set to 2 is kept.
    page->model->endClean();
    platform::UserDefaults::standard()->set(PLCleanerViewModel::kCleanerCacheSizeKey, std::int64_t{2});
    trash("docs/report.txt");
    ASSERT_TRUE(waitFor([&] { return report->isRemoved(); }));
    EXPECT_EQ(page->recorder.events.back(), "fail 1");
    EXPECT_EQ(platform::UserDefaults::standard()->integerForKey(PLCleanerViewModel::kCleanerCacheSizeKey), 2);
}

// Trashing the folder marks both files inside it, completing the clean with 2 + 3 = 5 bytes.
TEST_F(PLCleanerTrashWatch, ItemsInsideATrashedFolderAreMarked) {
    auto a = item("cache/a.bin", 2);
    auto b = item("cache/b.bin", 3);
    page->scan({{1, {category("Cache", {a, b})}}});
    failClean({a, b});
    trash("cache");
    ASSERT_TRUE(waitFor([&] { return page->recorder.events.back() == "success 5"; }));
    EXPECT_TRUE(a->isRemoved());
    EXPECT_TRUE(b->isRemoved());
}

// The scanned items are Trash entries themselves in group 16; emptying the Trash marks both
// removed.
TEST_F(PLCleanerTrashWatch, EmptyingTheTrashMarksTheTrashGroupsEntries) {
    const fs::path folderEntry = trash("cache");
    const fs::path fileEntry = trash("docs/report.txt");
    auto folder = file(folderEntry.string(), 5);
    auto report = file(fileEntry.string(), 5);
    page->scan({{16, {folder, report}}});
    ASSERT_TRUE(platform::Trash::empty());
    ASSERT_TRUE(waitFor([&] { return folder->isRemoved() && report->isRemoved(); }));
}

// The real erase of the Trash's own entry takes its information file with it.
TEST_F(PLCleanerTrashWatch, AnErasedTrashItemLeavesNoInformation) {
    page.reset();
    page = std::make_unique<Page>(true, std::make_shared<PLJunkRemover>());
    const fs::path entry = trash("docs/report.txt");
    // The information file sits in the info folder beside the entry's folder, named after the
    // entry with .trashinfo added, as the freedesktop Trash layout keeps it.
    const fs::path info = entry.parent_path().parent_path() / "info" / (entry.filename().string() + ".trashinfo");
    ASSERT_TRUE(fs::exists(info));
    // Listed as the Trash scanner lists it, with what it saw of the entry and its information.
    auto report = std::make_shared<PLTrashEntryItem>();
    report->setPath(entry.string());
    report->setSelected(true);
    // Waits until the entry's size is loaded before the scan, so the clean reports its 5 bytes.
    ASSERT_TRUE(kxptest::MainQueue::runUntil([&] { return report->sizeLoaded(); }));
    page->scan({{16, {report}}});
    page->clean();
    EXPECT_EQ(page->recorder.events.back(), "success 5");
    EXPECT_FALSE(fs::exists(entry));
    EXPECT_FALSE(fs::exists(info));
}

// A move whose process ended left a second link of an entry under a private name. The clean that
// erases the entry sweeps it first, as the Trash's own emptying does, while the entry still tells
// it for a second link: after the erase it would be a file's only link, and stay for good.
TEST_F(PLCleanerTrashWatch, ErasingAnEntryFirstSweepsTheSecondLinkAnEndedMoveLeftOfIt) {
    page.reset();
    page = std::make_unique<Page>(true, std::make_shared<PLJunkRemover>());
    const std::string ended = kxptest::endedProcessId();
    ASSERT_FALSE(ended.empty());
    const fs::path entry = trash("docs/report.txt");
    // A hard link in the entry's folder, named with the id of a process that has ended.
    const fs::path left = entry.parent_path() / (".kxp-erasing-" + ended + "-0-0");
    fs::create_hard_link(entry, left);
    auto report = std::make_shared<PLTrashEntryItem>();
    report->setPath(entry.string());
    report->setSelected(true);
    ASSERT_TRUE(MainQueue::runUntil([&] { return report->sizeLoaded(); }));
    page->scan({{16, {report}}});
    page->clean();
    EXPECT_EQ(page->recorder.events.back(), "success 5");
    // symlink_status is used so that a link left dangling still counts as existing.
    EXPECT_FALSE(fs::exists(fs::symlink_status(entry)));
    EXPECT_FALSE(fs::exists(fs::symlink_status(left))) << "the second link the ended move left stayed";
}
