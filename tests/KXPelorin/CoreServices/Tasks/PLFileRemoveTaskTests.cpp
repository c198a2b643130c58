/*
 * Tests for PLFileRemoveTask. Each test runs a task on a fixture tree with one of four removal
 * methods: file-manager removal, trashing, or one of two scripted paths. It then checks what
 * remains on disk, what the listeners saw and on which thread, the files-removed notification, the
 * progress values and the fake-time pacing, and the exception with its per-file failures. Every
 * fixture test builds a fresh task with a Journal listener and a RemovedFiles observer. run() sets
 * the files, starts the task, and pumps the main queue and fake clock until a new finished
 * callback arrives. Further cases cover broken or failing scripts, the folder prompt, quitting
 * processes of a removed bundle, and items that changed after a scan listed them.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "../AppleScript/ScriptBundleFixture.h"
#include "../Uninstaller/UninstallFixtures.h"
#include "KXPelorin/CoreServices/Permission/PLAuthScopeObjct.h"
#include "KXPelorin/CoreServices/Permission/PLFilePermission.h"
#include "KXPelorin/CoreServices/Tasks/PLFileObject.h"
#include "KXPelorin/CoreServices/Tasks/PLFileRemoveTask.h"
#include "KXPelorin/CoreServices/Tasks/PLTaskException.h"
#include "KXPelorin/CoreServices/Uninstaller/Tasks/PLAppRelatedFilesTask.h"
#include "PLLib/Utility/PLMacroDefines.h"
#include "Platform/Clock.h"
#include "Platform/Dispatch.h"
#include "Platform/FileManager.h"
#include "Platform/FolderPrompt.h"
#include "Platform/Layout.h"
#include "Platform/NotificationCenter.h"
#include "Platform/UserScriptTask.h"
#include "support/AppBundleFixture.h"
#include "support/ChildReport.h"
#include "support/FakeClock.h"
#include "support/FixtureTree.h"
#include "support/LongPathList.h"
#include "support/MainQueue.h"
#include "support/RealTimeWait.h"
#include "support/ScriptedFolderPrompt.h"
#include "support/TestEnvironment.h"

namespace fs = std::filesystem;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::HasSubstr;
using FileList = PLFileRemoveTask::FileList;

namespace {

// What the listeners saw, in order, with the thread of each call.
class Journal : public PLTaskProgressListener {
public:
    // Each callback records its name with the task's state at that moment, so tests can check both
    // the order of phases and that the state moved from ready to finished.
    void taskReady(PLTaskAction& task) override { record("ready", task); }
    void taskStart(PLTaskAction& task) override { record("start", task); }
    // Progress fractions are kept apart from events, so tests can check every value reported, such
    // as a first value of 0.0 and a last of 1.0.
    void taskProgress(PLTaskAction& task, double progress) override {
        progresses.push_back(progress);
        record("progress", task);
    }
    // finishedCount lets run() tell a new finish from an old one when one task runs several times.
    // lastException keeps only the latest, so a later clean run sets it back to null.
    void taskFinished(PLTaskAction& task, const std::shared_ptr<PLTaskException>& exception) override {
        ++finishedCount;
        lastException = exception;
        record("finished", task);
    }

    // Consecutive progress reports folded into one entry.
    std::vector<std::string> phases() const {
        // Folds only runs of progress: ready, start, progress, progress, finished becomes ready,
        // start, progress, finished. Two finished entries in a row would stay as two.
        std::vector<std::string> folded;
        for (const auto& event : events)
            if (folded.empty() || event != "progress" || folded.back() != "progress") folded.push_back(event);
        return folded;
    }
    // Starts true, so a task that reports nothing also passes. It turns false if any single
    // callback ran off the main thread.
    bool allOnMainThread() const { return allMain; }

    std::vector<std::string> events;
    std::vector<double> progresses;
    // One entry per event, parallel to events, holding task.state() at the time of each callback.
    std::vector<PLTaskStatus> states;
    std::shared_ptr<PLTaskException> lastException;
    int finishedCount = 0;

private:
    void record(const std::string& event, PLTaskAction& task) {
        events.push_back(event);
        states.push_back(task.state());
        // Combined with &&, so one call off the main thread keeps this false for the rest of the
        // test.
        allMain = allMain && platform::dispatch::isMainThread();
    }
    bool allMain = true;
};

// Every files-removed notification with its paths.
class RemovedFiles {
public:
    // Registers before any task starts, so the posts of the first run are caught. The token lives
    // as long as this object, which lives as long as the fixture.
    RemovedFiles()
        : token_(platform::NotificationCenter::defaultCenter(),
                 platform::NotificationCenter::defaultCenter().addObserver(
                     PLMacroDefines::NotificationName().TaskForFilesRemoved,
                     [this](const platform::Notification& note) {
                         std::vector<std::string> paths;
                         // A post whose "files" entry is not an array is still recorded, as an
                         // empty path list.
                         if (const auto* files = note.userInfo.at("files").get<platform::Array>())
                             for (const auto& path : *files) paths.push_back(path.toString());
                         posts.push_back(paths);
                         // Turns true if any post carries a sender object; the tests expect none
                         // to.
                         withObject = withObject || note.object != nullptr;
                         onMain = onMain && platform::dispatch::isMainThread();
                     })) {}

    std::vector<std::vector<std::string>> posts;
    bool withObject = false;
    bool onMain = true;

private:
    platform::ObserverToken token_;
};

std::string read(const fs::path& path) { return kxptest::ScriptBundleFixture::read(path); }

// The trash sits under XDG_DATA_HOME: content in Trash/files, records in Trash/info. The test
// environment is expected to set this variable.
fs::path trashFiles() { return fs::path(std::getenv("XDG_DATA_HOME")) / "Trash/files"; }
fs::path trashInfo() { return fs::path(std::getenv("XDG_DATA_HOME")) / "Trash/info"; }

// One row per removal method. The appStore rows vary the app-store type and the others vary the
// website type. trashes says whether removed items should appear in the trash, and scripted marks
// the two methods that go through a script bundle.
struct Method {
    const char* name;
    bool appStore;
    PLAppStoreFileRemoveType appStoreType;
    PLWebSiteFileRemoveType websiteType;
    bool trashes;
    bool scripted;
};

// Gives gtest a readable name for the parameter in failure output.
void PrintTo(const Method& method, std::ostream* os) { *os << method.name; }

// App-store build with plain removal: nothing is expected to land in the trash.
const Method kRemoveItem{"removeItem", true, PLAppStoreFileRemoveType::removeItem, PLWebSiteFileRemoveType::viaCombine,
                         false, false};
// App-store build that moves items to the trash, each with a .trashinfo record.
const Method kTrashItem{"trashItem", true, PLAppStoreFileRemoveType::trashItem, PLWebSiteFileRemoveType::viaCombine,
                        true, false};
// Non-app-store build whose removal goes through the combine script, with nothing left in the
// trash.
const Method kViaCombine{"viaCombine", false, PLAppStoreFileRemoveType::removeItem, PLWebSiteFileRemoveType::viaCombine,
                         false, true};
// Non-app-store build whose removal goes through the Finder script and ends up in the trash.
const Method kViaFinder{"viaFinder", false, PLAppStoreFileRemoveType::removeItem, PLWebSiteFileRemoveType::viaFinder,
                        true, true};

class PLFileRemoveTaskTest : public testing::Test {
protected:
    // The app-store flag is process-wide, so it is saved here and restored in TearDown. The
    // journal is attached before any start, so the ready event is recorded.
    void SetUp() override {
        wasAppStore_ = PLMacroDefines::isAppStoreVersion();
        task->addListener(journal);
    }
    void TearDown() override { PLMacroDefines::setIsAppStoreVersion(wasAppStore_); }

    // Sets the global flag and both per-task types from the row. Which type the task reads follows
    // the flag.
    void use(const Method& method) {
        PLMacroDefines::setIsAppStoreVersion(method.appStore);
        task->setAppStoreRemoveType(method.appStoreType);
        task->setWebsiteRemoveType(method.websiteType);
    }

    // One PLFileObject per path, in order. Paths are not checked, so missing paths are allowed and
    // show up as failures in the run.
    static FileList filesAt(const std::vector<fs::path>& paths) {
        FileList files;
        for (const auto& path : paths) files.push_back(std::make_shared<PLFileObject>(path.string()));
        return files;
    }

    static std::vector<std::string> pathsOf(const FileList& files) {
        std::vector<std::string> paths;
        for (const auto& file : files) paths.push_back(file->filePath());
        return paths;
    }

    // Starts the run and drives the main queue and fake time until it has finished. Fake time
    // moves one frame at a time, and only while a worker sleeps on it.
    testing::AssertionResult run(const FileList& files, std::chrono::seconds realLimit = std::chrono::seconds(60)) {
        // Files must be set before startTask. A task started without files only reports ready, as
        // a later test shows.
        task->setFiles(files);
        // Taking the count before starting lets a test call run() several times on one task and
        // stop at the next finish only.
        const int before = journal->finishedCount;
        const auto start = clock.monotonic();
        task->startTask();
        // Gives up after realLimit of real time and returns the failing AssertionResult, so the
        // caller's ASSERT_TRUE reports the timeout.
        auto finished = kxptest::RealTimeWait(realLimit).until(
            [&] {
                kxptest::MainQueue::drain();
                return journal->finishedCount != before;
            },
            kxptest::paceSleepers(clock, platform::seconds(1.0 / 60)));
        if (!finished) return finished;
        // One more drain delivers anything still queued on the main queue before the test inspects
        // the journal and the posts.
        kxptest::MainQueue::drain();
        // Fake time taken by the run: 120 frames of 1/60 s make exactly two seconds, and a run
        // that never slept gives zero.
        pacing = clock.monotonic() - start;
        return finished;
    }

    kxptest::FakeClock clock;
    kxptest::TestEnvironment& env = kxptest::TestEnvironment::current();
    kxptest::FixtureTree tree{env.root() / "tree"};
    // A task of its own per test, not the shared instance, so settings, listeners and files do not
    // leak between tests.
    std::shared_ptr<PLFileRemoveTask> task = std::make_shared<PLFileRemoveTask>();
    std::shared_ptr<Journal> journal = std::make_shared<Journal>();
    // Constructed per test, so posts from other tests never appear here.
    RemovedFiles removed;
    platform::Clock::Duration pacing{};

private:
    bool wasAppStore_ = false;
};

class RemovalMethod : public PLFileRemoveTaskTest, public testing::WithParamInterface<Method> {};

// Names each instantiated case after its method, for example
// EveryMethod/RemovalMethod.Removes.../viaFinder.
std::string methodName(const testing::TestParamInfo<Method>& info) { return info.param.name; }

}  // namespace

// Website raw values 0, 1 and 2 are the only valid ones, and the app-store type has just 0 and 1.
// Out-of-range values, negatives included, give nullopt rather than a default.
TEST(PLFileRemoveTaskTypes, RawValuesMapToTheirCasesAndNothingElse) {
    EXPECT_EQ(PLWebSiteFileRemoveTypeFromRaw(0), PLWebSiteFileRemoveType::viaFinder);
    EXPECT_EQ(PLWebSiteFileRemoveTypeFromRaw(1), PLWebSiteFileRemoveType::viaCombine);
    EXPECT_EQ(PLWebSiteFileRemoveTypeFromRaw(2), PLWebSiteFileRemoveType::none);
    EXPECT_EQ(PLWebSiteFileRemoveTypeFromRaw(3), std::nullopt);
    EXPECT_EQ(PLWebSiteFileRemoveTypeFromRaw(-1), std::nullopt);
    EXPECT_EQ(PLAppStoreFileRemoveTypeFromRaw(0), PLAppStoreFileRemoveType::removeItem);
    EXPECT_EQ(PLAppStoreFileRemoveTypeFromRaw(1), PLAppStoreFileRemoveType::trashItem);
    EXPECT_EQ(PLAppStoreFileRemoveTypeFromRaw(2), std::nullopt);
}

// task() hands back the same pointer on every call. Its fresh state has no file list at all
// (nullopt, not empty), auth not ignored, viaCombine and removeItem, ready status and no
// exception.
TEST(PLFileRemoveTaskShared, IsOneInstanceWithTheInitialSettings) {
    const auto shared = PLFileRemoveTask::task();
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(shared, PLFileRemoveTask::task());
    EXPECT_EQ(shared->files(), std::nullopt);
    EXPECT_FALSE(shared->accessOnlyIgnoreAuth());
    EXPECT_EQ(shared->websiteRemoveType(), PLWebSiteFileRemoveType::viaCombine);
    EXPECT_EQ(shared->appStoreRemoveType(), PLAppStoreFileRemoveType::removeItem);
    EXPECT_EQ(shared->state(), PLTaskStatus::ready);
    EXPECT_EQ(shared->taskException(), nullptr);
}

// Exactly one scope is offered: the real home folder, with optional weight.
TEST_F(PLFileRemoveTaskTest, OffersTheRealHomeAsAnOptionalFolder) {
    const auto scopes = task->authDirPaths();
    ASSERT_EQ(scopes.size(), 1u);
    EXPECT_EQ(scopes[0]->path, env.home());
    EXPECT_EQ(scopes[0]->weight, PLAuthWeight::optional);
}

TEST_F(PLFileRemoveTaskTest, AsksForAFolderOnlyWhenNotCoveredAndNotIgnoringAuth) {
    // The sandbox identifier is set in both the environment and Layout, so the task treats the
    // process as sandboxed.
    setenv("APP_SANDBOX_CONTAINER_ID", "com.orb.solvane.web", 1);
    platform::Layout::setContainerIdentifier("com.orb.solvane.web");
    const fs::path folder = tree.dir("Work").path("Work");
    ASSERT_FALSE(PLFilePermission::hasAcquiredUserPermissionForPath(folder.string()));
    // A folder without acquired permission needs asking, unless accessOnlyIgnoreAuth turns the
    // prompt off.
    EXPECT_TRUE(task->shouldAuthDirByUser(folder));
    task->setAccessOnlyIgnoreAuth(true);
    EXPECT_FALSE(task->shouldAuthDirByUser(folder));
    unsetenv("APP_SANDBOX_CONTAINER_ID");
}

// With no file list set, startTask tells ready and nothing more, and the state stays ready.
TEST_F(PLFileRemoveTaskTest, WithoutFilesStaysReadyAndOnlyTellsReady) {
    PLMacroDefines::setIsAppStoreVersion(true);
    task->startTask();
    kxptest::MainQueue::drain();
    EXPECT_THAT(journal->events, ElementsAre("ready"));
    EXPECT_EQ(task->state(), PLTaskStatus::ready);
}

// An empty list differs from no list: it goes through start to finished, with no progress, no
// exception and no post.
TEST_F(PLFileRemoveTaskTest, EmptyListFinishesWithoutProgressOrNotification) {
    use(kRemoveItem);
    ASSERT_TRUE(run({}));
    EXPECT_THAT(journal->events, ElementsAre("ready", "start", "finished"));
    EXPECT_EQ(journal->lastException, nullptr);
    EXPECT_TRUE(removed.posts.empty());
}

TEST_P(RemovalMethod, RemovesEveryFileAndTellsListenersInOrderOnTheMainThread) {
    const Method method = GetParam();
    use(method);
    tree.file("a.txt", "alpha").file("folder/inner/b.log", "beta").file("c", "gamma");
    // Only top-level items are listed, so removing "folder" must take its nested b.log with it.
    const FileList files = filesAt({tree.path("a.txt"), tree.path("folder"), tree.path("c")});

    ASSERT_TRUE(run(files));

    for (const char* name : {"a.txt", "folder", "c"}) {
        EXPECT_FALSE(fs::exists(tree.path(name))) << name;
        EXPECT_EQ(fs::exists(trashFiles() / name), method.trashes) << name;
        if (method.trashes) {
            // Each trashed item gets a record named after it, with a "[Trash Info]" header and a
            // Path line holding its original absolute path.
            const std::string info = read(trashInfo() / (std::string(name) + ".trashinfo"));
            EXPECT_THAT(info, HasSubstr("[Trash Info]")) << name;
            EXPECT_THAT(info, HasSubstr("Path=" + tree.path(name).string())) << name;
        }
    }
    if (method.trashes) {
        // Trashing moves the folder whole, so its nested file keeps its content.
        EXPECT_EQ(read(trashFiles() / "folder/inner/b.log"), "beta");
    }

    // Progress must come between start and finished, with the listener sequence the same for every
    // method.
    EXPECT_THAT(journal->phases(), ElementsAre("ready", "start", "progress", "finished"));
    EXPECT_EQ(journal->states.front(), PLTaskStatus::ready);
    EXPECT_EQ(journal->states.back(), PLTaskStatus::finished);
    EXPECT_TRUE(journal->allOnMainThread());
    EXPECT_EQ(journal->lastException, nullptr);
    EXPECT_EQ(task->taskException(), nullptr);
    // Progress must begin at exactly 0.0, end at exactly 1.0, and never go down between reports.
    ASSERT_FALSE(journal->progresses.empty());
    EXPECT_DOUBLE_EQ(journal->progresses.front(), 0.0);
    EXPECT_DOUBLE_EQ(journal->progresses.back(), 1.0);
    for (std::size_t i = 1; i < journal->progresses.size(); ++i)
        EXPECT_LE(journal->progresses[i - 1], journal->progresses[i]) << "report " << i;

    // A single post for the whole run, listing paths in the given order, with no sender object and
    // delivered on the main thread.
    ASSERT_EQ(removed.posts.size(), 1u);
    EXPECT_EQ(removed.posts[0], pathsOf(files));
    EXPECT_FALSE(removed.withObject);
    EXPECT_TRUE(removed.onMain);
    EXPECT_EQ(task->files()->size(), 3u);  // a run never changes the list it was given
}

INSTANTIATE_TEST_SUITE_P(EveryMethod, RemovalMethod, testing::Values(kRemoveItem, kTrashItem, kViaCombine, kViaFinder),
                         methodName);

// For three files, report 39 (the fortieth) lands exactly on 1/3 and report 79 on 2/3. The fake
// clock moves 120 frames in all.
TEST_F(PLFileRemoveTaskTest, FileManagerProgressEndsEachFileAtItsShareOfTheList) {
    use(kRemoveItem);
    tree.file("1").file("2").file("3");
    ASSERT_TRUE(run(filesAt({tree.path("1"), tree.path("2"), tree.path("3")})));

    // Three files share the two seconds: 40 frames each.
    ASSERT_EQ(journal->progresses.size(), 120u);
    EXPECT_DOUBLE_EQ(journal->progresses[39], 1.0 / 3);
    EXPECT_DOUBLE_EQ(journal->progresses[79], 2.0 / 3);
    EXPECT_DOUBLE_EQ(journal->progresses[119], 1.0);
    EXPECT_EQ(pacing, 120 * platform::seconds(1.0 / 60));
}

// A scripted run reports 121 values in even steps: i/120 for i from 0 through 120, so report 60 is
// exactly 0.5.
TEST_F(PLFileRemoveTaskTest, ScriptedProgressRunsFromZeroToOneInEvenSteps) {
    use(kViaCombine);
    tree.file("x");
    ASSERT_TRUE(run(filesAt({tree.path("x")})));

    ASSERT_EQ(journal->progresses.size(), 121u);
    for (std::size_t i = 0; i <= 120; ++i) EXPECT_DOUBLE_EQ(journal->progresses[i], i / 120.0) << i;
    // Scripted pacing is only bounded by two seconds, not pinned to a frame count.
    EXPECT_LE(pacing, platform::seconds(2.0));
}

// count is the list size; reportsPerFile is the expected number of progress reports per file.
struct PacingCase {
    std::size_t count;
    std::size_t reportsPerFile;
};

void PrintTo(const PacingCase& pacing, std::ostream* os) { *os << pacing.count << " files"; }

class RemovalPacing : public PLFileRemoveTaskTest, public testing::WithParamInterface<PacingCase> {};

// However many files there are, the fake time added stays within two seconds, and each file yields
// the expected number of reports.
TEST_P(RemovalPacing, AddsAtMostTwoSecondsInAll) {
    const auto [count, reportsPerFile] = GetParam();
    use(kRemoveItem);
    std::vector<fs::path> paths;
    for (std::size_t i = 0; i < count; ++i) {
        tree.file("f" + std::to_string(i));
        paths.push_back(tree.path("f" + std::to_string(i)));
    }
    ASSERT_TRUE(run(filesAt(paths)));

    EXPECT_LE(pacing, platform::seconds(2.0));
    EXPECT_EQ(journal->progresses.size(), count * reportsPerFile);
    ASSERT_FALSE(journal->progresses.empty());
    EXPECT_DOUBLE_EQ(journal->progresses.back(), 1.0);
    for (std::size_t i = 1; i < journal->progresses.size(); ++i)
        ASSERT_LE(journal->progresses[i - 1], journal->progresses[i]) << "report " << i;
    EXPECT_EQ(journal->lastException, nullptr);
    for (const auto& path : paths) ASSERT_FALSE(fs::exists(path)) << path;
}

// Up to 120 files the 120 frames are shared out: 2 files get 60 each and 5 files get 24. One file
// reports 61 times, and from 120 files on each file reports once.
INSTANTIATE_TEST_SUITE_P(ListSizes, RemovalPacing,
                         testing::Values(PacingCase{1, 61}, PacingCase{2, 60}, PacingCase{5, 24}, PacingCase{120, 1},
                                         PacingCase{150, 1}, PacingCase{1000, 1}),
                         [](const testing::TestParamInfo<PacingCase>& info) {
                             return "Files" + std::to_string(info.param.count);
                         });

// With 150 files each report is exactly (i + 1)/150, so the first is 1/150. No frame waits happen,
// so fake time stays at zero.
TEST_F(PLFileRemoveTaskTest, BeyondOneHundredTwentyFilesEachFileReportsItsShareOnce) {
    use(kRemoveItem);
    std::vector<fs::path> paths;
    for (int i = 0; i < 150; ++i) paths.push_back(tree.file("n" + std::to_string(i)).path("n" + std::to_string(i)));
    ASSERT_TRUE(run(filesAt(paths)));

    ASSERT_EQ(journal->progresses.size(), 150u);
    for (std::size_t i = 0; i < 150; ++i) EXPECT_DOUBLE_EQ(journal->progresses[i], (i + 1) / 150.0) << i;
    EXPECT_EQ(pacing, platform::Clock::Duration::zero());
}

// code empty means no exception is expected; notified says whether a files-removed post is
// expected.
struct VanishedCase {
    Method method;
    std::optional<PLTaskErrorCode> code;
    bool notified;
};

void PrintTo(const VanishedCase& vanished, std::ostream* os) { *os << vanished.method.name; }

class VanishedFile : public PLFileRemoveTaskTest, public testing::WithParamInterface<VanishedCase> {};

TEST_P(VanishedFile, FailsOrPassesAsItsMethodReportsIt) {
    const auto& [method, code, notified] = GetParam();
    use(method);
    tree.file("here.txt", "x");
    // gone.txt is never created, so it is missing from the start.
    const FileList files = filesAt({tree.path("here.txt"), tree.path("gone.txt")});

    ASSERT_TRUE(run(files));

    EXPECT_FALSE(fs::exists(tree.path("here.txt")));
    EXPECT_EQ(journal->phases().back(), "finished");
    if (!code) {
        EXPECT_EQ(journal->lastException, nullptr);
    } else {
        ASSERT_NE(journal->lastException, nullptr);
        EXPECT_EQ(journal->lastException->code(), *code);
        ASSERT_TRUE(journal->lastException->error().has_value());
        // The error of the missing file keeps the Cocoa domain and the no-such-file code, and the
        // description follows the generic "couldn’t be completed" form.
        EXPECT_EQ(journal->lastException->error()->domain, platform::kCocoaErrorDomain);
        EXPECT_EQ(journal->lastException->error()->code, platform::kFileNoSuchFileErrorCode);
        EXPECT_EQ(journal->lastException->desc(), "The operation couldn’t be completed. (NSCocoaErrorDomain error 4.)");
        ASSERT_TRUE(journal->lastException->failedFiles().has_value());
        ASSERT_EQ(journal->lastException->failedFiles()->size(), 1u);
        // Compared by shared_ptr, so the exception must hold the very object from the list, not a
        // copy with the same path.
        EXPECT_EQ(journal->lastException->failedFiles()->at(0), files[1]);
    }
    if (!notified) {
        EXPECT_TRUE(removed.posts.empty());
    } else {
        // With the file-manager methods the post lists only here.txt. With the scripted methods it
        // lists both paths.
        ASSERT_EQ(removed.posts.size(), 1u);
        // The file-manager methods name what they removed; the scripts count the gone file in.
        EXPECT_EQ(removed.posts[0], method.scripted ? pathsOf(files) : std::vector<std::string>{files[0]->filePath()});
    }
}

// The scripts count a file that is gone as removed.
INSTANTIATE_TEST_SUITE_P(EveryMethod, VanishedFile,
                         testing::Values(VanishedCase{kRemoveItem, PLTaskErrorCode::removeFailed, true},
                                         VanishedCase{kTrashItem, PLTaskErrorCode::removeFailed, true},
                                         VanishedCase{kViaCombine, std::nullopt, true},
                                         VanishedCase{kViaFinder, std::nullopt, true}),
                         [](const testing::TestParamInfo<VanishedCase>& info) { return info.param.method.name; });

// Reuses the Method parameter so every method meets the same root-owned file.
class RootOwnedFile : public RemovalMethod {};

TEST_P(RootOwnedFile, IsLeftInPlaceAndReportedAsAccessDenied) {
    // The root-owned fixture is made outside the test. Without it, or when running as root (who
    // could delete it), the test is skipped.
    const auto fixture = kxptest::TestEnvironment::rootOwnedFixture();
    if (!fixture) GTEST_SKIP() << "no root-owned fixture (scripts/test.sh makes it)";
    if (kxptest::TestEnvironment::runningAsRoot()) GTEST_SKIP() << "root may remove the fixture; needs the test user";
    const Method method = GetParam();
    use(method);
    tree.file("mine.txt");
    const fs::path locked = *fixture / "locked/file";
    ASSERT_TRUE(fs::exists(locked));
    const FileList files = filesAt({locked, tree.path("mine.txt")});

    ASSERT_TRUE(run(files));

    // The locked file must stay while the other listed file goes.
    EXPECT_TRUE(fs::exists(locked));
    EXPECT_FALSE(fs::exists(tree.path("mine.txt")));
    // Every method names the one file with its own error; the other is reported removed.
    ASSERT_NE(journal->lastException, nullptr);
    EXPECT_EQ(journal->lastException->code(), PLTaskErrorCode::removeFailed);
    // The run's error carries the no-permission code, and the description names the file by its
    // last component.
    EXPECT_EQ(journal->lastException->error()->code, platform::kNoPermissionErrorCode);
    EXPECT_EQ(journal->lastException->desc(),
              "“file” couldn’t be removed because you don’t have permission to access it.");
    ASSERT_TRUE(journal->lastException->failedFiles().has_value());
    EXPECT_THAT(*journal->lastException->failedFiles(), ElementsAre(files[0]));
    // errorForFile takes the raw pointer of a listed file and gives back that file's own error.
    const auto own = journal->lastException->errorForFile(files[0].get());
    ASSERT_TRUE(own.has_value());
    EXPECT_TRUE(own->isPermissionDenied()) << own->description();
    ASSERT_EQ(removed.posts.size(), 1u);
    EXPECT_THAT(removed.posts[0], ElementsAre(tree.path("mine.txt").string()));
    // Progress still reaches 1.0 when a file fails.
    EXPECT_DOUBLE_EQ(journal->progresses.back(), 1.0);
}

INSTANTIATE_TEST_SUITE_P(EveryMethod, RootOwnedFile, testing::Values(kRemoveItem, kTrashItem, kViaCombine, kViaFinder),
                         methodName);

TEST_F(PLFileRemoveTaskTest, TwoOfFiveFailingStillRemovesTheRestAndNamesTheLastFailure) {
    use(kRemoveItem);
    // Files 2 and 4 are never made. The three that exist still go, and the post lists them in list
    // order.
    tree.file("1").file("3").file("5");
    const FileList files = filesAt({tree.path("1"), tree.path("2"), tree.path("3"), tree.path("4"), tree.path("5")});

    ASSERT_TRUE(run(files));

    ASSERT_NE(journal->lastException, nullptr);
    EXPECT_EQ(journal->lastException->code(), PLTaskErrorCode::removeFailed);
    ASSERT_TRUE(journal->lastException->failedFiles().has_value());
    // failedFiles is compared without order, so only membership is fixed here.
    EXPECT_THAT(*journal->lastException->failedFiles(), testing::UnorderedElementsAre(files[1], files[3]));
    ASSERT_EQ(removed.posts.size(), 1u);
    EXPECT_THAT(removed.posts[0], ElementsAre(files[0]->filePath(), files[2]->filePath(), files[4]->filePath()));
    EXPECT_DOUBLE_EQ(journal->progresses.back(), 1.0);
}

TEST_F(PLFileRemoveTaskTest, EachFileManagerFailureKeepsItsOwnError) {
    use(kRemoveItem);
    tree.file("plain", "not a folder").file("kept");
    // Three outcomes: a missing path, a path under a regular file, and a file that can be removed.
    const FileList files = filesAt({tree.path("missing"), tree.path("plain/child"), tree.path("kept")});

    ASSERT_TRUE(run(files));

    const auto& exception = journal->lastException;
    ASSERT_NE(exception, nullptr);
    EXPECT_EQ(exception->code(), PLTaskErrorCode::removeFailed);
    ASSERT_EQ(exception->failures().size(), 2u);
    EXPECT_EQ(exception->errorForFile(files[0].get())->code, platform::kFileNoSuchFileErrorCode);
    // The path under a regular file fails with ENOTDIR in the POSIX domain, unlike the
    // Cocoa-domain error of the missing path.
    EXPECT_EQ(exception->errorForFile(files[1].get())->code, ENOTDIR);
    EXPECT_EQ(exception->errorForFile(files[1].get())->domain, platform::kPosixErrorDomain);
    // A file that was removed has no entry, so errorForFile gives an empty optional.
    EXPECT_FALSE(exception->errorForFile(files[2].get()));
    EXPECT_THAT(*exception->failedFiles(), testing::UnorderedElementsAre(files[0], files[1]));
    // The run's own error and description stay those of the failure recorded last.
    EXPECT_EQ(exception->error(), exception->failures().back().error);
}

TEST_F(PLFileRemoveTaskTest, ScriptedRemovalKeepsEachFailedFilesOwnError) {
    for (const Method& method : {kViaCombine, kViaFinder}) {
        SCOPED_TRACE(method.name);
        // The script prints one status line per input path, in order: ok, or failed followed by
        // domain, code and message. With those lines present, exit 1 yields removeFailed, not
        // scriptFailed.
        kxptest::ScriptBundleFixture bundle(
            "printf 'ok\\nfailed NSCocoaErrorDomain 513 denied\\nok\\nfailed NSPOSIXErrorDomain 16 busy\\n'; exit 1");
        use(method);
        const FileList files = filesAt({tree.path("a"), tree.path("b"), tree.path("c"), tree.path("d")});
        // The journal and posts persist across loop iterations, so they are cleared before each
        // method runs.
        journal->progresses.clear();
        removed.posts.clear();

        ASSERT_TRUE(run(files));

        // The script's input is the count, each path in list order, and then "end".
        EXPECT_THAT(bundle.recordedInput(), ElementsAre("4", files[0]->filePath(), files[1]->filePath(),
                                                        files[2]->filePath(), files[3]->filePath(), "end"));
        const auto& exception = journal->lastException;
        ASSERT_NE(exception, nullptr);
        EXPECT_EQ(exception->code(), PLTaskErrorCode::removeFailed);
        EXPECT_THAT(*exception->failedFiles(), ElementsAre(files[1], files[3]));
        // Domain, code and message from the script's lines reach each file's error unchanged.
        EXPECT_EQ(exception->errorForFile(files[1].get()), (platform::Error{platform::kCocoaErrorDomain, 513, "denied"}));
        EXPECT_EQ(exception->errorForFile(files[3].get()), (platform::Error{platform::kPosixErrorDomain, 16, "busy"}));
        // The run's own error is the failure reported last, the busy one with code 16.
        EXPECT_EQ(exception->error()->code, 16);
        EXPECT_EQ(exception->desc(), "The operation couldn’t be completed. (NSPOSIXErrorDomain error 16.)");
        ASSERT_EQ(removed.posts.size(), 1u);
        EXPECT_THAT(removed.posts[0], ElementsAre(files[0]->filePath(), files[2]->filePath()));
        ASSERT_FALSE(journal->progresses.empty());
        EXPECT_DOUBLE_EQ(journal->progresses.back(), 1.0);
        // Clears the bundle's parent folder before the next iteration builds another bundle.
        fs::remove_all(bundle.bundle.parent_path());
    }
}

TEST_F(PLFileRemoveTaskTest, RemovesAListOfSeveralMegabytesWithOneRootOwnedFileAmongIt) {
    const auto fixture = kxptest::TestEnvironment::rootOwnedFixture();
    if (!fixture) GTEST_SKIP() << "needs the root-owned fixture and a non-root user";
    // A bundle of ours with the real helpers: elevation is unavailable to it.
    kxptest::ScriptBundleFixture bundle("", true, false, true);
    use(kViaCombine);
    // Twice what an argument vector may hold (about 2 MB), and far more than a pipe buffers.
    const kxptest::LongPathList many(env.root() / "many", std::size_t{4} << 20);
    std::vector<fs::path> paths = many.files;
    // The locked file goes in the middle: with 10 generated files it would sit at index 5.
    const std::size_t count = paths.size(), lockedAt = count / 2;
    const fs::path locked = *fixture / "locked/file";
    // Inserting shifts later files up by one, so files[lockedAt] is the locked file.
    paths.insert(paths.begin() + static_cast<std::ptrdiff_t>(lockedAt), locked);
    const FileList files = filesAt(paths);

    // The large list is given ten minutes of real time instead of the default 60 seconds.
    ASSERT_TRUE(run(files, std::chrono::seconds(600)));

    const auto& exception = journal->lastException;
    ASSERT_NE(exception, nullptr);
    EXPECT_EQ(exception->code(), PLTaskErrorCode::removeFailed);
    ASSERT_TRUE(exception->failedFiles().has_value());
    EXPECT_THAT(*exception->failedFiles(), ElementsAre(files[lockedAt]));
    const auto own = exception->errorForFile(files[lockedAt].get());
    ASSERT_TRUE(own.has_value());
    EXPECT_TRUE(own->isPermissionDenied()) << own->description();
    // The helper could not elevate, and its message says so in the file's own error.
    EXPECT_THAT(own->message, HasSubstr("elevation unavailable"));
    EXPECT_TRUE(fs::exists(locked));
    // Every generated file is gone, so each folder of the list is left empty.
    for (const auto& folder : many.folders) ASSERT_TRUE(fs::is_empty(folder)) << folder;
    ASSERT_EQ(removed.posts.size(), 1u);
    // The post names every path except the locked one: exactly count entries.
    EXPECT_EQ(removed.posts[0].size(), count);
}

// When every file fails, the run ends with removeFailed, lists all of them, and posts nothing.
TEST_F(PLFileRemoveTaskTest, AllFilesFailingPostsNoNotification) {
    use(kTrashItem);
    const FileList files = filesAt({tree.path("missing-1"), tree.path("missing-2")});
    ASSERT_TRUE(run(files));
    ASSERT_NE(journal->lastException, nullptr);
    EXPECT_EQ(journal->lastException->code(), PLTaskErrorCode::removeFailed);
    EXPECT_THAT(*journal->lastException->failedFiles(), testing::UnorderedElementsAreArray(files));
    EXPECT_TRUE(removed.posts.empty());
}

// The second run on the same task succeeds, so both the listener and the task report no exception.
TEST_F(PLFileRemoveTaskTest, AFailureOfAnEarlierRunDoesNotLinger) {
    use(kRemoveItem);
    ASSERT_TRUE(run(filesAt({tree.path("never-there")})));
    ASSERT_NE(journal->lastException, nullptr);
    tree.file("present");
    ASSERT_TRUE(run(filesAt({tree.path("present")})));
    EXPECT_EQ(journal->lastException, nullptr);
    EXPECT_EQ(task->taskException(), nullptr);
    // Each run posts its own finished call.
    EXPECT_EQ(journal->finishedCount, 2);
}

// With website type none, nothing is removed and no progress is shown. Every file is listed as
// failed, and each file's error equals the run's error.
TEST_F(PLFileRemoveTaskTest, NoMethodFinishesWithEveryFileFailed) {
    PLMacroDefines::setIsAppStoreVersion(false);
    task->setWebsiteRemoveType(PLWebSiteFileRemoveType::none);
    tree.file("keep-1").file("keep-2");
    const FileList files = filesAt({tree.path("keep-1"), tree.path("keep-2")});

    ASSERT_TRUE(run(files));

    EXPECT_TRUE(fs::exists(tree.path("keep-1")));
    EXPECT_TRUE(fs::exists(tree.path("keep-2")));
    EXPECT_THAT(journal->phases(), ElementsAre("ready", "start", "finished"));
    ASSERT_NE(journal->lastException, nullptr);
    EXPECT_EQ(journal->lastException->code(), PLTaskErrorCode::removeFailed);
    ASSERT_TRUE(journal->lastException->failedFiles().has_value());
    EXPECT_THAT(*journal->lastException->failedFiles(), ElementsAreArray(files));
    EXPECT_TRUE(journal->lastException->error().has_value());
    for (const auto& file : files) EXPECT_EQ(journal->lastException->errorForFile(file.get()), journal->lastException->error());
    EXPECT_TRUE(removed.posts.empty());
}

// withScripts and withHelper say whether the bundle fixture provides the script and the helper.
struct BrokenScriptCase {
    const char* name;
    PLWebSiteFileRemoveType type;
    bool withScripts;
    bool withHelper;
};

void PrintTo(const BrokenScriptCase& broken, std::ostream* os) { *os << broken.name; }

class BrokenScript : public PLFileRemoveTaskTest, public testing::WithParamInterface<BrokenScriptCase> {};

// The script body is "exit 0", but a missing script or helper still fails the run with a
// user-script-domain error. No file was attempted, so failedFiles is empty and nothing is posted.
TEST_P(BrokenScript, FinishesWithTheScriptFailure) {
    const auto& param = GetParam();
    kxptest::ScriptBundleFixture bundle("exit 0", param.withScripts, param.withHelper);
    PLMacroDefines::setIsAppStoreVersion(false);
    task->setWebsiteRemoveType(param.type);
    tree.file("stays");
    const FileList files = filesAt({tree.path("stays")});

    ASSERT_TRUE(run(files));

    EXPECT_TRUE(fs::exists(tree.path("stays")));
    EXPECT_THAT(journal->phases(), ElementsAre("ready", "start", "finished"));
    ASSERT_NE(journal->lastException, nullptr);
    EXPECT_EQ(static_cast<int>(journal->lastException->code()), 2);
    ASSERT_TRUE(journal->lastException->error().has_value());
    EXPECT_EQ(journal->lastException->error()->domain, platform::kUserScriptTaskErrorDomain);
    EXPECT_FALSE(journal->lastException->failedFiles().has_value());
    EXPECT_TRUE(removed.posts.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BrokenScript,
    testing::Values(BrokenScriptCase{"CombineScriptMissing", PLWebSiteFileRemoveType::viaCombine, false, true},
                    BrokenScriptCase{"FinderScriptMissing", PLWebSiteFileRemoveType::viaFinder, false, true},
                    BrokenScriptCase{"CombineHelperMissing", PLWebSiteFileRemoveType::viaCombine, true, false},
                    BrokenScriptCase{"FinderHelperMissing", PLWebSiteFileRemoveType::viaFinder, true, false}),
    [](const testing::TestParamInfo<BrokenScriptCase>& info) { return info.param.name; });

// A script that exits 1 with no status lines fails the whole request. Its exit status becomes the
// error code, its stderr text goes into the message, and no progress or post follows.
TEST_F(PLFileRemoveTaskTest, ScriptErrorFailsTheWholeRequestWithoutProgressOrNotification) {
    kxptest::ScriptBundleFixture bundle("echo 'could not remove' >&2; exit 1");
    use(kViaCombine);
    tree.file("a");
    ASSERT_TRUE(run(filesAt({tree.path("a")})));

    ASSERT_NE(journal->lastException, nullptr);
    EXPECT_EQ(journal->lastException->code(), PLTaskErrorCode::scriptFailed);
    EXPECT_EQ(journal->lastException->error()->code, 1);
    EXPECT_THAT(journal->lastException->error()->message, HasSubstr("could not remove"));
    EXPECT_EQ(journal->lastException->desc(), "The operation couldn’t be completed. (" +
                                                  std::string(platform::kUserScriptTaskErrorDomain) + " error 1.)");
    EXPECT_TRUE(journal->progresses.empty());
    EXPECT_TRUE(removed.posts.empty());
}

TEST_F(PLFileRemoveTaskTest, HandsTheRemovedApplicationBundlesToTheQuitHandler) {
    const fs::path fixture = env.root() / "fixture";
    // The recorder answers each path it is given and keeps each handler's arguments and input.
    kxptest::ScriptBundleFixture bundle(
        "cp '" + (fixture / "stdin").string() + "' '" + fixture.string() + "/input-'\"$1\"\n"
        "count=$(tr '\\0' '\\n' < '" + (fixture / "stdin").string() + "' | head -n 1)\n"
        "i=0; while [ \"$i\" -lt \"${count:-0}\" ]; do echo ok; i=$((i + 1)); done\n"
        "printf '%s\\0' \"$@\" > '" + fixture.string() + "/call-'\"$1\"");
    // Two of the listed items are .app bundles under the system Applications folder; notes.txt is
    // a plain file.
    use(kViaFinder);
    const fs::path applications = env.systemRoot() / "Applications";
    tree.file("notes.txt");
    fs::create_directories(applications / "Foo Bar.app/Contents");
    fs::create_directories(applications / "Baz.Beta.app/Contents");
    const FileList files =
        filesAt({applications / "Foo Bar.app", tree.path("notes.txt"), applications / "Baz.Beta.app"});

    ASSERT_TRUE(run(files));
    EXPECT_EQ(journal->lastException, nullptr);

    // The call-terminate file appears only once the terminate handler has run.
    ASSERT_TRUE(kxptest::waitForFile(fixture / "call-terminate"));
    std::vector<std::string> quit;
    // The helper writes its input file in real time.
    EXPECT_TRUE(kxptest::RealTimeWait(std::chrono::seconds(20)).until([&] {
        // Polls until the input holds at least four fields: the count, two bundle paths and "end".
        return (quit = kxptest::ScriptBundleFixture::fields(fixture / "input-terminate")).size() >= 4;
    }));
    // Only the bundles go to terminate, while the Finder removal handler gets all three paths in
    // list order.
    EXPECT_THAT(quit, ElementsAre("2", files[0]->filePath(), files[2]->filePath(), "end"));
    EXPECT_THAT(kxptest::ScriptBundleFixture::fields(fixture / "input-remove_files_via_finder"),
                ElementsAre("3", files[0]->filePath(), files[1]->filePath(), files[2]->filePath(), "end"));
}

namespace {

// Ends a child that should still run. A fatal signal sent to it earlier fixes how it ends at
// once, so SIGKILL showing as the cause proves nothing else was sent.
int signalThatEnds(pid_t pid, bool kill) {
    // With kill false, nothing is sent here, so the reported signal must come from the task.
    if (kill) ::kill(pid, SIGKILL);
    return kxptest::endingSignal(pid);
}

// Copies /bin/sleep to the given path, so the running process's executable lives inside that path.
// It sleeps for 1000 seconds, long outlasting the test.
pid_t startCopyOfSleep(const fs::path& program) {
    fs::create_directories(program.parent_path());
    fs::copy_file("/bin/sleep", program);
    fs::permissions(program, static_cast<fs::perms>(0755));
    std::string path = program.string();
    char seconds[] = "1000";
    char* argv[] = {path.data(), seconds, nullptr};
    pid_t pid = -1;
    ::posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ);
    return pid;
}

// Children of this process other than `except`: the helpers still at work.
std::vector<pid_t> otherChildren(const std::vector<pid_t>& except) {
    std::vector<pid_t> children;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        // Only numeric entries under /proc are processes.
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        // A process that ends while we look has no stat to read: it is no helper at work.
        std::ifstream file(entry.path() / "stat");
        std::string stat;
        if (!std::getline(file, stat)) continue;
        // The command name in stat sits in parentheses and may hold spaces or ')'. Searching from
        // the end finds the true close.
        const auto close = stat.rfind(')');
        if (close == std::string::npos) continue;
        // Skipping ") " leaves the state field first, then the parent pid.
        std::istringstream fields(stat.substr(close + 2));
        std::string state;
        pid_t parent = 0;
        fields >> state >> parent;
        const pid_t pid = std::stoi(name);
        if (parent == ::getpid() && std::find(except.begin(), except.end(), pid) == except.end())
            children.push_back(pid);
    }
    return children;
}

}  // namespace

TEST_F(PLFileRemoveTaskTest, QuitsExactlyTheProcessesRunningFromARemovedBundle) {
    for (const Method& method : {kViaCombine, kViaFinder}) {
        SCOPED_TRACE(method.name);
        use(method);
        // Foo.app is built with an Info.plist naming Foo as its executable, and a copy of sleep
        // runs from inside it.
        const fs::path applications = env.home() / "Applications";
        kxptest::writeInfoPlist(applications / "Foo.app", "com.example.foo",
                                {{"CFBundleExecutable", platform::Value("Foo")}});
        const pid_t inside = startCopyOfSleep(applications / "Foo.app/Contents/MacOS/Foo");
        // Named like the bundle, with a desktop entry of that name, but running from elsewhere.
        const fs::path elsewhere = env.root() / "elsewhere/Foo";
        // This second copy shares the name Foo and has a desktop entry of that name, but runs from
        // outside the bundle.
        const pid_t named = startCopyOfSleep(elsewhere);
        fs::create_directories(platform::Layout::xdgDataHome() / "applications");
        kxptest::ScriptBundleFixture::write(platform::Layout::xdgDataHome() / "applications/foo.desktop",
                                            "[Desktop Entry]\nType=Application\nName=Foo\nExec=" + elsewhere.string() +
                                                "\n");
        ASSERT_GT(inside, 0);
        ASSERT_GT(named, 0);

        ASSERT_TRUE(run(filesAt({applications / "Foo.app"})));
        EXPECT_EQ(journal->lastException, nullptr);
        EXPECT_FALSE(fs::exists(applications / "Foo.app"));

        // The process inside the removed bundle must end by SIGTERM, sent by the quit step.
        EXPECT_EQ(signalThatEnds(inside, false), SIGTERM);
        // The quit handler has done all it will once it has ended.
        EXPECT_TRUE(kxptest::RealTimeWait(std::chrono::seconds(20)).until([&] { return otherChildren({named}).empty(); }));
        // Only a SIGKILL from here ending it proves the name-alike was left alone.
        EXPECT_EQ(signalThatEnds(named, true), SIGKILL) << "a process was quit by its name";
        // copy_file fails if its target exists, so the outside copy is removed before the next
        // iteration makes it again.
        fs::remove_all(env.root() / "elsewhere");
    }
}

TEST_F(PLFileRemoveTaskTest, RefusedHomeFinishesWithAuthCancelledAndNeverStarts) {
    setenv("APP_SANDBOX_CONTAINER_ID", "com.orb.solvane.web", 1);
    platform::Layout::setContainerIdentifier("com.orb.solvane.web");
    // The scripted prompt answers with cancel. It is installed as the current folder prompt until
    // the reset at the end.
    auto prompt = kxptest::ScriptedFolderPrompt::install();
    prompt->willCancel();
    use(kRemoveItem);
    tree.file("kept");
    task->setFiles(filesAt({tree.path("kept")}));

    testing::internal::CaptureStdout();
    task->startTask();
    kxptest::MainQueue::drain();
    const std::string out = testing::internal::GetCapturedStdout();

    // The home folder is asked for once, and after cancel the task goes from ready straight to
    // finished without start.
    EXPECT_EQ(prompt->askCount(), 1u);
    EXPECT_THAT(journal->events, ElementsAre("ready", "finished"));
    ASSERT_NE(journal->lastException, nullptr);
    EXPECT_EQ(journal->lastException->code(), PLTaskErrorCode::authCancelled);
    // The description joins the fixed text, a full-width colon and the home path. The same text is
    // printed to stdout.
    EXPECT_EQ(journal->lastException->desc(), "authDirCancelByUser：" + env.home().string());
    EXPECT_THAT(out, HasSubstr("authDirCancelByUser："));
    EXPECT_TRUE(fs::exists(tree.path("kept")));
    platform::FolderPrompt::setCurrent(nullptr);
    unsetenv("APP_SANDBOX_CONTAINER_ID");
}

namespace {

// What happens at "item" between the scan that listed it and its removal.
struct ChangeCase {
    const char* name;
    std::function<void(kxptest::FixtureTree&)> listed;   // what the scan saw
    std::function<void(kxptest::FixtureTree&)> between;  // what happens before the removal
    bool recorded;                                // the scan recorded what it saw
    // goes says whether the item should be removed by the run.
    bool goes;
};

void PrintTo(const ChangeCase& change, std::ostream* os) { *os << change.name; }

// Each case builds "item", may change it after the listing, and states whether the scan's record
// was kept and whether the item should go.
const ChangeCase kChanges[] = {
    {"unchanged", [](auto& t) { t.file("item", "seen"); }, [](auto&) {}, true, true},
    {"sameNameOtherFile", [](auto& t) { t.file("item", "seen"); },
     [](auto& t) {
         // Made before the listed file goes, so it cannot reuse its inode.
         t.file("item.new", "downloaded again");
         // Renaming over item swaps in a different file under the same name in one step.
         fs::rename(t.path("item.new"), t.path("item"));
     },
     true, false},
    {"fileBecameFolder", [](auto& t) { t.file("item", "seen"); },
     [](auto& t) {
         // The seen file moves aside, and a folder with unseen content takes its name.
         fs::rename(t.path("item"), t.path("kept-aside"));
         t.file("item/inside", "not seen");
     },
     true, false},
    {"folderBecameLink", [](auto& t) { t.file("item/inside", "seen").file("elsewhere/precious", "not seen"); },
     [](auto& t) {
         fs::rename(t.path("item"), t.path("kept-aside"));
         // The seen folder is replaced by a link to elsewhere, whose precious file must survive.
         t.symlink("item", t.path("elsewhere").string());
     },
     true, false},
    {"folderGainedFiles", [](auto& t) { t.file("item/inside", "seen"); },
     [](auto& t) { t.file("item/new/later", "written after the scan"); }, true, true},
    // A list made without a scan is removed by its path, as before.
    {"sameNameOtherFileUnrecorded", [](auto& t) { t.file("item", "seen"); },
     [](auto& t) {
         t.file("item.new", "downloaded again");
         fs::rename(t.path("item.new"), t.path("item"));
     },
     false, true},
};

// Looks at the entry itself, not at a link's target, so a link counts as present. The error_code
// overload keeps a missing path from throwing.
bool present(const fs::path& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

class ChangedSinceTheScan : public PLFileRemoveTaskTest,
                            public testing::WithParamInterface<std::tuple<Method, ChangeCase>> {};

}  // namespace

TEST_P(ChangedSinceTheScan, OnlyWhatTheScanSawGoes) {
    const auto& [method, change] = GetParam();
    use(method);
    change.listed(tree);
    tree.file("bystander", "listed too, unchanged");
    const FileList files = filesAt({tree.path("item"), tree.path("bystander")});
    if (change.recorded)
        for (const auto& file : files) std::static_pointer_cast<PLFileObject>(file)->recordScanIdentity();
    change.between(tree);
    // The type found after the change is kept, to prove the run leaves it as it was.
    const auto after = fs::symlink_status(tree.path("item")).type();

    ASSERT_TRUE(run(files));

    EXPECT_FALSE(present(tree.path("bystander")));
    EXPECT_EQ(present(tree.path("item")), !change.goes);
    // There is one post even when the item stays, because the bystander always goes.
    ASSERT_EQ(removed.posts.size(), 1u);
    if (change.goes) {
        EXPECT_EQ(journal->lastException, nullptr);
        EXPECT_EQ(removed.posts[0], pathsOf(files));
        return;
    }
    // What is there now stays as it is, and the item tells why.
    EXPECT_EQ(fs::symlink_status(tree.path("item")).type(), after);
    EXPECT_EQ(removed.posts[0], std::vector<std::string>{tree.path("bystander").string()});
    // elsewhere exists only in the link case, where its file must keep its content.
    if (present(tree.path("elsewhere"))) {
        EXPECT_EQ(read(tree.path("elsewhere/precious")), "not seen");
    }
    const auto& exception = journal->lastException;
    ASSERT_NE(exception, nullptr);
    EXPECT_EQ(exception->code(), PLTaskErrorCode::removeFailed);
    EXPECT_THAT(*exception->failedFiles(), ElementsAre(files[0]));
    const auto own = exception->errorForFile(files[0].get());
    ASSERT_TRUE(own.has_value());
    // The failure reason reads "changed since the scan", and the run's description names the item.
    EXPECT_EQ(platform::removalReason(*own), "changed since the scan") << own->description();
    EXPECT_EQ(exception->desc(), "“item” couldn’t be removed: changed since the scan.");
}

// Four methods times six changes give 24 cases, named as method_change.
INSTANTIATE_TEST_SUITE_P(EveryMethod, ChangedSinceTheScan,
                         testing::Combine(testing::Values(kRemoveItem, kTrashItem, kViaCombine, kViaFinder),
                                          testing::ValuesIn(kChanges)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });

namespace {

// A fixed application for the uninstaller's search: it is neither a store app nor running.
struct Editor : PLAppInterface {
    std::string bundleID() const override { return "com.example.Editor"; }
    std::string bundleName() const override { return "Editor Pro"; }
    std::string version() const override { return "1.0"; }
    bool isStoreApp() const override { return false; }
    bool isMobileApp() const override { return false; }
    bool isRunning() const override { return false; }
};

class ScanThenRemove : public PLFileRemoveTaskTest, public testing::WithParamInterface<Method> {};

}  // namespace

// The uninstaller's search lists an application's files; what changed before the removal stays.
TEST_P(ScanThenRemove, TheRemovalTakesWhatTheUninstallersScanListed) {
    // The Linux layout decides where the search looks for the application's files.
    use(GetParam());
    kxptest::useLayout("linux");
    kxptest::FixtureTree home(env.home());
    // Five files that belong to the application, plus the user's own document, which the search
    // must not list.
    home.file(".config/Editor Pro/settings.ini", "kept as it was")
        .file(".config/autostart/com.example.Editor.desktop", "[Desktop Entry]\n")
        .file(".local/share/example.Editor/data", "grows")
        .file(".local/state/Editor Pro.log", "the listed log")
        .file(".cache/example.Editor/blob", "cache")
        .file("Documents/thesis.odt", "the user's own");
    auto app = std::make_shared<Editor>();
    PLAppRelatedFilesTask search;
    search.setAccessOnlyIgnoreAuth(true);
    search.setSearchApp(app);
    // The search runs with auth ignored, and its results are read right after startTask returns.
    search.startTask();
    FileList files;
    // Results come grouped by type and are flattened into one list to remove.
    for (const auto& [type, list] : search.results()) files.insert(files.end(), list.begin(), list.end());
    std::vector<std::string> listed;
    for (const auto& file : files) listed.push_back(fs::path(file->filePath()).lexically_relative(env.home()).string());
    std::sort(listed.begin(), listed.end());
    // The folders are listed whole rather than their contents, and Documents is never listed.
    ASSERT_THAT(listed, ElementsAre(".cache/example.Editor", ".config/Editor Pro",
                                    ".config/autostart/com.example.Editor.desktop", ".local/share/example.Editor",
                                    ".local/state/Editor Pro.log"));

    // Between the scan and the click: the data folder gains a file, the log is written anew
    // under its name, and the cache folder is swapped for a link to the user's documents.
    home.file(".local/share/example.Editor/more", "written later");
    home.file(".local/state/Editor Pro.log.new", "another log");
    fs::rename(home.path(".local/state/Editor Pro.log.new"), home.path(".local/state/Editor Pro.log"));
    // The cache folder is moved aside, and a link to Documents takes its name.
    fs::rename(home.path(".cache/example.Editor"), home.path(".cache/old"));
    home.symlink(".cache/example.Editor", home.path("Documents").string());

    ASSERT_TRUE(run(files));

    // The data folder goes even though it gained a file after the scan.
    for (const char* gone : {".config/Editor Pro", ".config/autostart/com.example.Editor.desktop", ".local/share/example.Editor"})
        EXPECT_FALSE(fs::exists(fs::symlink_status(home.path(gone)))) << gone;
    // The log written anew under the listed name keeps its new content.
    EXPECT_EQ(read(home.path(".local/state/Editor Pro.log")), "another log");
    EXPECT_TRUE(fs::is_symlink(home.path(".cache/example.Editor")));
    // The link was not followed: the user's document is untouched.
    EXPECT_EQ(read(home.path("Documents/thesis.odt")), "the user's own");
    const auto& exception = journal->lastException;
    ASSERT_NE(exception, nullptr);
    std::vector<std::string> held;
    // Every recorded failure carries "changed since the scan" as its reason.
    for (const auto& failure : exception->failures()) {
        held.push_back(fs::path(failure.file->filePath()).lexically_relative(env.home()).string());
        EXPECT_EQ(platform::removalReason(failure.error), "changed since the scan") << failure.error.description();
    }
    std::sort(held.begin(), held.end());
    // Exactly the swapped cache link and the rewritten log were held back.
    EXPECT_THAT(held, ElementsAre(".cache/example.Editor", ".local/state/Editor Pro.log"));
}

INSTANTIATE_TEST_SUITE_P(EveryMethod, ScanThenRemove, testing::Values(kRemoveItem, kTrashItem, kViaCombine, kViaFinder),
                         methodName);
