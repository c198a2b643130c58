/*
 * Drives the cleaner view model through a scan and a clean on a test Page, then checks how each
 * selected item ends: removed, failed with a reason and an error, or kept because it changed since
 * the scan. Most tests use the page's default remover. Its fail, elevated, others and script
 * members pick each path's outcome, and its removed, erased and scriptCalls lists record which
 * route the path took. Tests that pass a real PLJunkRemover work on files under the test home
 * instead. The sandbox variable decides between file-by-file removal and one script call, and it
 * stays in the process environment until it is cleared. The recorder's last event, such as "fail
 * 2" or "success 12", and the stored cache size carry the outcome.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "KXPelorin/Main/Cleaner/CleanerPageFixture.h"
#include "PLLib/Utility/PLFilePaths.h"
#include "Platform/Elevator.h"
#include "Platform/Trash.h"
#include "Platform/UserScriptTask.h"
#include "Platform/UserDefaults.h"
#include "support/EndedProcess.h"
#include "support/FixtureTree.h"
#include "support/LongPathList.h"
#include "support/ScriptedFolderPrompt.h"
#include "support/TestFiles.h"

namespace fs = std::filesystem;
using namespace cleanerpage;
using kxptest::FixtureTree;
using kxptest::MainQueue;
using kxptest::TestEnvironment;

namespace {

// Reason text the model gives an item whose removal failed with EACCES. It is compared character
// for character, so any change to the model's wording breaks these checks.
constexpr const char* kDenied = "本次清理失败，被清理的文件拒绝访问";

// Sets or clears the sandbox container variable. The tests show its effect: with it set, items go
// one by one through the remover and scriptCalls stays empty; without it, the selection can go in
// one script call.
void sandboxed(bool on) {
    if (on)
        setenv("APP_SANDBOX_CONTAINER_ID", "com.orb.solvane.store", 1);
    else
        unsetenv("APP_SANDBOX_CONTAINER_ID");
}

// Reads the cleaned size the model stores under its cache size key in the standard user defaults.
// Tests compare it with the sum of the sizes of the items that ended removed.
std::int64_t storedSize() {
    return platform::UserDefaults::standard()->integerForKey(PLCleanerViewModel::kCleanerCacheSizeKey);
}

// A permission-denied error for the path. This is the kind of failure the model counts as refused
// and later offers to retry through the script.
platform::Error denied(const std::string& path) { return platform::Error::fromErrno(EACCES, path); }

}  // namespace

// Four items of sizes 100, 20, 3 and 4. ok succeeds, and gone fails with ENOENT, which counts as
// removed. refused (EACCES) and other (ENOTDIR) fail, so the outcome is "fail 2" and the stored
// size is 100 + 3 = 103.
TEST(PLCleanerViewModelRemoval, FileByFileMarksEachItemFromItsOwnOutcome) {
    sandboxed(true);
    Page page;
    auto ok = file("/j/ok", 100);
    auto refused = file("/j/refused", 20);
    auto gone = file("/j/gone", 3);
    auto other = file("/j/other", 4);
    page.remover->fail = {{"/j/refused", denied("/j/refused")},
                          {"/j/gone", platform::Error::fromErrno(ENOENT, "/j/gone")},
                          {"/j/other", platform::Error::fromErrno(ENOTDIR, "/j/other")}};
    // other is a loose item beside the category in the same group, so outcomes are checked for
    // sub-items and loose items alike.
    page.scan({{1, {category("App", {ok, refused, gone}), other}}});
    EXPECT_EQ(page.model->deleteSize(), 0u);  // nothing stored before the first clean

    page.clean();
    EXPECT_EQ(page.recorder.events.back(), "fail 2");
    // Exactly one outcome was heard, and it came on the main thread.
    EXPECT_EQ(page.recorder.onMain, std::vector<bool>{true});
    EXPECT_TRUE(ok->isRemoved());
    EXPECT_TRUE(gone->isRemoved());  // already gone counts as removed
    EXPECT_FALSE(refused->isRemoved());
    EXPECT_EQ(refused->removeFailReason(), kDenied);
    // A failure that is not a permission denial gets a generic reason built from the error domain
    // and its code; 20 is ENOTDIR's code here.
    EXPECT_EQ(other->removeFailReason(), "本次清理失败NSPOSIXErrorDomain20");
    EXPECT_EQ(page.model->removeError(*other)->code, ENOTDIR);
    EXPECT_FALSE(page.model->removeError(*ok));
    // Only the EACCES failure counts as refused. Neither ENOTDIR nor the ENOENT that counted as
    // removed does.
    EXPECT_EQ(page.model->refusedCount(), 1);
    // What was removed, also after failures.
    EXPECT_EQ(storedSize(), 103);
    EXPECT_EQ(page.model->deleteSize(), 103u);
    // In the sandbox, no path went through the removal script.
    EXPECT_TRUE(page.remover->scriptCalls.empty());
    sandboxed(false);
}

// Observers log the notification order. Each sub-item's isRemoved flag comes first (a true, b
// false after EACCES), then the category's, and the recorder's outcome last. Every item
// notification must arrive on the main thread.
TEST(PLCleanerViewModelRemoval, FlagsThenStatesThenTheOutcomeOnTheMainQueue) {
    sandboxed(true);
    Page page;
    auto a = file("/o/a", 1);
    auto b = file("/o/b", 1);
    auto cat = category("Cat", {a, b});
    page.remover->fail = {{"/o/b", denied("/o/b")}};
    page.scan({{1, {cat}}});

    std::vector<std::string> order;
    a->addObserver(PLBaseCategoryItem::ObservedProperty::isRemoved,
                   [&](const std::string&, bool value) { order.push_back(std::string("a ") + (value ? "1" : "0")); });
    b->addObserver(PLBaseCategoryItem::ObservedProperty::isRemoved,
                   [&](const std::string&, bool value) { order.push_back(std::string("b ") + (value ? "1" : "0")); });
    cat->addObserver(PLBaseCategoryItem::ObservedProperty::isRemoved,
                     [&](const std::string&, bool) { order.push_back("category"); });
    std::atomic<bool> allOnMain = true;
    for (const auto& item : {std::static_pointer_cast<PLBaseCategoryItem>(a), std::static_pointer_cast<PLBaseCategoryItem>(b)})
        item->addObserver(PLBaseCategoryItem::ObservedProperty::isRemoved,
                          [&](const std::string&, bool) { allOnMain = allOnMain && platform::dispatch::isMainThread(); });
    // After clean() the recorder already holds the outcome. Appending it last makes the expected
    // list show that it follows every item and category notification.
    page.clean();
    order.push_back(page.recorder.events.back());
    EXPECT_EQ(order, (std::vector<std::string>{"a 1", "b 0", "category", "fail 1"}));
    EXPECT_TRUE(allOnMain);
    sandboxed(false);
}

// The selected files of sizes 7 and 5 add up to 12. The unselected 8-byte file is neither removed
// nor counted, and on success the clean view is closed.
TEST(PLCleanerViewModelRemoval, SuccessDropsTheRemovedEntriesAndStoresTheSize) {
    Page page;
    page.scan({{1, {category("App", {file("/s/1", 7), file("/s/2", 8, false)})}}, {2, {file("/s/log", 5)}}});
    page.clean();
    EXPECT_EQ(page.recorder.events.back(), "success 12");
    EXPECT_EQ(storedSize(), 12);
    // The category keeps its unselected file; the loose log is gone.
    auto caches = page.model->groupWithType(1)->files();
    ASSERT_EQ(caches.size(), 1u);
    EXPECT_EQ(std::dynamic_pointer_cast<PLCategoryItem>(caches[0])->subItems().size(), 1u);
    EXPECT_TRUE(page.model->groupWithType(2)->files().empty());
    EXPECT_FALSE(page.model->isCleanOpen());
}

// Outside the sandbox, one item that needs rights sends every selected path, in scan order, in a
// single script call. The remover removes none of them itself, and 1 + 2 = 3 is stored.
TEST(PLCleanerViewModelRemoval, OneScriptCallForEverythingWhenAnItemNeedsRights) {
    Page page;
    page.remover->elevated = {"/w/root-owned"};
    page.scan({{1, {file("/w/mine", 1), file("/w/root-owned", 2)}}});
    page.clean();
    ASSERT_EQ(page.remover->scriptCalls.size(), 1u);
    EXPECT_EQ(page.remover->scriptCalls[0], (std::vector<std::string>{"/w/mine", "/w/root-owned"}));
    EXPECT_TRUE(page.remover->removed.empty());
    EXPECT_EQ(page.recorder.events.back(), "success 3");
    EXPECT_EQ(storedSize(), 3);
}

// In the sandbox the same two items go through the remover one by one, in scan order, the
// root-owned one included.
TEST(PLCleanerViewModelRemoval, SandboxRemovesFileByFileEvenWhenAnItemNeedsRights) {
    sandboxed(true);
    Page page;
    page.remover->elevated = {"/w/root-owned"};
    page.scan({{1, {file("/w/mine", 1), file("/w/root-owned", 2)}}});
    page.clean();
    EXPECT_TRUE(page.remover->scriptCalls.empty());
    EXPECT_EQ(page.remover->removed, (std::vector<std::string>{"/w/mine", "/w/root-owned"}));
    sandboxed(false);
}

TEST(PLCleanerViewModelRemoval, ScriptResultsMarkEachItem) {
    Page page;
    page.remover->elevated = {"/w/b"};
    // The stubbed script answers per item from another thread and fails only the second path with
    // EACCES. The overall "partly" error does not undo a's success, so only a's 10 is stored.
    page.remover->script = [](const std::vector<std::string>& paths, PLJunkRemover::ScriptCompletion done) {
        PLJunkRemover::Outcomes outcomes(paths.size());
        outcomes[1] = platform::Error::fromErrno(EACCES, paths[1]);
        std::thread([done, outcomes] { done(outcomes, platform::Error{"x", 1, "partly"}); }).detach();
        return true;
    };
    auto a = file("/w/a", 10);
    auto b = file("/w/b", 20);
    page.scan({{1, {a, b}}});
    page.clean();
    EXPECT_EQ(page.recorder.events.back(), "fail 1");
    EXPECT_TRUE(a->isRemoved());
    EXPECT_FALSE(b->isRemoved());
    EXPECT_EQ(b->removeFailReason(), kDenied);
    EXPECT_EQ(storedSize(), 10);
}

// A script that cannot be started, or whose elevation is refused, answers for no item: what is
// still there fails with its error, what is gone counts as removed.
TEST(PLCleanerViewModelRemoval, AScriptThatAnswersForNothingFailsWhatIsStillThere) {
    // starts chooses between a script that cannot launch (it returns false) and one that launches
    // but reports an elevation error with no per-item outcomes.
    struct Case {
        const char* name;
        bool starts;
    };
    for (const Case& c : {Case{"cannot start", false}, Case{"elevation refused", true}}) {
        SCOPED_TRACE(c.name);
        // Each case has its own folder named after it. Only present is created there; gone never
        // exists.
        FixtureTree tree(home() / c.name);
        tree.file("present", "x");
        Page page;
        const std::string present = tree.path("present").string();
        const std::string gone = tree.path("gone").string();
        page.remover->elevated = {present};
        const bool starts = c.starts;
        page.remover->script = [starts](const std::vector<std::string>&, PLJunkRemover::ScriptCompletion done) {
            if (!starts) return false;
            // Empty outcomes leave the model to judge each path by itself: present still exists
            // and fails with this error, while gone counts as removed.
            done({}, platform::Error{platform::kElevatorErrorDomain, 126, platform::kElevationUnavailable});
            return true;
        };
        auto presentItem = file(present, 5);
        auto goneItem = file(gone, 6);
        page.scan({{1, {presentItem, goneItem}}});
        page.clean();
        EXPECT_EQ(page.recorder.events.back(), "fail 1");
        EXPECT_FALSE(presentItem->isRemoved());
        EXPECT_TRUE(goneItem->isRemoved());
        auto error = page.model->removeError(*presentItem);
        ASSERT_TRUE(error);
        // The failure keeps the domain of the step that failed. It is the user script task's when
        // the script did not start, and the elevator's when it ran but elevation was refused.
        EXPECT_EQ(error->domain, c.starts ? platform::kElevatorErrorDomain : platform::kUserScriptTaskErrorDomain);
        // Only gone's 6 counts; present's 5 stays.
        EXPECT_EQ(storedSize(), 6);
    }
}

// In both routes, an entry inside the Trash's files folder goes through the remover's erase list.
// It never reaches per-item removal or any script call, even when a root-owned item sends the rest
// through the script.
TEST(PLCleanerViewModelRemoval, TrashEntriesAreErasedInBothMethods) {
    for (bool sandbox : {true, false}) {
        SCOPED_TRACE(sandbox ? "file manager" : "script");
        sandboxed(sandbox);
        const fs::path trash = platform::Trash::filesFolder();
        Page page;
        page.remover->elevated = {"/w/root-owned"};
        const std::string entry = (trash / "old.txt").string();
        page.scan({{16, {file(entry, 4)}}, {1, {file("/w/root-owned", 1)}}});
        page.clean();
        EXPECT_EQ(page.remover->erased, std::vector<std::string>{entry});
        EXPECT_EQ(std::count(page.remover->removed.begin(), page.remover->removed.end(), entry), 0);
        for (const auto& call : page.remover->scriptCalls) EXPECT_EQ(std::count(call.begin(), call.end(), entry), 0);
    }
    sandboxed(false);
}

// Erasing the Trash's entries also takes what a move whose process ended left there under a
// private name as a second link of an entry; a running process's stays, as does a file's only link.
TEST(PLCleanerViewModelRemoval, ErasingTrashEntriesTakesWhatAnEndedMoveLeft) {
    // Leftover names embed a process id, here either an ended process or this running one. The
    // test checks that only an ended move's leftovers are taken.
    sandboxed(true);
    const std::string ended = kxptest::endedProcessId();
    // Without an ended process id, the leftover names could not stand for a finished move.
    ASSERT_FALSE(ended.empty());
    const std::string running = std::to_string(::getpid());
    FixtureTree trash(platform::Trash::filesFolder());
    trash.file("kept.txt", "an entry")
        .file(".kxp-erasing-" + ended + "-1-0", "only link")
        .file(".kxp-erasing-" + running + "-0-0", "under way");
    // The ended move's -0-0 leftover is a second hard link to kept.txt, so it is removed. Its -1-0
    // file is its own only link, and it stays.
    fs::create_hard_link(trash.path("kept.txt"), trash.path(".kxp-erasing-" + ended + "-0-0"));
    Page page;
    page.scan({{16, {file(trash.path("old.txt").string(), 4)}}});
    page.clean();
    // old.txt was never created, yet the remover records erasing it, and the leftovers are judged
    // in the same clean.
    EXPECT_EQ(page.remover->erased, std::vector<std::string>{trash.path("old.txt").string()});
    EXPECT_FALSE(fs::exists(fs::symlink_status(trash.path(".kxp-erasing-" + ended + "-0-0"))));
    EXPECT_EQ(kxptest::readFile(trash.path(".kxp-erasing-" + ended + "-1-0")), "only link");
    EXPECT_EQ(kxptest::readFile(trash.path(".kxp-erasing-" + running + "-0-0")), "under way");
}

// As the unprivileged test user on the root-owned fixture, with the real file manager.
TEST(PLCleanerViewModelRemoval, RealRemovalGivesEachFailureItsReason) {
    auto fixture = TestEnvironment::rootOwnedFixture();
    // Real removal needs the root-owned fixture and an unprivileged user, so elsewhere the test is
    // skipped.
    if (!fixture) GTEST_SKIP() << "needs the root-owned fixture and an unprivileged user";
    sandboxed(true);
    FixtureTree tree(home() / "junk");
    tree.file("mine.cache", "12345").file("blocker", "x");
    Page page(false, std::make_shared<PLJunkRemover>());
    auto mine = file(tree.path("mine.cache").string(), 5);
    auto locked = file((*fixture / "locked/file").string(), 1);
    auto through = file((tree.path("blocker") / "inner").string(), 2);  // runs through a regular file
    auto gone = file(tree.path("never-there").string(), 3);
    // mine's 5 and the never-created path's 3 count, so 8 is stored. The root-owned file fails
    // with the access reason, and the path through a regular file fails with ENOTDIR's generic
    // reason, giving "fail 2".
    page.scan({{1, {mine, locked, through, gone}}});
    page.clean();
    EXPECT_EQ(page.recorder.events.back(), "fail 2");
    EXPECT_FALSE(fs::exists(tree.path("mine.cache")));
    EXPECT_TRUE(mine->isRemoved());
    EXPECT_TRUE(gone->isRemoved());
    EXPECT_EQ(locked->removeFailReason(), kDenied);
    EXPECT_EQ(through->removeFailReason(), "本次清理失败NSPOSIXErrorDomain20");
    EXPECT_TRUE(fs::exists(*fixture / "locked/file"));
    EXPECT_EQ(storedSize(), 8);
    sandboxed(false);
}

// The bundle's own script and helper, as the unprivileged user: elevation is unavailable, since
// the bundle is not root-owned, so the root-owned file stays and says why.
TEST(PLCleanerViewModelRemoval, RealScriptRemovesWhatTheUserMayAndKeepsTheRest) {
    auto fixture = TestEnvironment::rootOwnedFixture();
    if (!fixture) GTEST_SKIP() << "needs the root-owned fixture and an unprivileged user";
    FixtureTree tree(home() / "junk");
    tree.file("a.cache", "aaaa").dir("folder").file("folder/inner", "bb");
    Page page(false, std::make_shared<PLJunkRemover>());
    auto a = file(tree.path("a.cache").string(), 4);
    auto folder = file(tree.path("folder").string(), 2);
    auto locked = file((*fixture / "locked/file").string(), 1);
    // Outside the sandbox the real remover handles all three. a, and folder with its content, go;
    // locked stays with some reason, and 4 + 2 = 6 is stored.
    page.scan({{1, {a, folder, locked}}});
    page.clean();
    EXPECT_EQ(page.recorder.events.back(), "fail 1");
    EXPECT_FALSE(fs::exists(tree.path("a.cache")));
    EXPECT_FALSE(fs::exists(tree.path("folder")));
    EXPECT_TRUE(a->isRemoved());
    EXPECT_TRUE(folder->isRemoved());
    EXPECT_FALSE(locked->isRemoved());
    EXPECT_FALSE(locked->removeFailReason().empty());
    EXPECT_TRUE(fs::exists(*fixture / "locked/file"));
    EXPECT_EQ(storedSize(), 6);
}

TEST(PLCleanerViewModelRemoval, RetryOfRefusedItemsGoesThroughTheScriptOnce) {
    sandboxed(true);
    Page page;
    // Only the two EACCES failures count as refused, so /r/3 with EIO is left out of the retry
    // below.
    page.remover->fail = {{"/r/1", denied("/r/1")}, {"/r/2", denied("/r/2")}, {"/r/3", platform::Error::fromErrno(EIO, "")}};
    auto one = file("/r/1", 1);
    auto two = file("/r/2", 2);
    auto three = file("/r/3", 3);
    page.scan({{1, {one, two, three, file("/r/ok", 4)}}});
    page.clean();
    ASSERT_EQ(page.recorder.events.back(), "fail 3");
    EXPECT_EQ(page.model->refusedCount(), 2);

    // The retry's script reports success for every path it receives.
    page.remover->script = [](const std::vector<std::string>& paths, PLJunkRemover::ScriptCompletion done) {
        done(PLJunkRemover::Outcomes(paths.size()), std::nullopt);
        return true;
    };
    page.recorder.events.clear();
    page.model->retryRefusedWithScript();
    // The retry runs asynchronously, so the test waits on the main queue until an outcome arrives.
    ASSERT_TRUE(MainQueue::runUntil([&] { return page.recorder.heardOutcome(); }));
    ASSERT_EQ(page.remover->scriptCalls.size(), 1u);
    EXPECT_EQ(page.remover->scriptCalls[0], (std::vector<std::string>{"/r/1", "/r/2"}));
    // /r/3 still fails, so the retry's outcome is "fail 1". The stored size grows from /r/ok's 4
    // to 4 + 1 + 2 = 7.
    EXPECT_EQ(page.recorder.events, std::vector<std::string>{"fail 1"});
    EXPECT_TRUE(one->isRemoved());
    EXPECT_TRUE(two->isRemoved());
    EXPECT_EQ(storedSize(), 7);
    sandboxed(false);
}

// A retry stays in progress until its script answers. Further calls add no script call, whether
// made right away or after the first call is queued.
TEST(PLCleanerViewModelRemoval, ASecondRetryWhileOneRunsDoesNothing) {
    sandboxed(true);
    Page page;
    page.remover->fail = {{"/r/1", denied("/r/1")}};
    auto one = file("/r/1", 1);
    page.scan({{1, {one}}});
    page.clean();
    ASSERT_EQ(page.model->refusedCount(), 1);

    // The helper's run waits for its password prompt.
    auto pending = std::make_shared<std::vector<PLJunkRemover::ScriptCompletion>>();
    std::mutex pendingMutex;
    page.remover->script = [&](const std::vector<std::string>&, PLJunkRemover::ScriptCompletion done) {
        std::lock_guard lock(pendingMutex);
        pending->push_back(std::move(done));
        return true;
    };
    page.recorder.events.clear();
    EXPECT_FALSE(page.model->isRetrying());
    page.model->retryRefusedWithScript();
    EXPECT_TRUE(page.model->isRetrying());
    page.model->retryRefusedWithScript();
    ASSERT_TRUE(MainQueue::runUntil([&] {
        std::lock_guard lock(pendingMutex);
        return !pending->empty();
    }));
    // Drains the main queue so any work queued by the ignored retries has run before the calls are
    // counted.
    MainQueue::drain();
    page.model->retryRefusedWithScript();
    {
        std::lock_guard lock(page.remover->mutex);
        EXPECT_EQ(page.remover->scriptCalls.size(), 1u);
    }
    PLJunkRemover::ScriptCompletion done;
    {
        std::lock_guard lock(pendingMutex);
        done = pending->front();
    }
    // Answering EACCES again ends the retry with "fail 1" and clears isRetrying.
    done(PLJunkRemover::Outcomes{denied("/r/1")}, std::nullopt);
    ASSERT_TRUE(MainQueue::runUntil([&] { return page.recorder.heardOutcome(); }));
    EXPECT_EQ(page.recorder.events, std::vector<std::string>{"fail 1"});
    EXPECT_FALSE(page.model->isRetrying());
    // Once told, the next retry may run.
    page.remover->script = nullptr;
    page.recorder.events.clear();
    page.model->retryRefusedWithScript();
    ASSERT_TRUE(MainQueue::runUntil([&] { return page.recorder.heardOutcome(); }));
    EXPECT_EQ(page.remover->scriptCalls.size(), 2u);
    EXPECT_TRUE(one->isRemoved());
    sandboxed(false);
}

// In both routes, a path the remover reports as another user's is kept with its own reason, even
// though it is also marked as needing rights. It is not a permission denial, so it is not refused,
// never goes to the script, and is not removed one by one.
TEST(PLCleanerViewModelRemoval, AnotherUsersFileNeverGoesToTheScript) {
    for (bool sandbox : {false, true}) {
        SCOPED_TRACE(sandbox ? "App Store" : "website");
        sandboxed(sandbox);
        Page page;
        page.remover->elevated = {"/o/root-owned", "/o/theirs.iso"};
        page.remover->others = {"/o/theirs.iso"};
        auto theirs = file("/o/theirs.iso", 5);
        page.scan({{1, {file("/o/mine.iso", 1), file("/o/root-owned", 2), theirs}}});
        page.clean();
        EXPECT_EQ(page.recorder.events.back(), "fail 1") << "the other user's file stays";
        EXPECT_FALSE(theirs->isRemoved());
        EXPECT_EQ(theirs->removeFailReason(), "本次清理失败，被清理的文件属于其他用户");
        EXPECT_FALSE(page.model->removeError(*theirs)->isPermissionDenied());
        for (const auto& call : page.remover->scriptCalls) {
            EXPECT_EQ(std::count(call.begin(), call.end(), "/o/theirs.iso"), 0);
        }
        {
            // The remover's removed list is read under its mutex, as the remover may still be
            // writing to it.
            std::lock_guard lock(page.remover->mutex);
            EXPECT_EQ(std::count(page.remover->removed.begin(), page.remover->removed.end(), "/o/theirs.iso"), 0);
        }
        // Nothing is left for administrator rights to retry.
        EXPECT_EQ(page.model->refusedCount(), 0);
        // With nothing refused, a retry makes no new script call.
        const auto calls = page.remover->scriptCalls.size();
        page.model->retryRefusedWithScript();
        MainQueue::drain();
        EXPECT_EQ(page.remover->scriptCalls.size(), calls);
    }
    sandboxed(false);
}

TEST(PLJunkRemoverAsRoot, AFileOfAnotherUserIsTheirsRootsAndOwnAreNot) {
    // Running as root, the test hands a file and a folder to uid and gid 65534 with lchown. A file
    // root owns and a missing path do not count as another user's.
    if (!TestEnvironment::runningAsRoot()) GTEST_SKIP() << "needs root to give files to another user";
    FixtureTree tree(home() / "owners");
    tree.file("theirs", "t").file("root", "r").dir("their-folder");
    ASSERT_EQ(::lchown(tree.path("theirs").c_str(), 65534, 65534), 0);
    ASSERT_EQ(::lchown(tree.path("their-folder").c_str(), 65534, 65534), 0);
    PLJunkRemover remover;
    EXPECT_TRUE(remover.ownedByAnotherUser(tree.path("theirs").string()));
    EXPECT_TRUE(remover.ownedByAnotherUser(tree.path("their-folder").string()));
    EXPECT_FALSE(remover.ownedByAnotherUser(tree.path("root").string()));
    EXPECT_FALSE(remover.ownedByAnotherUser(tree.path("missing").string()));
}

TEST(PLJunkRemover, TheUsersOwnFileIsNotAnotherUsers) {
    FixtureTree tree(home() / "owners");
    tree.file("mine", "m");
    // As the test user, a file the user created is not another user's.
    EXPECT_FALSE(PLJunkRemover().ownedByAnotherUser(tree.path("mine").string()));
}

// A list of several megabytes (twice what an argument vector may hold) and one root-owned file,
// through the bundle's own script as the unprivileged user (elevation is unavailable: the bundle is
// not root-owned): all but that one go, and only it is listed.
TEST(PLCleanerViewModelRemoval, ALargeCleanKeepsOnlyTheRootOwnedItem) {
    auto fixture = TestEnvironment::rootOwnedFixture();
    if (!fixture) GTEST_SKIP() << "needs the root-owned fixture and an unprivileged user";
    const fs::path root = home() / "big";
    // 4 << 20 is 4 MiB, the amount of path text the list is built to reach. Each file counts 1, so
    // the stored size equals the number of files removed.
    const kxptest::LongPathList many(root, std::size_t{4} << 20);
    const std::size_t kFiles = many.files.size();
    PLCategoryItem::SubItemList files;
    files.reserve(kFiles + 1);
    for (const auto& path : many.files) files.push_back(file(path.string(), 1));
    auto locked = file((*fixture / "locked/file").string(), 1);
    // The locked file sits in the middle, so removal must go on past it, and it is the only
    // failure.
    files.insert(files.begin() + kFiles / 2, locked);
    Page page(false, std::make_shared<PLJunkRemover>());
    page.scan({{1, {category("Big", files)}}});
    // The clean is given 100 seconds because the list is large.
    page.clean(std::chrono::seconds(100));
    EXPECT_EQ(page.recorder.events.back(), "fail 1");
    EXPECT_EQ(storedSize(), kFiles);
    std::size_t left = 0;
    // Counts only regular files left under root, so empty folders may remain.
    for (const auto& entry : fs::recursive_directory_iterator(root)) left += entry.is_regular_file();
    EXPECT_EQ(left, 0u);
    ASSERT_TRUE(page.model->removeError(*locked));
    EXPECT_FALSE(locked->removeFailReason().empty());
    // Closing the failure drops what went: the category keeps only the locked file.
    page.model->removeCache();
    auto kept = std::dynamic_pointer_cast<PLCategoryItem>(page.model->groupWithType(1)->files()[0])->subItems();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0], locked);
}

namespace {

// An item as the scanners list it: its identity is taken when its path is assigned.
std::shared_ptr<PLCategorySubItem> listed(const fs::path& path, std::uint64_t size) {
    auto item = std::make_shared<PLCategorySubItem>();
    item->setPath(path.string(), size);
    item->setName(path.filename().string());
    // Selected, so clean() picks it up.
    item->setSelected(true);
    return item;
}

// The real removal, always through the removal script and its helper.
class ScriptOnlyRemover : public PLJunkRemover {
public:
    // Every item reports needing rights, so outside the sandbox the whole selection goes through
    // the removal script.
    bool needsElevation(const PLCategorySubItem&) override { return true; }
};

}  // namespace

// A file downloaded again under the listed name after the scan is not the one the dialog showed;
// a cache folder that gained files is still junk by where it lies.
TEST(PLCleanerViewModelRemoval, OnlyWhatTheScanListedGoes) {
    // The file-manager case runs sandboxed with PLJunkRemover, and the script case runs
    // unsandboxed with ScriptOnlyRemover, so both routes must apply the same check.
    for (const bool viaScript : {false, true}) {
        SCOPED_TRACE(viaScript ? "through the removal script" : "through the file manager");
        sandboxed(!viaScript);
        FixtureTree tree(home() / (viaScript ? "junk-script" : "junk"));
        tree.file("debian.iso", "listed").file("cache/a", "x").file("cache-link/a", "x").file("other/mine", "mine");
        Page page(false, viaScript ? std::make_shared<ScriptOnlyRemover>() : std::make_shared<PLJunkRemover>());
        auto iso = listed(tree.path("debian.iso"), 6);
        auto cache = listed(tree.path("cache"), 1);
        auto linked = listed(tree.path("cache-link"), 1);
        page.scan({{4, {iso}}, {1, {cache, linked}}});
        // After the scan, the iso is replaced by new content, the cache folder gains a file, and
        // cache-link, a folder when scanned, becomes a link to other.
        fs::remove(tree.path("debian.iso"));
        tree.file("debian.iso", "the newer download").file("cache/grown", "new");
        fs::remove_all(tree.path("cache-link"));
        tree.symlink("cache-link", tree.path("other").string());

        page.clean();
        // The replaced iso and the swapped link fail; the grown cache folder goes, giving "fail
        // 2".
        EXPECT_EQ(page.recorder.events.back(), "fail 2");
        EXPECT_EQ(kxptest::readFile(tree.path("debian.iso")), "the newer download");
        EXPECT_FALSE(iso->isRemoved());
        EXPECT_EQ(iso->removeFailReason(), "本次清理失败：changed since the scan");
        EXPECT_FALSE(fs::exists(tree.path("cache")));
        EXPECT_TRUE(cache->isRemoved());
        EXPECT_TRUE(fs::is_symlink(tree.path("cache-link")));
        EXPECT_EQ(linked->removeFailReason(), "本次清理失败：changed since the scan");
        // The link's target keeps its contents.
        EXPECT_EQ(kxptest::readFile(tree.path("other/mine")), "mine");
        sandboxed(false);
    }
}

// A program may still write its log or cache file between the scan and the clean: caches and logs
// are junk by where they lie, so such a file goes while it is the very file the scan listed. A file
// put in its place (another inode) stays, and so does a grown file of any other group.
TEST(PLCleanerViewModelRemoval, AGrownCacheOrLogFileGoesAReplacedOneStays) {
    for (const bool viaScript : {false, true}) {
        SCOPED_TRACE(viaScript ? "through the removal script" : "through the file manager");
        sandboxed(!viaScript);
        FixtureTree tree(home() / (viaScript ? "junk-script" : "junk"));
        tree.file("state/app/run.log", "line 1\n")
            .file("cache/app/blob", "b")
            .file("state/app/old.log", "old\n")
            .file("Downloads/disc.iso", "iso");
        Page page(false, viaScript ? std::make_shared<ScriptOnlyRemover>() : std::make_shared<PLJunkRemover>());
        auto log = listed(tree.path("state/app/run.log"), 7);
        auto blob = listed(tree.path("cache/app/blob"), 1);
        auto replaced = listed(tree.path("state/app/old.log"), 4);
        auto image = listed(tree.path("Downloads/disc.iso"), 3);
        page.scan({{2, {log, replaced}}, {1, {blob}}, {4, {image}}});
        // Each of the three listed files grows after the scan while keeping its inode.
        for (const char* grown : {"state/app/run.log", "cache/app/blob", "Downloads/disc.iso"}) {
            std::ofstream(tree.path(grown), std::ios::app) << "written after the scan\n";
        }
        // Made before the old one goes, so it cannot get the old inode back.
        tree.file("state/app/old.log.new", "another file\n");
        // The rename puts a different inode under the listed old.log name.
        fs::rename(tree.path("state/app/old.log.new"), tree.path("state/app/old.log"));

        page.clean();
        // The replaced log and the grown iso in group 4 fail, while the grown log and blob go,
        // giving "fail 2".
        EXPECT_EQ(page.recorder.events.back(), "fail 2");
        EXPECT_FALSE(fs::exists(tree.path("state/app/run.log")));
        EXPECT_TRUE(log->isRemoved());
        EXPECT_FALSE(fs::exists(tree.path("cache/app/blob")));
        EXPECT_TRUE(blob->isRemoved());
        EXPECT_EQ(kxptest::readFile(tree.path("state/app/old.log")), "another file\n");
        EXPECT_EQ(replaced->removeFailReason(), "本次清理失败：changed since the scan");
        EXPECT_TRUE(fs::exists(tree.path("Downloads/disc.iso")));
        EXPECT_EQ(image->removeFailReason(), "本次清理失败：changed since the scan");
        sandboxed(false);
    }
}

// Many users keep ~/.cache or ~/.local/state in a folder elsewhere behind a link (a second disk, a
// tmpfs): the scan lists what lies there, and the clean removes it, through the file manager and
// through the removal script alike. The folders behind the links stay, and so do the links.
TEST(PLCleanerViewModelRemoval, CachesAndLogsBehindALinkedUserFolderGo) {
    for (const bool viaScript : {false, true}) {
        SCOPED_TRACE(viaScript ? "through the removal script" : "through the file manager");
        sandboxed(!viaScript);
        // Each route gets its own folder elsewhere, so the second pass does not reuse the first's.
        const fs::path elsewhere = TestEnvironment::current().root() / (viaScript ? "elsewhere-script" : "elsewhere");
        for (const auto& [folder, target] : {std::pair{".cache", "cache"}, std::pair{".local/state", "state"}}) {
            const fs::path place = home() / folder;
            fs::create_directories(place);
            fs::create_directories(elsewhere);
            // On the second pass, home's folder is already the first pass's link and is removed.
            // On the first pass, the real folder is moved aside with its contents.
            if (fs::is_symlink(place))
                fs::remove(place);
            else
                fs::rename(place, elsewhere / target);  // a log this process keeps open goes along
            // Needed after a link was removed, because this pass's folder does not exist yet.
            fs::create_directories(elsewhere / target);
            fs::create_directory_symlink(elsewhere / target, place);
        }
        FixtureTree tree(home());
        tree.file(".cache/org.example.app/blob-1", std::string(4000, 'c'))
            .file(".local/state/example-app/run.log", "a line\n")
            .file(".local/state/example-app/logs/run.log.1", "an older line\n");
        // The sandboxed edition asks for the home folder first.
        const auto prompt = kxptest::ScriptedFolderPrompt::install();
        prompt->willAnswer(home());
        Page page(false, viaScript ? std::make_shared<ScriptOnlyRemover>() : std::make_shared<PLJunkRemover>(), true);
        // A real scan this time: startTask runs it, the "finished" event marks its end, and the
        // status is then set to scanned.
        page.model->startTask();
        ASSERT_TRUE(MainQueue::runUntil([&] {
            return !page.recorder.events.empty() && page.recorder.events.back() == "finished";
        }));
        page.model->setStatus(PLCleanerStatus::scanned);
        // Each file is offered, itself or with a folder that holds it, by whichever name.
        const auto offered = page.model->selectedFiles();
        for (const char* path : {".cache/org.example.app/blob-1", ".local/state/example-app/run.log",
                                 ".local/state/example-app/logs/run.log.1"}) {
            const std::string file = fs::canonical(home() / path).string();
            EXPECT_TRUE(std::any_of(offered.begin(), offered.end(), [&](const auto& item) {
                // An offered path matches when it is the file itself or a folder above it,
                // compared after resolving links, since the scan may list a path through the link
                // or through its target.
                const std::string listed = fs::weakly_canonical(item->path()).string();
                return file == listed || file.rfind(listed + "/", 0) == 0;
            })) << path;
        }

        page.clean();
        ASSERT_FALSE(page.recorder.events.empty());
        // Any success counts; only the prefix is checked.
        EXPECT_EQ(page.recorder.events.back().rfind("success", 0), 0u) << page.recorder.events.back();
        for (const auto& item : page.model->selectedFiles())
            EXPECT_EQ(item->removeFailReason(), "") << item->path();
        EXPECT_FALSE(fs::exists(elsewhere / "cache/org.example.app"));
        EXPECT_FALSE(fs::exists(elsewhere / "state/example-app/run.log"));
        EXPECT_FALSE(fs::exists(elsewhere / "state/example-app/logs/run.log.1"));
        // The links in home and the folders behind them both survive the clean.
        EXPECT_TRUE(fs::is_symlink(home() / ".cache"));
        EXPECT_TRUE(fs::is_symlink(home() / ".local/state"));
        EXPECT_TRUE(fs::is_directory(elsewhere / "cache"));
        EXPECT_TRUE(fs::is_directory(elsewhere / "state"));
        sandboxed(false);
    }
}
