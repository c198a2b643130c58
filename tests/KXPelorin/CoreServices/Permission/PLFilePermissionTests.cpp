#include "KXPelorin/CoreServices/Permission/PLFilePermission.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Bookmarks.h"
#include "Platform/Layout.h"
#include "Platform/PropertyList.h"
#include "Platform/UserDefaults.h"
#include "support/FixtureTree.h"
#include "support/MainQueue.h"
#include "support/ScriptedFolderPrompt.h"
#include "support/TestEnvironment.h"

namespace {

namespace fs = std::filesystem;
using platform::Bookmarks;
using platform::FolderPrompt;
using platform::UserDefaults;

constexpr const char* kContainerId = "com.orb.solvane.web";

// A folder's key, spelled out: the tests' paths need no percent-encoding.
std::string keyOf(const fs::path& folder) { return "file://" + folder.string() + "/"; }

std::vector<std::string> bookmarkKeys() {
    std::vector<std::string> keys;
    for (const auto& [key, value] : UserDefaults::standard()->dictionaryRepresentation())
        if (key.rfind("file://", 0) == 0) keys.push_back(key);
    return keys;
}

struct Outcome {
    bool returned = false;
    std::vector<fs::path> granted;
    int cancels = 0;
    int accessDuringCallback = -1;
    std::thread::id callbackThread;
};

class PLFilePermissionTest : public testing::Test {
protected:
    void SetUp() override {
        setenv("APP_SANDBOX_CONTAINER_ID", kContainerId, 1);
        platform::Layout::setContainerIdentifier(kContainerId);
        prompt = kxptest::ScriptedFolderPrompt::install();
        tree.dir("Work/Project/Sub").dir("Work/Other").dir("Workshop").dir("My Folder");
    }

    void TearDown() override {
        FolderPrompt::setCurrent(nullptr);
        unsetenv("APP_SANDBOX_CONTAINER_ID");
    }

    static Outcome access(const fs::path& folder, bool forFutureUse) {
        Outcome outcome;
        outcome.returned = PLFilePermission::accessPath(
            folder.string(), forFutureUse,
            [&](const fs::path& url) {
                outcome.granted.push_back(url);
                outcome.accessDuringCallback = Bookmarks::accessCount(url);
                outcome.callbackThread = std::this_thread::get_id();
            },
            [&] { ++outcome.cancels; });
        return outcome;
    }

    // Grants a folder through the flow, as a user answering the panel would.
    void grant(const fs::path& folder) {
        prompt->willAnswer(folder);
        ASSERT_TRUE(access(folder, true).returned);
    }

    static void replaceFolder(const fs::path& folder) {
        const fs::path aside = folder.string() + ".old";
        fs::rename(folder, aside);
        fs::create_directory(folder);
        fs::remove_all(aside);
    }

