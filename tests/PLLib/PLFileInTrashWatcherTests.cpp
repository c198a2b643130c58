/*
 * Checks PLFileInTrashWatcher, which reports each entry that comes into, goes out of, or is
 * deleted from the Trash files folder as a FileAction with the entry's path. Tests act through
 * platform::Trash (trash, originalPath, erase, empty) or change the files folder directly. They
 * then run the main queue until Reports holds the expected pair. Every report must name a direct
 * entry of Trash::filesFolder(), never an information file or something inside a trashed folder.
 * One test also checks that the watcher costs a single kernel watch however large the Trash is.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "PLLib/Utility/PLFSWatcher.h"
#include "PLLib/Utility/PLFileInTrashWatcher.h"
#include "Platform/FileSystemEvents.h"
#include "Platform/Trash.h"
#include "support/FixtureTree.h"
#include "support/MainQueue.h"
#include "support/TestEnvironment.h"

using kxptest::FixtureTree;
using kxptest::MainQueue;
using kxptest::TestEnvironment;
using platform::Trash;
namespace fs = std::filesystem;

namespace {

fs::path tmp() { return TestEnvironment::current().tmp(); }

// The watches are set up on the stream's own thread: changes count from then on.
void watching() { ASSERT_TRUE(platform::FileSystemEventStream::waitUntilWatching()); }

using Report = std::pair<FileAction, std::string>;

// Records each (action, path) pair in delivery order. The lambda captures this, so a Reports must
// outlive the watcher it was given to.
struct Reports {
    PLFileInTrashWatcher::Callback callback() {
        return [this](FileAction action, const std::string& path) { list.emplace_back(action, path); };
    }
    bool has(FileAction action, const fs::path& path) const {
        return std::find(list.begin(), list.end(), Report{action, path.string()}) != list.end();
    }
    // times lets a test wait for a repeat of the same pair, as when the same name is trashed
    // twice.
    bool waitFor(FileAction action, const fs::path& path, std::size_t times = 1) {
        return MainQueue::runUntil([&] {
            return static_cast<std::size_t>(std::count(list.begin(), list.end(), Report{action, path.string()})) >=
                   times;
        });
    }
    std::vector<Report> list;
};

}  // namespace

// The raw values 0, 1 and 2 are fixed, and fileActionFromRawValue must give nullopt for any other
// int, whether negative or too large.
TEST(PLFileInTrashWatcher, FileActionRawValues) {
    EXPECT_EQ(static_cast<int>(FileAction::movedIn), 0);
    EXPECT_EQ(static_cast<int>(FileAction::movedOut), 1);
    EXPECT_EQ(static_cast<int>(FileAction::deleted), 2);
    EXPECT_EQ(fileActionFromRawValue(0), FileAction::movedIn);
    EXPECT_EQ(fileActionFromRawValue(1), FileAction::movedOut);
    EXPECT_EQ(fileActionFromRawValue(2), FileAction::deleted);
    for (int other : {-1, 3, 100}) EXPECT_EQ(fileActionFromRawValue(other), std::nullopt) << other;
}

// Covers one full cycle (trash, put back, trash again, erase), which must produce exactly four
// reports in all: movedIn, movedOut, movedIn and deleted.
TEST(PLFileInTrashWatcher, TrashedRestoredAndErasedItemsAreReported) {
    FixtureTree tree(tmp());
    tree.file("doc.txt", "content");
    PLFileInTrashWatcher watcher;
    Reports reports;
    watcher.watch(reports.callback());
    watching();

    auto entry = Trash::trash(tree.path("doc.txt"));
    ASSERT_TRUE(entry) << entry.error().description();
    ASSERT_TRUE(reports.waitFor(FileAction::movedIn, *entry));

    // Put back where it came from.
    fs::rename(*entry, *Trash::originalPath(entry->filename().string()));
    ASSERT_TRUE(reports.waitFor(FileAction::movedOut, *entry));
    // This erase touches no entry in the files folder, so it must add no report, as the final
    // count of four shows.
    ASSERT_TRUE(Trash::erase(entry->filename().string()));  // only the info was left

    auto again = Trash::trash(tree.path("doc.txt"));
    ASSERT_TRUE(again);
    // The same path comes back, so the second movedIn is waited for with times = 2.
    ASSERT_EQ(*again, *entry);  // the name is free again
    ASSERT_TRUE(reports.waitFor(FileAction::movedIn, *again, 2));
    ASSERT_TRUE(Trash::erase(again->filename().string()));
    ASSERT_TRUE(reports.waitFor(FileAction::deleted, *again));

    // Only entries are reported, never their information files.
    for (const auto& [action, path] : reports.list)
        EXPECT_EQ(fs::path(path).parent_path(), Trash::filesFolder()) << path;
    EXPECT_EQ(reports.list.size(), 4u);
}

TEST(PLFileInTrashWatcher, EmptyingTheTrashReportsEveryItemDeleted) {
    FixtureTree tree(tmp());
    // A file and a folder with something inside, so the test can tell a top-level entry from its
    // contents.
    tree.file("one", "1").file("folder/inner", "2");
    PLFileInTrashWatcher watcher;
    Reports reports;
    watcher.watch(reports.callback());
    watching();
    auto one = Trash::trash(tree.path("one"));
    auto folder = Trash::trash(tree.path("folder"));
    ASSERT_TRUE(one && folder);
    ASSERT_TRUE(reports.waitFor(FileAction::movedIn, *one));
    ASSERT_TRUE(reports.waitFor(FileAction::movedIn, *folder));
    // A folder moved in is one item: nothing is reported for what it holds.
    EXPECT_FALSE(reports.has(FileAction::movedIn, *folder / "inner"));

    // Emptying removes every entry at once, and each top-level entry must be reported deleted.
    ASSERT_TRUE(Trash::empty());
    EXPECT_TRUE(reports.waitFor(FileAction::deleted, *one));
    EXPECT_TRUE(reports.waitFor(FileAction::deleted, *folder));
    // Nor for what it held as it goes: only the Trash's own entries are watched.
    MainQueue::drain();
    EXPECT_FALSE(reports.has(FileAction::deleted, *folder / "inner"));
}

// A file copied straight into the files folder, not through Trash::trash, must still be reported
// as moved in.
TEST(PLFileInTrashWatcher, ACopyIntoTheTrashIsMovedIn) {
    FixtureTree tree(tmp());
    tree.file("source", "data");
    PLFileInTrashWatcher watcher;
    Reports reports;
    watcher.watch(reports.callback());
    watching();
    const fs::path copy = Trash::filesFolder() / "copied";
    fs::copy_file(tree.path("source"), copy);
    EXPECT_TRUE(reports.waitFor(FileAction::movedIn, copy));
}

// The watcher decides between movedIn and movedOut by whether the path exists when the batch is
// handled, not by the kind of event. A file moved in and straight out again is therefore reported
// only as movedOut. The marker trashed afterwards shows when the earlier batch has been handled.
TEST(PLFileInTrashWatcher, AMoveIsJudgedByWhatIsThereWhenTheBatchIsHandled) {
    FixtureTree tree(tmp());
    tree.file("quick", "q").file("marker", "m");
    PLFileInTrashWatcher watcher;
    Reports reports;
    watcher.watch(reports.callback());
    watching();
    const fs::path entry = Trash::filesFolder() / "quick";
    // In and out again before the main queue runs: both renames find nothing at the path.
    fs::rename(tree.path("quick"), entry);
    fs::rename(entry, tree.path("quick"));
    auto marker = Trash::trash(tree.path("marker"));
    ASSERT_TRUE(marker);
    ASSERT_TRUE(reports.waitFor(FileAction::movedIn, *marker));
    EXPECT_FALSE(reports.has(FileAction::movedIn, entry));
    EXPECT_TRUE(reports.has(FileAction::movedOut, entry));
}

TEST(PLFileInTrashWatcher, DestroyedWatcherCallsNothing) {
    FixtureTree tree(tmp());
    // A hundred files to trash so reports are still pending when the watcher is destroyed, plus
    // one more that is trashed only afterwards.
    for (int i = 0; i < 100; ++i) tree.file("f" + std::to_string(i), "x");
    tree.file("last", "x");
    PLFileInTrashWatcher sentinel;
    Reports sentinelReports;
    sentinel.watch(sentinelReports.callback());
    watching();

    bool destroyed = false;
    int afterDestruction = 0;
    auto watcher = std::make_unique<PLFileInTrashWatcher>();
    watcher->watch([&](FileAction, const std::string&) {
        if (destroyed) ++afterDestruction;
    });
    // Called again because the second watcher sets up its own watch.
    watching();
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(Trash::trash(tree.path("f" + std::to_string(i))));
    watcher.reset();
    destroyed = true;
    // Trashed after destruction; once the sentinel has reported it and the queue is drained, any
    // late call to the destroyed watcher's callback would already have been counted.
    auto last = Trash::trash(tree.path("last"));
    ASSERT_TRUE(last);
    ASSERT_TRUE(sentinelReports.waitFor(FileAction::movedIn, *last));
    MainQueue::drain();
    EXPECT_EQ(afterDestruction, 0);
}

TEST(PLFileInTrashWatcher, MacosLayoutWatchesDotTrash) {
    // The macos layout puts the files folder at ~/.Trash. The folder is created before the watcher
    // starts and must be the one it watches.
    setenv("KXP_SETTING_LAYOUT", "macos", 1);
    const fs::path dotTrash = TestEnvironment::current().home() / ".Trash";
    fs::create_directory(dotTrash);
    ASSERT_EQ(Trash::filesFolder(), dotTrash);
    FixtureTree tree(tmp());
    tree.file("app.txt", "x");
    PLFileInTrashWatcher watcher;
    Reports reports;
    watcher.watch(reports.callback());
    watching();
    auto entry = Trash::trash(tree.path("app.txt"));
    ASSERT_TRUE(entry);
    EXPECT_TRUE(reports.waitFor(FileAction::movedIn, dotTrash / "app.txt"));
}

// A Trash holding a deleted source tree costs one kernel watch, whatever its size, and a tree moved
// in is one entry.
TEST(PLFileInTrashWatcher, AWholeTreeInTheTrashIsOneWatchAndOneEntry) {
    // Makes sure the Trash folders exist, so held can fill the files folder with 300 nested
    // folders before the watcher starts.
    ASSERT_TRUE(Trash::ensureFolders());
    FixtureTree held(Trash::filesFolder());
    for (int i = 0; i < 300; ++i) held.dir("node_modules/p" + std::to_string(i) + "/lib");
    FixtureTree tree(tmp());
    for (int i = 0; i < 300; ++i) tree.file("project/m" + std::to_string(i) + "/src/f", "x");
    // Taken before the watcher exists, so the watcher's own cost shows as exactly one more watch
    // whatever the Trash holds.
    const std::size_t before = platform::FileSystemEventStream::processWatchCount();
    PLFileInTrashWatcher watcher;
    Reports reports;
    watcher.watch(reports.callback());
    watching();
    EXPECT_EQ(platform::FileSystemEventStream::processWatchCount(), before + 1);

    auto project = Trash::trash(tree.path("project"));
    ASSERT_TRUE(project);
    ASSERT_TRUE(reports.waitFor(FileAction::movedIn, *project));
    // Removing something inside a trashed tree, or inside an entry that was there before, must
    // produce no report, as the parent-path loop below checks.
    fs::remove_all(*project / "m7");
    fs::remove_all(Trash::filesFolder() / "node_modules/p1");
    MainQueue::drain();
    ASSERT_TRUE(Trash::erase(project->filename().string()));
    ASSERT_TRUE(reports.waitFor(FileAction::deleted, *project));
    MainQueue::drain();
    for (const auto& [action, path] : reports.list)
        EXPECT_EQ(fs::path(path).parent_path(), Trash::filesFolder()) << path;
    // Still one watch after all these changes, so nothing inside the entries was watched along the
    // way.
    EXPECT_EQ(platform::FileSystemEventStream::processWatchCount(), before + 1);
}

// Emptied by hand, Trash folder and all, then made again by the next trashing.
TEST(PLFileInTrashWatcher, ATrashRemovedAndMadeAgainIsStillWatched) {
    FixtureTree tree(tmp());
    tree.file("first", "1").file("second", "2");
    PLFileInTrashWatcher watcher;
    Reports reports;
    watcher.watch(reports.callback());
    watching();
    auto first = Trash::trash(tree.path("first"));
    ASSERT_TRUE(first);
    ASSERT_TRUE(reports.waitFor(FileAction::movedIn, *first));

    // Removes the folder that holds the files folder. The next trashing makes it again, and the
    // watcher must report the new entry there.
    fs::remove_all(Trash::filesFolder().parent_path());
    auto second = Trash::trash(tree.path("second"));
    ASSERT_TRUE(second) << second.error().description();
    EXPECT_TRUE(reports.waitFor(FileAction::movedIn, *second));
}
