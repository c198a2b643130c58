/*
 * Tests for PLAuthTask, which runs a task's work only after its folders are authorised.
 * authorizationForTask runs the work at once in the website edition or when there are no folders.
 * Otherwise it takes scopes from authDirPaths and asks shouldAuthDirByUser for each. When that
 * returns true it shows a folder panel on the main thread and reports the outcome through
 * authDirCancelByUser or authDirSucess, and a refused required folder ends the run. The work then
 * runs while the granted folders' bookmarks are open. accessingForTask opens bookmarked folders
 * around the work without asking. The fixture selects the App Store edition, sets a sandbox
 * container, installs a scripted prompt and creates the folders.
 */
#include "KXPelorin/CoreServices/Permission/PLAuthTask.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "KXPelorin/CoreServices/Permission/PLFilePermission.h"
#include "KXPelorin/CoreServices/Permission/PLTaskAuth.h"
#include "PLLib/Utility/PLMacroDefines.h"
#include "Platform/Bookmarks.h"
#include "Platform/Layout.h"
#include "support/FixtureTree.h"
#include "support/MainQueue.h"
#include "support/ScriptedFolderPrompt.h"
#include "support/TestEnvironment.h"

namespace {

namespace fs = std::filesystem;
using platform::Bookmarks;
using Scope = std::shared_ptr<PLAuthScopeObjct>;

// Set both in the environment and in platform::Layout during SetUp, so the two agree.
constexpr const char* kContainerId = "com.orb.solvane.web";

// A task as the system's tasks answer: ask for a folder the bookmarks do not cover yet.
class FakeTask : public PLTaskAuth {
public:
    explicit FakeTask(std::vector<std::pair<fs::path, PLAuthWeight>> folders) : folders_(std::move(folders)) {}

    // Rebuilds scopes on every call, so scopes holds the objects of the latest run, and the tests
    // read their authed flags afterwards.
    std::vector<Scope> authDirPaths() override {
        ++authDirPathsCalls;
        scopes.clear();
        for (const auto& [path, weight] : folders_) scopes.push_back(std::make_shared<PLAuthScopeObjct>(path, weight));
        return scopes;
    }
    bool shouldAuthDirByUser(const fs::path& url) override {
        events.push_back("ask? " + url.filename().string());
        // By default a panel is wanted only for a folder without an acquired permission; askUser
        // overrides this.
        return askUser ? askUser(url) : !PLFilePermission::hasAcquiredUserPermissionForPath(url.string());
    }
    void authDirCancelByUser(const Scope& scope) override {
        // A refusal must arrive with authed still false, and a grant (below) with authed already
        // true.
        EXPECT_FALSE(scope->authed);
        events.push_back("refused " + scope->path.filename().string());
    }
    void authDirSucess(const Scope& scope) override {
        EXPECT_TRUE(scope->authed);
        events.push_back("granted " + scope->path.filename().string());
    }

    int authDirPathsCalls = 0;
    std::vector<Scope> scopes;
    std::vector<std::string> events;
    std::function<bool(const fs::path&)> askUser;

private:
    std::vector<std::pair<fs::path, PLAuthWeight>> folders_;
};

// What the work sees: how often it ran and which folders were open while it did.
struct Work {
    int runs = 0;
    std::map<fs::path, int> accessSeen;
    std::thread::id thread;

    // watched is captured by value. The access count read during the run shows which bookmarks
    // were open while the work ran. Work must outlive the returned completion, since it captures
    // this.
    PLAuthTask::Completion completion(std::vector<fs::path> watched) {
        return [this, watched] {
            ++runs;
            thread = std::this_thread::get_id();
            for (const auto& folder : watched) accessSeen[folder] = Bookmarks::accessCount(folder);
        };
    }
};

class PLAuthTaskTest : public testing::Test {
protected:
    void SetUp() override {
        // Saved so TearDown can restore whatever edition was set before.
        wasAppStore = PLMacroDefines::isAppStoreVersion();
        PLMacroDefines::setIsAppStoreVersion(true);
        setenv("APP_SANDBOX_CONTAINER_ID", kContainerId, 1);
        platform::Layout::setContainerIdentifier(kContainerId);
        // Tests script it with willAnswer or willCancel, and answers are used in the order the
        // panels appear.
        prompt = kxptest::ScriptedFolderPrompt::install();
        kxptest::FixtureTree(env.systemRoot()).dir("Applications");
        kxptest::FixtureTree(home).dir("Work").dir("Other");
    }