    const fs::path home = kxptest::TestEnvironment::current().home();
    kxptest::FixtureTree tree{home};
    std::shared_ptr<kxptest::ScriptedFolderPrompt> prompt;
};

TEST_F(PLFilePermissionTest, OutsideTheSandboxEverythingIsGrantedWithoutAPanel) {
    unsetenv("APP_SANDBOX_CONTAINER_ID");
    EXPECT_FALSE(PLFilePermission::instance()->isSandboxed);

    Outcome outcome = access(home / "Work/../Work/Project", true);
    EXPECT_TRUE(outcome.returned);
    ASSERT_EQ(outcome.granted.size(), 1u);
    EXPECT_EQ(outcome.granted[0], home / "Work/Project");
    EXPECT_EQ(outcome.cancels, 0);
    EXPECT_EQ(prompt->askCount(), 0u);
    EXPECT_TRUE(bookmarkKeys().empty());

    EXPECT_TRUE(PLFilePermission::hasAcquiredUserPermissionForPath((home / "Missing").string()));
    EXPECT_FALSE(PLFilePermission::beginAccessingPath((home / "Work").string()));
    PLFilePermission::endAccessingPath((home / "Work").string());
    EXPECT_EQ(Bookmarks::accessCount(home / "Work"), 0);
}

TEST_F(PLFilePermissionTest, GrantedFolderIsStoredUnderItsFileUrlInTheStandardDefaults) {
    const fs::path folder = home / "My Folder";
    grant(folder);

    const std::string key = "file://" + home.string() + "/My%20Folder/";
    EXPECT_EQ(bookmarkKeys(), std::vector<std::string>{key});

    // On disk, in the main application's own domain, not the shared suite.
    auto defaults = UserDefaults::standard();
    auto onDisk = platform::PropertyList::readFile(defaults->filePath());
    ASSERT_TRUE(onDisk.ok()) << onDisk.error().description();
    const auto* data = (*onDisk)[key].get<platform::Data>();
    ASSERT_NE(data, nullptr);
    auto resolved = Bookmarks::resolve(*data);
    ASSERT_TRUE(resolved.ok());
    EXPECT_EQ(resolved->path, folder);
    EXPECT_FALSE(resolved->isStale);
    EXPECT_TRUE(PLFilePermission::hasAcquiredUserPermissionForPath(folder.string()));
}

TEST_F(PLFilePermissionTest, FirstAccessAsksForTheFolderAndRunsTheCallbackInsideAccess) {
    const fs::path folder = home / "Work/Project";
    prompt->willAnswer(folder);

    Outcome outcome = access(folder, true);
    EXPECT_TRUE(outcome.returned);
    ASSERT_EQ(outcome.granted.size(), 1u);
    EXPECT_EQ(outcome.granted[0], folder);
    EXPECT_EQ(outcome.accessDuringCallback, 1);
    EXPECT_EQ(Bookmarks::accessCount(folder), 0);
    EXPECT_EQ(outcome.cancels, 0);

    auto asked = prompt->asked();
    ASSERT_EQ(asked.size(), 1u);
    const auto& panel = asked[0].request;
    EXPECT_EQ(panel.directoryURL, folder);
    EXPECT_EQ(panel.title, "文件访问");
    EXPECT_EQ(panel.prompt, "允许");
    EXPECT_EQ(panel.allowedFileTypes, std::vector<std::string>{"none"});
    EXPECT_TRUE(panel.canChooseDirectories);
    EXPECT_FALSE(panel.canChooseFiles);
    EXPECT_FALSE(panel.canCreateDirectories);
    EXPECT_FALSE(panel.allowsMultipleSelection);
    EXPECT_FALSE(panel.allowsOtherFileTypes);
    EXPECT_FALSE(panel.extensionHidden);
    EXPECT_TRUE(panel.showsHiddenFiles);
    EXPECT_EQ(panel.message, PLFilePermission().hintMessageForOpenPanel);
    EXPECT_FALSE(panel.message.empty());

    // The stored bookmark answers the next request without a panel.
    Outcome again = access(folder / "Sub", true);
    EXPECT_TRUE(again.returned);
    EXPECT_EQ(again.granted, std::vector<fs::path>{folder});
    EXPECT_EQ(prompt->askCount(), 1u);
}

TEST_F(PLFilePermissionTest, BookmarkIsMadeForTheFolderAskedForNotTheHigherOnePicked) {
    prompt->willAnswer(home / "Work");
    Outcome outcome = access(home / "Work/Project", true);
    EXPECT_TRUE(outcome.returned);
    EXPECT_EQ(outcome.granted, std::vector<fs::path>{home / "Work"});
    EXPECT_EQ(bookmarkKeys(), std::vector<std::string>{keyOf(home / "Work/Project")});
    EXPECT_FALSE(PLFilePermission::hasAcquiredUserPermissionForPath((home / "Work/Other").string()));
}

TEST_F(PLFilePermissionTest, CancelledPanelCallsCancelAndStoresNothing) {
    prompt->willCancel();
    Outcome outcome = access(home / "Work", true);
    EXPECT_FALSE(outcome.returned);
    EXPECT_EQ(outcome.cancels, 1);
    EXPECT_TRUE(outcome.granted.empty());
    EXPECT_TRUE(bookmarkKeys().empty());
    EXPECT_FALSE(PLFilePermission::hasAcquiredUserPermissionForPath((home / "Work").string()));
}

TEST_F(PLFilePermissionTest, GrantNotKeptForFutureUseAsksAgainNextTime) {
    prompt->willAnswer(home / "Work");
    EXPECT_TRUE(access(home / "Work", false).returned);
    EXPECT_TRUE(bookmarkKeys().empty());

    prompt->willCancel();
    EXPECT_FALSE(access(home / "Work", false).returned);
    EXPECT_EQ(prompt->askCount(), 2u);
}

TEST_F(PLFilePermissionTest, MissingFolderOpensThePanelAtItsNearestExistingParent) {
    const fs::path missing = home / "Work/Project/Missing/Deeper";
    prompt->willAnswer(home / "Work/Project");

    Outcome outcome = access(missing, true);
    EXPECT_TRUE(outcome.returned);
    EXPECT_EQ(outcome.granted, std::vector<fs::path>{home / "Work/Project"});

    auto asked = prompt->asked();
    ASSERT_EQ(asked.size(), 1u);
    const auto& panel = asked[0].request;
    EXPECT_EQ(panel.directoryURL, home / "Work/Project");
    // The panel outlives the object that made it: its test still answers.
    ASSERT_TRUE(panel.shouldEnableURL);
    EXPECT_TRUE(panel.shouldEnableURL(home / "Work/Project"));
    EXPECT_TRUE(panel.shouldEnableURL(home / "Work"));
    EXPECT_TRUE(panel.shouldEnableURL("/"));
    EXPECT_FALSE(panel.shouldEnableURL(home / "Work/Project/Sub"));
    EXPECT_FALSE(panel.shouldEnableURL(home / "Work/Other"));

    // A folder that does not exist cannot be bookmarked: the next request asks again.
    EXPECT_TRUE(bookmarkKeys().empty());
    prompt->willCancel();
    EXPECT_FALSE(access(missing, true).returned);
    EXPECT_EQ(prompt->askCount(), 2u);
}

TEST_F(PLFilePermissionTest, PanelEnablesTheExpectedFolderAndItsParentsOnly) {
    PLFilePermission permission;
    permission.expectedUrlForOpenPanel = home / "Work/Project";
    const std::vector<std::pair<fs::path, bool>> cases = {
        {home / "Work/Project", true},
        {home / "Work/Project/", true},
        {home / "Work", true},
        {home, true},
        {"/", true},
        {home / "Work/Project/Sub", false},
        {home / "Work/Proj", false},
        {home / "Work/Other", false},
        {home / "work", false},
    };
    for (const auto& [candidate, enabled] : cases) {
        SCOPED_TRACE(candidate.string());
        EXPECT_EQ(permission.panelShouldEnableURL(candidate), enabled);
    }
}

TEST_F(PLFilePermissionTest, FolderHoldingTheHomeStoresItsOwnAndTheHomesBookmark) {
    const fs::path holder = home.parent_path();
    prompt->willAnswer(holder);
    EXPECT_TRUE(access(holder, true).returned);

    auto keys = bookmarkKeys();
    std::sort(keys.begin(), keys.end());
    std::vector<std::string> expected = {keyOf(holder), keyOf(home)};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(keys, expected);
}

TEST_F(PLFilePermissionTest, StaleBookmarkIsRenewedWithoutAPanel) {
    const fs::path folder = home / "Work/Project";
    grant(folder);
    replaceFolder(folder);
    {
        auto data = PLFilePermission::bookmarkDataForPathUrl(folder);
        ASSERT_TRUE(data);
        EXPECT_TRUE(Bookmarks::resolve(*data)->isStale);
    }

    Outcome outcome = access(folder, false);
    EXPECT_TRUE(outcome.returned);
    EXPECT_EQ(outcome.granted, std::vector<fs::path>{folder});
    EXPECT_EQ(prompt->askCount(), 1u);

    auto data = PLFilePermission::bookmarkDataForPathUrl(folder);
    ASSERT_TRUE(data);
    auto resolved = Bookmarks::resolve(*data);
    ASSERT_TRUE(resolved.ok());
    EXPECT_FALSE(resolved->isStale);
}

TEST_F(PLFilePermissionTest, BookmarkThatDoesNotResolveCountsAsNone) {
    const fs::path folder = home / "Work";
    PLFilePermission::setBookmarkData(platform::Data{'b', 'a', 'd'}, folder);
    EXPECT_EQ(bookmarkKeys(), std::vector<std::string>{keyOf(folder)});

    EXPECT_FALSE(PLFilePermission::hasAcquiredUserPermissionForPath(folder.string()));
    EXPECT_FALSE(PLFilePermission::beginAccessingPath(folder.string()));
    EXPECT_EQ(Bookmarks::accessCount(folder), 0);

    // A later grant overwrites the broken value.
    grant(folder);
    EXPECT_EQ(prompt->askCount(), 1u);
    EXPECT_TRUE(PLFilePermission::hasAcquiredUserPermissionForPath(folder.string()));
}

TEST_F(PLFilePermissionTest, CoverageFollowsWholePathComponents) {
    grant(home / "Work");
    const std::vector<std::pair<fs::path, bool>> cases = {
        {home / "Work", true},
        {home / "Work/Project/Sub", true},
        {home / "Work/Not/Yet/Made", true},
        {home / "Workshop", false},  // beside it, sharing the text
        {home, false},               // above it
        {home / "work/Project", false},  // differs in letter case
    };
    for (const auto& [path, covered] : cases) {
        SCOPED_TRACE(path.string());
        EXPECT_EQ(PLFilePermission::hasAcquiredUserPermissionForPath(path.string()), covered);
    }
}

TEST_F(PLFilePermissionTest, NearestBookmarkedFolderCovers) {
    grant(home / "Work/Project");
    grant(home / "Work");
    EXPECT_EQ(PLFilePermission::bookmarkedParentOf(home / "Work/Project/Sub"), home / "Work/Project");
    EXPECT_EQ(PLFilePermission::bookmarkedParentOf(home / "Work/Project"), home / "Work/Project");
    EXPECT_EQ(PLFilePermission::bookmarkedParentOf(home / "Work/Other"), home / "Work");
    EXPECT_EQ(PLFilePermission::bookmarkedParentOf(home / "Workshop/x"), home / "Workshop/x");
}

TEST_F(PLFilePermissionTest, ContainerHomeRequestsUseTheRealHomesBookmarks) {
    const fs::path containerHome = platform::Layout::platformHome();
    ASSERT_EQ(containerHome, home / "Library/Containers" / kContainerId / "Data");
    grant(home / "Work");

    EXPECT_TRUE(PLFilePermission::hasAcquiredUserPermissionForPath("~/Work/Project"));
    EXPECT_EQ(PLFilePermission::bookmarkedParentOf(containerHome / "Work/Project"), home / "Work");
    EXPECT_TRUE(PLFilePermission::bookmarkDataForPathUrl(containerHome / "Work").has_value());

    // Stored through a container path, the key names the real home.
    auto data = Bookmarks::create(home / "Workshop");
    ASSERT_TRUE(data.ok());
    PLFilePermission::setBookmarkData(*data, containerHome / "Workshop");
    EXPECT_TRUE(UserDefaults::standard()->contains(keyOf(home / "Workshop")));

    EXPECT_EQ(PLFilePermission::removeHomeRedirection((containerHome / "Documents/a").string()),
              (home / "Documents/a").string());
}

TEST_F(PLFilePermissionTest, RemoveHomeRedirectionLeavesPathsOutsideTheSandboxAlone) {
    unsetenv("APP_SANDBOX_CONTAINER_ID");
    const std::string path = (home / "Library/Containers" / kContainerId / "Data/x").string();
    EXPECT_EQ(PLFilePermission::removeHomeRedirection(path), path);
}

TEST_F(PLFilePermissionTest, AccessIsBegunAndEndedOnTheCoveringBookmark) {
    grant(home / "Work");
    EXPECT_TRUE(PLFilePermission::beginAccessingPath((home / "Work/Project/Sub").string()));
    EXPECT_EQ(Bookmarks::accessCount(home / "Work"), 1);
    PLFilePermission::endAccessingPath((home / "Work/Project/Sub").string());
    EXPECT_EQ(Bookmarks::accessCount(home / "Work"), 0);

    EXPECT_FALSE(PLFilePermission::beginAccessingPath((home / "Workshop").string()));
    EXPECT_EQ(Bookmarks::accessCount(home / "Workshop"), 0);
    PLFilePermission::endAccessingPath((home / "Workshop").string());
    EXPECT_EQ(prompt->askCount(), 1u);  // beginning access never asks
}

TEST_F(PLFilePermissionTest, WorkerThreadIsAnsweredOnTheMainThreadAndCalledBackOnItsOwn) {
    const fs::path folder = home / "Work";
    prompt->willAnswer(folder);
    Outcome outcome;
    std::thread::id workerId;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        workerId = std::this_thread::get_id();
        outcome = access(folder, true);
        done = true;
    });
    ASSERT_TRUE(kxptest::MainQueue::runUntil([&] { return done.load(); }));
    worker.join();

    EXPECT_TRUE(outcome.returned);
    EXPECT_EQ(outcome.granted, std::vector<fs::path>{folder});
    EXPECT_EQ(outcome.callbackThread, workerId);
    auto asked = prompt->asked();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_TRUE(asked[0].onMainThread);
    EXPECT_EQ(asked[0].request.presentation, platform::FolderPromptRequest::Presentation::sheet);
    EXPECT_EQ(bookmarkKeys(), std::vector<std::string>{keyOf(folder)});
}

