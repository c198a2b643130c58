/*
 * Runs PLCleanupTask end to end against fixture home folders under the macos and linux layouts,
 * pumping the test main queue until each scan reports its finish. A Scan pairs a task with a
 * Recorder listener and points it at the home folder. keys and paths reduce the per-group results
 * to sets of group keys and bare file names for comparison. The tests cover result keys,
 * replacement of results between scans, unreadable places per group, cancelling and quitting while
 * work is held on a queue, search scopes, auth paths, and the App Store edition's folder prompt.
 * Each test sets the layout and the edition flag before it builds a Scan.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "KXPelorin/CoreServices/Cleaner/CleanerFixture.h"
#include "KXPelorin/CoreServices/Cleaner/PLCategoryItem.h"
#include "KXPelorin/CoreServices/Cleaner/PLCleanupTask.h"
#include "KXPelorin/CoreServices/Permission/PLFilePermission.h"
#include "KXPelorin/CoreServices/Tasks/PLRunningScans.h"
#include "PLLib/Utility/PLFilePaths.h"
#include "PLLib/Utility/PLMacroDefines.h"
#include "Platform/Dispatch.h"
#include "Platform/FolderPrompt.h"
#include "Platform/Layout.h"
#include "Platform/MetadataQuery.h"
#include "Platform/NotificationCenter.h"
#include "support/FixtureTree.h"
#include "support/MainQueue.h"
#include "support/ScriptedFolderPrompt.h"
#include "support/TestEnvironment.h"

namespace fs = std::filesystem;
using cleanertest::home;
using cleanertest::useLayout;
using kxptest::FixtureTree;
using kxptest::MainQueue;

namespace {

// The sandbox container id, given both to the environment variable and to platform::Layout in the
// App Store fixture so the two sources agree.
constexpr const char* kContainerId = "com.orb.solvane.web";

// Records the task's events, the thread of each and the results seen when the scan finished.
class Recorder : public PLTaskListener {
public:
    void taskReady(PLTaskAction&) override { events.push_back("ready"); }
    void taskStart(PLTaskAction&) override { events.push_back("start"); }
    // Copies the results at the moment of finishing, so a test can compare them with what
    // results() returns later. The reference dynamic_cast throws std::bad_cast if this listener is
    // ever attached to a task that is not a PLCleanupTask.
    void taskFinished(PLTaskAction& task, const std::shared_ptr<PLTaskException>& exception) override {
        events.push_back("finished");
        finishedOnMain = platform::dispatch::isMainThread();
        finishedWithException = exception != nullptr;
        resultsAtFinish = dynamic_cast<PLCleanupTask&>(task).results();
        ++finishedCount;
    }

    std::vector<std::string> events;
    bool finishedOnMain = false;
    bool finishedWithException = false;
    // Tests compare this with a saved value, so a missing or repeated finish callback shows up.
    int finishedCount = 0;
    PLCleanupTask::Results resultsAtFinish;
};

// Keeps each taskAuthed outcome in arrival order, so tests can check both which outcomes reached
// the delegate and how many.
class AuthRecorder : public AuthTaskStatus {
public:
    void taskAuthed(bool authed) override { heard.push_back(authed); }
    std::vector<bool> heard;
};

// The listener is registered in the constructor, before any startTask call, so the first scan's
// events are recorded from the start; the task scans the fixture home as a home-kind location.
struct Scan {
    std::shared_ptr<PLCleanupTask> task = std::make_shared<PLCleanupTask>();
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();

    Scan() {
        task->addListener(recorder);
        task->setPath(home().string());
        task->setScannType(PLFilePathType::home);
    }

    // Compares against the count taken before the start, so the same Scan can be run again.
    // Returns false when MainQueue::runUntil gives up before a new finish arrives.
    bool run() {
        const int before = recorder->finishedCount;
        task->startTask();
        return MainQueue::runUntil([&] { return recorder->finishedCount > before; });
    }
};

// Collects only the keys of a result or unreadable-places map, so a key can be checked as present
// even when its list is empty.
template <class Map>
std::set<std::uint64_t> keys(const Map& byKey) {
    std::set<std::uint64_t> found;
    for (const auto& [key, value] : byKey) found.insert(key);
    return found;
}

// Reduces a group's items to file names. A category contributes its sub-items' names instead of
// its own, so tests need not know how a scanner grouped its finds. For example, a category holding
// /x/a.log and /y/b.log yields {"a.log", "b.log"}.
std::set<std::string> paths(const PLJunkItemList& items) {
    std::set<std::string> found;
    for (const auto& item : items) {
        if (auto category = std::dynamic_pointer_cast<PLCategoryItem>(item)) {
            for (const auto& sub : category->subItems()) found.insert(fs::path(sub->path()).filename().string());
        } else {
            found.insert(fs::path(item->path()).filename().string());
        }
    }
    return found;
}

// The raw values of PLJunkGroupType cache, logs, dmg, browser, trash and xcode. Mail (64) is
// absent, so every scan must produce exactly these six keys.
const std::set<std::uint64_t> kAllKeys{1, 2, 4, 8, 16, 32};

}  // namespace

// Parameterised by layout name, so the same website scan is checked under both folder layouts.
class PLCleanupTaskLayouts : public testing::TestWithParam<const char*> {};

TEST_P(PLCleanupTaskLayouts, WebsiteScanFindsEachKindUnderItsKey) {
    useLayout(GetParam());
    // The edition flag is set through a static setter and the App Store fixture changes it, so
    // each test sets it explicitly.
    PLMacroDefines::setIsAppStoreVersion(false);
    const fs::path trash = PLFilePaths::shared().systemTrash();
    ASSERT_FALSE(trash.empty());
    // The spaces, percent sign, '#' and non-ASCII text in these names check that paths come back
    // exactly as they were written.
    FixtureTree(trash).file("old report 50%.txt", "xyz");
    FixtureTree(home()).file("Downloads/安装 #1.dmg", std::string(64, 'd'));
    const fs::path logs = PLFilePaths::shared().userLogs();
    ASSERT_FALSE(logs.empty());
    // The linux layout offers the log files inside each program's state folder.
    const bool linux = std::string(GetParam()) == "linux";
    FixtureTree(logs).file(linux ? "some app/app 1.log" : "app 1.log", std::string(32, 'l'));

    Scan scan;
    ASSERT_TRUE(scan.run());

    // One scan emits ready, start and finished once each, in that order. The finish arrives on the
    // main thread and carries no exception.
    EXPECT_EQ(scan.recorder->events, (std::vector<std::string>{"ready", "start", "finished"}));
    EXPECT_TRUE(scan.recorder->finishedOnMain);
    EXPECT_FALSE(scan.recorder->finishedWithException);
    EXPECT_EQ(scan.task->state(), PLTaskStatus::finished);

    const auto& results = scan.recorder->resultsAtFinish;
    EXPECT_EQ(keys(results), kAllKeys);
    // Key 16 is trash and key 4 is disk images. The 64-byte .dmg is found under Downloads.
    EXPECT_EQ(paths(results.at(16)), std::set<std::string>{"old report 50%.txt"});
    EXPECT_EQ(paths(results.at(4)), std::set<std::string>{"安装 #1.dmg"});
    // Kept whether or not its size had loaded when the scan ended.
    EXPECT_TRUE(paths(results.at(2)).count("app 1.log"));
    EXPECT_TRUE(paths(results.at(32)).empty());  // no developer data in the fixture home
}

INSTANTIATE_TEST_SUITE_P(BothLayouts, PLCleanupTaskLayouts, testing::Values("macos", "linux"));

TEST(PLCleanupTask, ScannersThatFindNothingStillProduceTheirKeys) {
    useLayout("linux");
    PLMacroDefines::setIsAppStoreVersion(false);
    Scan scan;
    ASSERT_TRUE(scan.run());
    // The home holds only what the layout creates, yet every scanner still reports its key, with
    // an empty list rather than no entry; results.at would throw std::out_of_range for a missing
    // key.
    const auto results = scan.task->results();
    EXPECT_EQ(keys(results), kAllKeys);
    EXPECT_TRUE(results.at(16).empty());
    EXPECT_TRUE(results.at(4).empty());
}

TEST(PLCleanupTask, SecondScanReplacesEveryKeyAtItsEnd) {
    useLayout("macos");
    PLMacroDefines::setIsAppStoreVersion(false);
    const fs::path trash = PLFilePaths::shared().systemTrash();
    FixtureTree(trash).file("first", "1");

    Scan scan;
    ASSERT_TRUE(scan.run());
    EXPECT_EQ(paths(scan.task->results().at(16)), std::set<std::string>{"first"});

    // The trash file is swapped before the second start, so a changed list shows that the second
    // scan replaced the first scan's results.
    fs::remove(trash / "first");
    FixtureTree(trash).file("second", "2");
    scan.task->startTask();
    // Until the new scan ends, the interface still reads the first scan's lists.
    EXPECT_EQ(paths(scan.task->results().at(16)), std::set<std::string>{"first"});
    // Waiting for a count of exactly two ties this check to the second scan's finish.
    ASSERT_TRUE(MainQueue::runUntil([&] { return scan.recorder->finishedCount == 2; }));
    EXPECT_EQ(paths(scan.task->results().at(16)), std::set<std::string>{"second"});
    EXPECT_EQ(keys(scan.task->results()), kAllKeys);
}

// The places each group reports, as paths relative to the home; groups with none are left out.
std::map<std::uint64_t, std::set<std::string>> unreadableByGroup(const PLCleanupTask& task) {
    std::map<std::uint64_t, std::set<std::string>> found;
    for (const auto& [key, places] : task.unreadablePlaces()) {
        for (const auto& place : places) {
            // Any entry that is not a permission error fails the test and prints its path and
            // description.
            EXPECT_TRUE(place.error.isPermissionDenied()) << place.path << ": " << place.error.description();
            // Making paths relative to home lets expectations read as in the cases table; for
            // example, <home>/.cache/mozilla/firefox becomes .cache/mozilla/firefox.
            found[key].insert(place.path.lexically_relative(home()).string());
        }
    }
    return found;
}

TEST(PLCleanupTask, PlacesThatCannotBeReadAreReportedPerGroup) {
    if (kxptest::TestEnvironment::runningAsRoot()) GTEST_SKIP() << "root reads any folder";
    useLayout("linux");
    PLMacroDefines::setIsAppStoreVersion(false);
    const auto none = fs::perms::none;
    struct Case {
        const char* locked;  // relative to the home, made unreadable
        std::map<std::uint64_t, std::set<std::string>> expected;
    };
    const Case cases[] = {
        // A Trash left to another owner: its files/ folder cannot even be looked at.
        {".local/share/Trash", {{16, {".local/share/Trash/files"}}}},
        // The caches folder hides the browsers' cache folders too.
        {".cache", {{1, {".cache"}}, {8, {".cache/google-chrome", ".cache/mozilla/firefox"}}}},
        {".cache/mozilla/firefox", {{8, {".cache/mozilla/firefox"}}}},
        {".local/state/some app", {{2, {".local/state/some app"}}}},
        {"Downloads/old", {{4, {"Downloads/old"}}}},
    };
    // Each case rebuilds the same tree and locks only one folder, so each expected map shows which
    // groups that single folder affects.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locked);
        FixtureTree tree(home());
        tree.file(".local/share/Trash/files/gone.txt", "x")
            .file(".cache/some.app/blob", "x")
            .file(".cache/mozilla/firefox/profile/cache2", "x")
            .file(".local/state/some app/app.log", "x")
            .file("Downloads/old/image.iso", "x");
        // perms::none removes read and search rights, so the folder can be neither listed nor
        // entered.
        fs::permissions(home() / c.locked, none);

        Scan scan;
        ASSERT_TRUE(scan.run());
        // Every group key appears in unreadablePlaces, even those with empty lists.
        EXPECT_EQ(keys(scan.task->unreadablePlaces()), kAllKeys);
        EXPECT_EQ(unreadableByGroup(*scan.task), c.expected);
        // The per-type overload must agree with the map entry under trash's raw value 16.
        EXPECT_EQ(scan.task->unreadablePlaces(PLJunkGroupType::trash), scan.task->unreadablePlaces()[16]);

        // Rights are restored first, because remove_all must list the locked folder to delete it;
        // the home is then recreated empty for the next case.
        fs::permissions(home() / c.locked, fs::perms::owner_all);
        fs::remove_all(home());
        fs::create_directories(home());
    }
}

TEST(PLCleanupTask, MissingPlacesAreNotUnreadable) {
    useLayout("linux");
    PLMacroDefines::setIsAppStoreVersion(false);
    // With .cache and .local gone, the scanners meet missing paths, and these must give empty
    // lists rather than permission entries.
    fs::remove_all(home() / ".cache");
    fs::remove_all(home() / ".local");
    Scan scan;
    ASSERT_TRUE(scan.run());
    for (const auto& [key, places] : scan.task->unreadablePlaces()) EXPECT_TRUE(places.empty()) << key;
}

TEST(PLCleanupTask, CancellingStopsTheDiskImageSearch) {
    useLayout("linux");
    PLMacroDefines::setIsAppStoreVersion(false);
    FixtureTree(home()).file("Downloads/a.dmg", "x");
    Scan scan;
    // The search cannot end by itself: its notices are posted one after another, so holding the
    // first (the gathering started) keeps back the one that it finished until the test lets go.
    auto queue = scan.task->dmgCache().queryQueue();
    auto& query = scan.task->dmgCache().query();
    cleanertest::HeldGathering holding(query);

    scan.task->startTask();
    // Waits until the query has started, so the cancel hits a running search and not one that is
    // still queued.
    ASSERT_TRUE(MainQueue::runUntil([&] { return query.isStarted(); }));
    scan.task->cancleTask();
    // No queue is pumped between the cancel and these checks, so cancleTask must stop the query on
    // this thread straight away.
    EXPECT_TRUE(query.isStopped());
    EXPECT_FALSE(query.isStarted());

    holding.release();
    // Releasing the held notice lets the queued notices drain; a count of zero shows that none was
    // left behind.
    EXPECT_TRUE(MainQueue::runUntil([&] { return queue->operationCount() == 0; }));
}

// The cancelled scan's operations never ran; it reports nothing, and the next scan finishes on its own.
TEST(PLCleanupTask, ACancelledScanStartedAgainFinishes) {
    useLayout("linux");
    PLMacroDefines::setIsAppStoreVersion(false);
    FixtureTree(home()).file("Downloads/a.dmg", "x");
    Scan scan;
    // One slot, held: the six starts of the first scan wait behind it and are cancelled unrun.
    auto& queue = scan.task->queue();
    queue.setMaxConcurrentOperationCount(1);
    std::promise<void> release;
    // The operation blocks the only slot until release is set. A shared_future keeps the lambda
    // copyable.
    queue.addOperation([future = release.get_future().share()] { future.wait(); });
    scan.task->startTask();
    scan.task->cancleTask();
    release.set_value();

    // Six slots are given back before the second scan, so its operations are not held behind one
    // another.
    queue.setMaxConcurrentOperationCount(6);
    ASSERT_TRUE(scan.run());
    EXPECT_EQ(keys(scan.recorder->resultsAtFinish), kAllKeys);
    EXPECT_EQ(paths(scan.recorder->resultsAtFinish.at(4)), std::set<std::string>{"a.dmg"});
    MainQueue::drain();
    // After draining, a single finish shows that the cancelled scan never reported.
    EXPECT_EQ(scan.recorder->finishedCount, 1);
}

// Quitting cancels the scan under way and keeps another from starting.
TEST(PLCleanupTask, QuittingCancelsTheScanAndNoneStartsAfterwards) {
    useLayout("linux");
    PLMacroDefines::setIsAppStoreVersion(false);
    FixtureTree(home()).file("Downloads/a.dmg", "x");
    Scan scan;
    // Holds the search's start, as a long walk would, until the quit.
    auto queue = scan.task->dmgCache().queryQueue();
    // One slot, filled by a blocking operation, keeps the search's start waiting.
    queue->setMaxConcurrentOperationCount(1);
    std::promise<void> release;
    queue->addOperation([future = release.get_future().share()] { future.wait(); });
    scan.task->startTask();
    // The task already counts as running while its search is held.
    ASSERT_EQ(scan.task->state(), PLTaskStatus::running);

    // cancelAll runs while the start is still held. The release comes afterwards, so the held
    // start only runs after the cancel.
    PLRunningScans::cancelAll();
    release.set_value();
    EXPECT_TRUE(MainQueue::runUntil([&] { return queue->operationCount() == 0; }));
    EXPECT_FALSE(scan.task->dmgCache().query().isStarted());
    MainQueue::drain();
    // A scan cut off by cancelAll reports no finish at all.
    EXPECT_EQ(scan.recorder->finishedCount, 0);

    // A start after cancelAll must not leave the task running, and a new MetadataQuery refuses to
    // start.
    scan.task->startTask();
    MainQueue::drain();
    EXPECT_NE(scan.task->state(), PLTaskStatus::running);
    EXPECT_FALSE(platform::MetadataQuery().startQuery());
}

TEST(PLCleanupTask, CancellingBeforeTheSearchStartsKeepsItFromStarting) {
    useLayout("linux");
    PLMacroDefines::setIsAppStoreVersion(false);
    FixtureTree(home()).file("Downloads/a.dmg", "x");
    // Before the scanner, which waits for its queue when it goes.
    std::atomic<int> calls{0};
    std::atomic<std::size_t> delivered{99};
    std::promise<void> release;
    PLScanDMG scanner;
    auto queue = scanner.queryQueue();
    // One slot, taken: the scan is queued but cannot begin before the stop.
    queue->setMaxConcurrentOperationCount(1);
    queue->addOperation([future = release.get_future().share()] { future.wait(); });
    // Queued behind the held slot, so this start has not begun when stop is called.
    scanner.startWithComplete(home().string(), {platform::MetadataSearchScope::userHome()},
                              [&](PLJunkItemList items, PLUnreadablePlaces) {
                                  delivered = items.size();
                                  ++calls;
                              });
    // The completion must still run once after stop, with an empty list.
    scanner.stop();
    release.set_value();
    // Had the search started, it could never end: its finish notification needs the one slot.
    ASSERT_TRUE(MainQueue::runUntil([&] { return calls.load() == 1; }));
    EXPECT_EQ(delivered.load(), 0u);
    EXPECT_FALSE(scanner.query().isStarted());
}

TEST(PLCleanupTask, ScopesFollowTheLocationKind) {
    auto task = std::make_shared<PLCleanupTask>();
    // A new task has home as its kind but no scopes until setScannType is called.
    EXPECT_TRUE(task->scopes().empty());
    EXPECT_EQ(task->scannType(), PLFilePathType::home);

    task->setScannType(PLFilePathType::root);
    // A root location searches the whole computer.
    EXPECT_EQ(task->scopes(), PLSearchScopes{platform::MetadataSearchScope::localComputer()});

    const auto homeScope = PLSearchScopes{platform::MetadataSearchScope::inFolder(PLFilePaths::shared().userHome())};
    // Both home and finder kinds limit the search to the user's home folder.
    for (auto type : {PLFilePathType::home, PLFilePathType::finder}) {
        task->setScannType(type);
        EXPECT_EQ(task->scannType(), type);
        EXPECT_EQ(task->scopes(), homeScope);
    }
}

TEST(PLCleanupTask, AuthScopeIsThePathItself) {
    auto task = std::make_shared<PLCleanupTask>();
    EXPECT_TRUE(task->authDirPaths().empty());
    // A relative path gives no auth scope.
    task->setPath("relative/folder");
    EXPECT_TRUE(task->authDirPaths().empty());

    // Spaces, "%20", '#' and non-ASCII text check that the path is kept exactly as given.
    const fs::path odd = home() / "a b%20c#d 文件夹";
    task->setPath(odd.string());
    auto scopes = task->authDirPaths();
    ASSERT_EQ(scopes.size(), 1u);
    EXPECT_EQ(scopes[0]->path, odd);
    // The scope starts optional and not yet authorised.
    EXPECT_EQ(scopes[0]->weight, PLAuthWeight::optional);
    EXPECT_FALSE(scopes[0]->authed);
}

TEST(PLCleanupTask, WebsiteEditionNeverAsks) {
    PLMacroDefines::setIsAppStoreVersion(false);
    auto task = std::make_shared<PLCleanupTask>();
    // In the website edition no folder prompt is needed, even for the home folder.
    EXPECT_FALSE(task->shouldAuthDirByUser(home()));
}

TEST(PLCleanupTask, AuthOutcomesReachTheDelegate) {
    auto task = std::make_shared<PLCleanupTask>();
    auto delegate = std::make_shared<AuthRecorder>();
    auto scope = std::make_shared<PLAuthScopeObjct>(home(), PLAuthWeight::optional);

    // Stdout is captured so that the console line written for each outcome can be checked.
    testing::internal::CaptureStdout();
    task->authDirCancelByUser(scope);  // no delegate yet: only the console line
    task->setAuthDelegate(delegate);
    task->authDirCancelByUser(scope);
    scope->authed = true;
    task->authDirSucess(scope);
    const std::string out = testing::internal::GetCapturedStdout();

    // Only the two calls made after setAuthDelegate reach the delegate: the cancel as false and
    // the success as true.
    EXPECT_EQ(delegate->heard, (std::vector<bool>{false, true}));
    EXPECT_THAT(out, testing::HasSubstr("authDirCancelByUser：" + home().string()));
    EXPECT_THAT(out, testing::HasSubstr("authDirSucess：" + home().string()));
}

TEST(PLCleanupTask, ReleasedTaskEndsQuietly) {
    useLayout("linux");
    PLMacroDefines::setIsAppStoreVersion(false);
    std::weak_ptr<PLCleanupTask> weak;
    {
        Scan scan;
        weak = scan.task;
        scan.task->startTask();
    }
    // Whatever was queued finds the task gone, or holds it until the main queue lets it go.
    ASSERT_TRUE(MainQueue::runUntil([&] { return weak.expired(); }));
}

class PLCleanupTaskAppStore : public testing::Test {
protected:
    void SetUp() override {
        useLayout("macos");
        PLMacroDefines::setIsAppStoreVersion(true);
        // The environment variable and Layout get the same container id.
        setenv("APP_SANDBOX_CONTAINER_ID", kContainerId, 1);
        platform::Layout::setContainerIdentifier(kContainerId);
        // Swaps in a scripted folder prompt, which counts how often it is asked and answers as
        // each test tells it.
        prompt = kxptest::ScriptedFolderPrompt::install();
        FixtureTree(home()).dir("Scan Here");
        // Made after the edition and the sandbox are set, as the page makes it.
        scanPtr = std::make_unique<Scan>();
        scan().task->setAuthDelegate(delegate);
        // The task scans a folder inside home, so in this edition it needs permission for that
        // folder.
        scan().task->setPath(folder.string());
    }

    void TearDown() override {
        // Resets the prompt, the environment variable and the edition flag, so later tests see the
        // website edition.
        platform::FolderPrompt::setCurrent(nullptr);
        unsetenv("APP_SANDBOX_CONTAINER_ID");
        PLMacroDefines::setIsAppStoreVersion(false);
    }

    const fs::path folder = home() / "Scan Here";
    std::shared_ptr<kxptest::ScriptedFolderPrompt> prompt;
    std::shared_ptr<AuthRecorder> delegate = std::make_shared<AuthRecorder>();
    std::unique_ptr<Scan> scanPtr;
    Scan& scan() { return *scanPtr; }
};

TEST_F(PLCleanupTaskAppStore, StoredBookmarkScansWithoutAsking) {
    PLFilePermission permission;
    // Stores a bookmark for the folder, so permission is already held before the scan starts.
    permission.bookmarkPermissionDataForPathUrl(folder);
    ASSERT_TRUE(PLFilePermission::hasAcquiredUserPermissionForPath(folder.string()));

    ASSERT_TRUE(scan().run());
    // With a stored bookmark the prompt is never shown and the delegate hears nothing.
    EXPECT_EQ(prompt->askCount(), 0u);
    EXPECT_TRUE(delegate->heard.empty());
    EXPECT_EQ(keys(scan().task->results()), kAllKeys);
}

TEST_F(PLCleanupTaskAppStore, GrantedFolderScans) {
    // The prompt will return the requested folder. The delegate hears true, and the scan goes on
    // to finish.
    prompt->willAnswer(folder);
    ASSERT_TRUE(scan().run());
    EXPECT_EQ(prompt->askCount(), 1u);
    EXPECT_EQ(delegate->heard, std::vector<bool>{true});
    EXPECT_EQ(scan().recorder->events, (std::vector<std::string>{"ready", "start", "finished"}));
}

TEST_F(PLCleanupTaskAppStore, RefusedFolderLeavesTheTaskReady) {
    // The prompt will be cancelled. The delegate hears false, and the task stays ready with no
    // start or finish and no queued work.
    prompt->willCancel();
    scan().task->startTask();
    // Draining is used instead of waiting for a finish, because no finish comes.
    MainQueue::drain();
    EXPECT_EQ(delegate->heard, std::vector<bool>{false});
    EXPECT_EQ(scan().recorder->events, std::vector<std::string>{"ready"});
    EXPECT_EQ(scan().task->state(), PLTaskStatus::ready);
    EXPECT_EQ(scan().task->queue().operationCount(), 0u);
}