    void TearDown() override {
        platform::FolderPrompt::setCurrent(nullptr);
        unsetenv("APP_SANDBOX_CONTAINER_ID");
        PLMacroDefines::setIsAppStoreVersion(wasAppStore);
    }

    // Stores a bookmark for the folder, as an earlier granted run would have.
    void bookmark(const fs::path& folder) {
        PLFilePermission permission;
        permission.bookmarkPermissionDataForPathUrl(folder);
        ASSERT_TRUE(PLFilePermission::hasAcquiredUserPermissionForPath(folder.string()));
    }

    kxptest::TestEnvironment& env = kxptest::TestEnvironment::current();
    const fs::path home = env.home();
    const fs::path applications = env.systemRoot() / "Applications";
    std::shared_ptr<kxptest::ScriptedFolderPrompt> prompt;
    bool wasAppStore = false;
};

TEST_F(PLAuthTaskTest, WebsiteEditionRunsAtOnceWithoutLookingAtFolders) {
    PLMacroDefines::setIsAppStoreVersion(false);
    FakeTask task({{home, PLAuthWeight::optional}, {applications, PLAuthWeight::required}});
    Work work;
    // The website edition never calls authDirPaths and never shows a panel, and both calls run the
    // work before they return.
    PLAuthTask::authorizationForTask(task, work.completion({}));
    PLAuthTask::accessingForTask(task, work.completion({}));

    EXPECT_EQ(work.runs, 2);
    EXPECT_EQ(task.authDirPathsCalls, 0);
    EXPECT_TRUE(task.events.empty());
    EXPECT_EQ(prompt->askCount(), 0u);
}

TEST_F(PLAuthTaskTest, TaskWithoutFoldersRunsAtOnceInBothEditions) {
    // A task with no folders runs at once in either edition.
    for (bool appStore : {true, false}) {
        SCOPED_TRACE(appStore ? "App Store" : "website");
        PLMacroDefines::setIsAppStoreVersion(appStore);
        FakeTask task({});
        Work work;
        PLAuthTask::authorizationForTask(task, work.completion({}));
        EXPECT_EQ(work.runs, 1);
        PLAuthTask::accessingForTask(task, work.completion({}));
        EXPECT_EQ(work.runs, 2);
    }
    EXPECT_EQ(prompt->askCount(), 0u);
}

TEST_F(PLAuthTaskTest, MissingCompletionIsAllowed) {
    FakeTask task({{home / "Work", PLAuthWeight::required}});
    prompt->willAnswer(home / "Work");
    // A null completion is allowed. The scope is still authorised, and accessing leaves no
    // bookmark open.
    PLAuthTask::authorizationForTask(task, nullptr);
    EXPECT_TRUE(task.scopes[0]->authed);
    PLAuthTask::accessingForTask(task, nullptr);
    EXPECT_EQ(Bookmarks::accessCount(home / "Work"), 0);
}

TEST_F(PLAuthTaskTest, BookmarkedFoldersRunWithoutPanelsInsideAccessToAll) {
    bookmark(home);
    bookmark(applications);
    FakeTask task({{home, PLAuthWeight::optional}, {applications, PLAuthWeight::required}});
    Work work;
    // Both folders are bookmarked, so shouldAuthDirByUser returns false for each in order and no
    // panel appears. Their access count is 1 during the work and back to 0 after it.
    PLAuthTask::authorizationForTask(task, work.completion({home, applications}));

    EXPECT_EQ(work.runs, 1);
    EXPECT_EQ(prompt->askCount(), 0u);
    EXPECT_EQ(task.events, (std::vector<std::string>{"ask? home", "ask? Applications"}));
    for (const auto& scope : task.scopes) EXPECT_TRUE(scope->authed);
    EXPECT_EQ(work.accessSeen[home], 1);
    EXPECT_EQ(work.accessSeen[applications], 1);
    EXPECT_EQ(Bookmarks::accessCount(home), 0);
    EXPECT_EQ(Bookmarks::accessCount(applications), 0);
}

TEST_F(PLAuthTaskTest, DiscoveryRunsWhenOnlyTheOptionalHomeIsRefused) {
    FakeTask task({{home, PLAuthWeight::optional}, {applications, PLAuthWeight::required}});
    // The first panel, for home, is cancelled, and the second, for Applications, is answered.
    prompt->willCancel();
    prompt->willAnswer(applications);
    Work work;
    PLAuthTask::authorizationForTask(task, work.completion({home, applications}));

    EXPECT_EQ(work.runs, 1);
    EXPECT_EQ(task.events,
              (std::vector<std::string>{"ask? home", "refused home", "ask? Applications", "granted Applications"}));
    EXPECT_FALSE(task.scopes[0]->authed);
    EXPECT_TRUE(task.scopes[1]->authed);
    EXPECT_EQ(work.accessSeen[applications], 1);
    // The refused optional folder is not opened for the work.
    EXPECT_EQ(work.accessSeen[home], 0);
    EXPECT_EQ(Bookmarks::accessCount(applications), 0);

    // The panels asked for exactly those folders.
    auto asked = prompt->asked();
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].request.directoryURL, home);
    EXPECT_EQ(asked[1].request.directoryURL, applications);
}