TEST_F(PLFilePermissionTest, WithoutAPromptTheRequestIsCancelledNeverHangs) {
    FolderPrompt::setCurrent(nullptr);
    Outcome onMain = access(home / "Work", true);
    EXPECT_FALSE(onMain.returned);
    EXPECT_EQ(onMain.cancels, 1);

    Outcome onWorker;
    std::thread worker([&] { onWorker = access(home / "Work", true); });
    worker.join();
    EXPECT_FALSE(onWorker.returned);
    EXPECT_EQ(onWorker.cancels, 1);
    EXPECT_TRUE(bookmarkKeys().empty());
}

TEST_F(PLFilePermissionTest, RemovingPermissionDataTouchesOnlyBookmarks) {
    grant(home / "Work");
    grant(home / "Workshop");
    auto defaults = UserDefaults::standard();
    defaults->set("OtherSetting", true);
    defaults->set("file-like", "x");

    PLFilePermission::unsetBookmarkDataForPathUrl(home / "Workshop");
    EXPECT_EQ(bookmarkKeys(), std::vector<std::string>{keyOf(home / "Work")});

    PLFilePermission::removeAllPermissionData();
    EXPECT_TRUE(bookmarkKeys().empty());
    EXPECT_TRUE(defaults->contains("OtherSetting"));
    EXPECT_TRUE(defaults->contains("file-like"));
}

}  // namespace