TEST_F(PLAuthTaskTest, RefusedRequiredFolderStopsTheRunThere) {
    // The required folder comes first and is refused, so home is never asked and the scripted
    // answer for it goes unused.
    FakeTask task({{applications, PLAuthWeight::required}, {home, PLAuthWeight::optional}});
    prompt->willCancel();
    prompt->willAnswer(home);
    Work work;
    PLAuthTask::authorizationForTask(task, work.completion({}));

    EXPECT_EQ(work.runs, 0);
    EXPECT_EQ(task.events, (std::vector<std::string>{"ask? Applications", "refused Applications"}));
    EXPECT_EQ(prompt->askCount(), 1u);
    EXPECT_FALSE(task.scopes[1]->authed);
}

TEST_F(PLAuthTaskTest, RunWhoseFoldersAreRefusedNeverReachesRunningOrFinished) {
    enum class State { ready, running, finished };
    struct Case {
        const char* name;
        std::vector<std::pair<fs::path, PLAuthWeight>> folders;
        int refusals;
    };
    const std::vector<Case> cases = {
        {"one optional folder", {{home / "Work", PLAuthWeight::optional}}, 1},
        {"every optional folder", {{home / "Work", PLAuthWeight::optional}, {home / "Other", PLAuthWeight::optional}}, 2},
        {"the required folder", {{home / "Work", PLAuthWeight::optional}, {applications, PLAuthWeight::required}}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // No answer is scripted, and the expected refusal counts show that every panel comes back
        // refused. The first case shows that a run whose only folder, though optional, is refused
        // does not run either.
        FakeTask task(c.folders);
        std::vector<State> states{State::ready};
        PLAuthTask::authorizationForTask(task, [&] {
            states.push_back(State::running);
            states.push_back(State::finished);
        });
        EXPECT_EQ(states, std::vector<State>{State::ready});
        int refusals = 0;
        // rfind at position 0 acts as a prefix test.
        for (const auto& event : task.events) refusals += event.rfind("refused ", 0) == 0;
        EXPECT_EQ(refusals, c.refusals);
    }
}

TEST_F(PLAuthTaskTest, OptionalFoldersRunInsideAccessToTheGrantedOnes) {
    FakeTask task({{home / "Work", PLAuthWeight::optional}, {home / "Other", PLAuthWeight::optional}});
    prompt->willCancel();
    prompt->willAnswer(home / "Other");
    Work work;
    PLAuthTask::authorizationForTask(task, work.completion({home / "Work", home / "Other"}));

    EXPECT_EQ(work.runs, 1);
    EXPECT_EQ(work.accessSeen[home / "Other"], 1);
    // The refused folder stays closed, and the granted one is open only while the work runs.
    EXPECT_EQ(work.accessSeen[home / "Work"], 0);
    EXPECT_EQ(Bookmarks::accessCount(home / "Other"), 0);
}

TEST_F(PLAuthTaskTest, FolderTheTaskNeedNotAskForIsAuthorisedSilently) {
    FakeTask task({{home / "Work", PLAuthWeight::required}});
    // The task needs no panel, so the folder is authorised without a refusal or grant callback.
    task.askUser = [](const fs::path&) { return false; };
    Work work;
    PLAuthTask::authorizationForTask(task, work.completion({}));

    EXPECT_EQ(work.runs, 1);
    EXPECT_TRUE(task.scopes[0]->authed);
    EXPECT_EQ(task.events, std::vector<std::string>{"ask? Work"});
    EXPECT_EQ(prompt->askCount(), 0u);
}

TEST_F(PLAuthTaskTest, GrantedFolderIsKeptForTheNextRun) {
    // Only one answer is scripted; the second run must rely on the bookmark the first one stored.
    prompt->willAnswer(home / "Work");
    {
        FakeTask task({{home / "Work", PLAuthWeight::required}});
        Work work;
        PLAuthTask::authorizationForTask(task, work.completion({}));
        EXPECT_EQ(work.runs, 1);
        EXPECT_EQ(task.events, (std::vector<std::string>{"ask? Work", "granted Work"}));
    }
    FakeTask next({{home / "Work", PLAuthWeight::required}});
    Work work;
    PLAuthTask::authorizationForTask(next, work.completion({home / "Work"}));
    EXPECT_EQ(work.runs, 1);
    EXPECT_EQ(work.accessSeen[home / "Work"], 1);
    EXPECT_EQ(next.events, std::vector<std::string>{"ask? Work"});
    EXPECT_EQ(prompt->askCount(), 1u);
}

TEST_F(PLAuthTaskTest, WorkerThreadRunIsAskedOnTheMainThreadAndWorksOnItsOwn) {
    FakeTask task({{home / "Work", PLAuthWeight::required}});
    prompt->willAnswer(home / "Work");
    Work work;
    std::thread::id workerId;
    int runsWhenReturned = -1;
    std::atomic<bool> done{false};
    // The panel must be shown on the main thread, so the test pumps the main queue until the
    // worker is done. The work runs on the worker, and the call returns only after the work has
    // run.
    std::thread worker([&] {
        workerId = std::this_thread::get_id();
        PLAuthTask::authorizationForTask(task, work.completion({home / "Work"}));
        runsWhenReturned = work.runs;
        done = true;
    });
    ASSERT_TRUE(kxptest::MainQueue::runUntil([&] { return done.load(); }));
    worker.join();

    EXPECT_EQ(runsWhenReturned, 1);
    EXPECT_EQ(work.thread, workerId);
    EXPECT_EQ(work.accessSeen[home / "Work"], 1);
    auto asked = prompt->asked();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_TRUE(asked[0].onMainThread);
}

TEST_F(PLAuthTaskTest, WithoutAPromptTheFolderIsRefusedAndNothingHangs) {
    // With no prompt the folder is refused. The worker is joined without pumping the main queue,
    // so the call must not wait on it.
    platform::FolderPrompt::setCurrent(nullptr);
    FakeTask task({{applications, PLAuthWeight::required}});
    Work work;
    std::thread worker([&] { PLAuthTask::authorizationForTask(task, work.completion({})); });
    worker.join();
    EXPECT_EQ(work.runs, 0);
    EXPECT_EQ(task.events, (std::vector<std::string>{"ask? Applications", "refused Applications"}));
}

TEST_F(PLAuthTaskTest, AccessingOpensEveryFolderAroundTheWorkAndNeverAsks) {
    bookmark(home / "Work");
    bookmark(applications);
    FakeTask task({{home / "Work", PLAuthWeight::optional},
                   {home / "Other", PLAuthWeight::optional},
                   {applications, PLAuthWeight::required}});
    Work work;
    // Calls authDirPaths once and never shouldAuthDirByUser. Only bookmarked folders are opened,
    // so "Other" stays at 0, and all are closed after the work.
    PLAuthTask::accessingForTask(task, work.completion({home / "Work", home / "Other", applications}));

    EXPECT_EQ(work.runs, 1);
    EXPECT_EQ(task.authDirPathsCalls, 1);
    EXPECT_TRUE(task.events.empty());
    EXPECT_EQ(prompt->askCount(), 0u);
    EXPECT_EQ(work.accessSeen[home / "Work"], 1);
    EXPECT_EQ(work.accessSeen[home / "Other"], 0);
    EXPECT_EQ(work.accessSeen[applications], 1);
    EXPECT_EQ(Bookmarks::accessCount(home / "Work"), 0);
    EXPECT_EQ(Bookmarks::accessCount(applications), 0);
}

}  // namespace
