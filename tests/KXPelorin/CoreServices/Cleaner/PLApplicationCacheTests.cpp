#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>

#include "KXPelorin/CoreServices/Cleaner/CleanerFixture.h"
#include "KXPelorin/CoreServices/Cleaner/PLApplicationCache.h"
#include "Platform/Dispatch.h"
#include "support/FixtureShare.h"
#include "support/FixtureTree.h"
#include "support/MainQueue.h"
#include "support/TestEnvironment.h"
#include "support/TrappedLookups.h"

namespace fs = std::filesystem;
using cleanertest::allPaths;
using cleanertest::asCategory;
using cleanertest::asSubItem;
using cleanertest::home;
using cleanertest::named;
using cleanertest::namesOf;
using Names = std::set<std::string>;

namespace {

struct Scan {
    PLJunkItemList items;
    PLUnreadablePlaces unreadable;
    int calls = 0;
    bool onMainThread = false;
};

Scan scan() {
    PLApplicationCache scanner;
    auto result = std::make_shared<Scan>();
    auto calls = std::make_shared<std::atomic<int>>(0);
    scanner.startWith(home().string(), [result, calls](PLJunkItemList items, PLUnreadablePlaces unreadable) {
        result->items = std::move(items);
        result->unreadable = std::move(unreadable);
        result->onMainThread = platform::dispatch::isMainThread();
        ++*calls;
    });
    EXPECT_TRUE(kxptest::MainQueue::runUntil([&] { return calls->load() > 0; }));
    kxptest::MainQueue::drain();
    result->calls = calls->load();
    EXPECT_TRUE(cleanertest::waitForSizes(result->items));
    return *result;
}

fs::path xdgCache() { return std::getenv("XDG_CACHE_HOME"); }

// One application's container in each layout, with its caches folder's entries.
void container(kxptest::FixtureTree& tree, const std::string& containers, const std::string& name,
               const std::string& caches, std::initializer_list<const char*> entries) {
    tree.dir(containers + "/" + name + "/" + caches);
    for (const char* entry : entries) tree.file(containers + "/" + name + "/" + caches + "/" + entry, "x");
}

}  // namespace

TEST(PLApplicationCache, FindsUserCachesAndContainerCachesInTheMacosLayout) {
    cleanertest::useLayout("macos");
    kxptest::FixtureTree tree(home());
    tree.sparseFile("Library/Caches/com.example.app/data.bin", 4096)
        .file("Library/Caches/空间 %#/cache.db", "12345")
        .dir("Library/Caches/Google/Chrome")
        .dir("Library/Caches/com.apple.Safari/fsCachedData")
        .dir("Library/Caches/Firefox/Profiles")
        .file("Library/Caches/.hidden", "x");
    container(tree, "Library/Containers", "com.example.one", "Data/Library/Caches", {"only.db"});
    container(tree, "Library/Containers", "com.example.three", "Data/Library/Caches", {"a", "b", "c"});
    container(tree, "Library/Containers", "com.example.empty", "Data/Library/Caches", {});
    container(tree, "Library/Containers", "com.example.hidden", "Data/Library/Caches", {".only-hidden"});
    tree.dir("Library/Containers/com.example.nocaches/Data");

    Scan result = scan();
    EXPECT_EQ(result.calls, 1);
    EXPECT_TRUE(result.onMainThread);
    EXPECT_EQ(namesOf(result.items), (Names{"com.example.app", "空间 %#", "only.db", "com.example.three"}));

    auto app = asSubItem(named(result.items, "com.example.app"));
    ASSERT_TRUE(app);
    EXPECT_EQ(app->path(), (home() / "Library/Caches/com.example.app").string());
    EXPECT_TRUE(app->selected());
    EXPECT_EQ(app->size(), 4096u);
    EXPECT_EQ(app->displayName(), "com.example.app");
    EXPECT_EQ(asSubItem(named(result.items, "空间 %#"))->size(), 5u);

    auto lone = asSubItem(named(result.items, "only.db"));
    ASSERT_TRUE(lone);
    EXPECT_EQ(lone->path(), (home() / "Library/Containers/com.example.one/Data/Library/Caches/only.db").string());
    EXPECT_TRUE(lone->selected());

    auto three = asCategory(named(result.items, "com.example.three"));
    ASSERT_TRUE(three);
    EXPECT_EQ(namesOf(three->subItems()), (Names{"a", "b", "c"}));
    EXPECT_TRUE(three->isExpand());
    EXPECT_TRUE(three->confirmIsExpanded());
    EXPECT_EQ(three->icon().themeName, "folder");
    EXPECT_EQ(three->stateValue(), 1u);
    EXPECT_EQ(three->totalSize(), 3u);
    EXPECT_TRUE(three->path().empty());
}

TEST(PLApplicationCache, FindsXdgCachesAndFlatpakCachesInTheLinuxLayout) {
    kxptest::FixtureTree tree(home());
    kxptest::FixtureTree cache(xdgCache());
    cache.sparseFile("fontconfig/cache-1", 2048)
        .file("thumbnails 缩略图 %#/normal/a.png", "png")
        .dir("google-chrome/Default/Cache")
        .dir("mozilla/firefox/abc.default-release/cache2")
        .file(".hidden-cache", "x");
    container(tree, ".var/app", "org.example.One", "cache", {"fontconfig"});
    container(tree, ".var/app", "org.example.Three", "cache", {"a", "b", "c"});
    container(tree, ".var/app", "org.example.Empty", "cache", {});
    tree.dir(".var/app/org.example.Data/data");
    // The other layout's places mean nothing here.
    tree.dir("Library/Caches/com.example.app/x");

    Scan result = scan();
    EXPECT_EQ(result.calls, 1);
    EXPECT_TRUE(result.onMainThread);
    EXPECT_EQ(namesOf(result.items), (Names{"fontconfig", "thumbnails 缩略图 %#", "org.example.Three"}));

    auto fonts = asSubItem(named(result.items, "fontconfig"));
    ASSERT_TRUE(fonts);
    EXPECT_TRUE(fonts->path() == (xdgCache() / "fontconfig").string() ||
                fonts->path() == (home() / ".var/app/org.example.One/cache/fontconfig").string());
    EXPECT_EQ(allPaths(result.items).count((home() / ".var/app/org.example.One/cache/fontconfig").string()), 1u);
    EXPECT_EQ(allPaths(result.items).count((xdgCache() / "fontconfig").string()), 1u);

    auto three = asCategory(named(result.items, "org.example.Three"));
    ASSERT_TRUE(three);
    EXPECT_EQ(namesOf(three->subItems()), (Names{"a", "b", "c"}));
    for (const auto& sub : three->subItems()) EXPECT_TRUE(sub->selected());
}

TEST(PLApplicationCache, LeavesEveryBrowserFolderToTheBrowserScanner) {
    kxptest::FixtureTree cache(xdgCache());
    cache.dir("google-chrome/Default").dir("mozilla/firefox/p").dir("mozilla-other").dir("google-chrome-beta");

    Scan result = scan();
    // "mozilla" holds Firefox's cache folder, so it is the browser scanner's too.
    EXPECT_EQ(namesOf(result.items), (Names{"mozilla-other", "google-chrome-beta"}));
    for (const auto& path : allPaths(result.items)) {
        EXPECT_THAT(path, testing::Not(testing::HasSubstr("/google-chrome/")));
        EXPECT_THAT(path, testing::Not(testing::HasSubstr("/mozilla/")));
    }
}

TEST(PLApplicationCache, NeverFollowsALinkOutOfTheFolderItScans) {
    const fs::path outside = kxptest::TestEnvironment::current().root() / "outside";
    kxptest::FixtureTree elsewhere(outside);
    elsewhere.sparseFile("big/blob", 1 << 20).file("container/cache/secret", "s").file("cachedir/secret2", "s");
    kxptest::FixtureTree tree(home());
    tree.symlink(".cache/linked", (outside / "big").string());
    tree.symlink(".var/app/org.example.Linked", (outside / "container").string());
    tree.dir(".var/app/org.example.CacheLink").symlink(".var/app/org.example.CacheLink/cache", (outside / "cachedir").string());

    Scan result = scan();
    EXPECT_EQ(namesOf(result.items), (Names{"linked"}));
    auto linked = named(result.items, "linked");
    // The link is offered as itself: removing it leaves its target alone, and it weighs its own length.
    EXPECT_EQ(linked->size(), (outside / "big").string().size());
    for (const auto& path : allPaths(result.items)) EXPECT_THAT(path, testing::Not(testing::HasSubstr("secret")));
}

TEST(PLApplicationCache, CompletesOnceWithNothingWhenNoFolderExists) {
    cleanertest::useLayout("macos");
    Scan result = scan();
    EXPECT_EQ(result.calls, 1);
    EXPECT_TRUE(result.onMainThread);
    EXPECT_TRUE(result.items.empty());
}

TEST(PLApplicationCache, RecognisesABrowserFolderReachedThroughALink) {
    const fs::path elsewhere = kxptest::TestEnvironment::current().root() / "chrome-cache";
    kxptest::FixtureTree(elsewhere).dir("Default/Cache");
    kxptest::FixtureTree(xdgCache()).symlink("google-chrome", elsewhere.string()).dir("app");
    EXPECT_EQ(namesOf(scan().items), (Names{"app"}));
}

namespace {

// Links in the caches folder onto "far-share" (plain folders our mount table calls an NFS share),
// one into the browser's cache folder, itself a link onto the share; and one onto "near-share", a
// folder of this computer.
void scanWithLinksOntoAShare() {
    const fs::path root = fs::canonical(kxptest::TestEnvironment::current().root());
    // Made by mkdir and taken by rmdir, which the trap does not count (nor is left for the test's
    // own clean-up to look up): every lookup it sees is the scan's.
    const char* const folders[] = {"far-share", "far-share/cache-folder", "far-share/chrome",
                                   "far-share/chrome/Default", "near-share", "near-share/cache-folder"};
    for (const char* folder : folders) ASSERT_EQ(::mkdir((root / folder).c_str(), 0700), 0) << folder;
    kxptest::FixtureTree(xdgCache())
        .symlink("on-share", (root / "far-share/cache-folder").string())
        .symlink("google-chrome", (root / "far-share/chrome").string())
        .symlink("into-chrome", (root / "far-share/chrome/Default").string())
        .symlink("on-disk", (root / "near-share/cache-folder").string());
    kxptest::writeOurMountTable({{root / "far-share", "nfs4"}});
    Scan result = scan();
    // The browser's folder goes by its own name; a link into it that cannot be resolved without the
    // share is judged by its own name too: offered, only the link itself can go.
    EXPECT_EQ(namesOf(result.items), (Names{"on-share", "into-chrome", "on-disk"}));
    auto onShare = named(result.items, "on-share");
    auto onDisk = named(result.items, "on-disk");
    ASSERT_TRUE(onShare);
    ASSERT_TRUE(onDisk);
    EXPECT_NE(onShare->icon().themeName, "folder");
    EXPECT_EQ(onDisk->icon().themeName, "folder");
    for (auto folder = std::rbegin(folders); folder != std::rend(folders); ++folder)
        EXPECT_EQ(::rmdir((root / *folder).c_str()), 0) << *folder;
}

}  // namespace

// On a share whose server is gone, any lookup there never returns. A link the scan lists that may
// lead onto a share is never followed there, on whatever thread; a link onto this computer's own
// folder is. This test runs itself again in a child, under a trap that counts the lookups of a name.
TEST(PLApplicationCache, NeverLooksUpAShareALinkLeadsTo) {
    kxptest::expectLookupsOfThisTest(scanWithLinksOntoAShare, {{"far-share", false}, {"near-share", true}});
}

// The caches folder itself a link: the browsers' folders in it stay theirs whether the link leads
// onto a share (our mount table says so; never resolved there) or onto this computer.
TEST(PLApplicationCache, LeavesTheBrowserFoldersOfACachesFolderReachedThroughALink) {
    const fs::path root = fs::canonical(kxptest::TestEnvironment::current().root());
    kxptest::FixtureTree(kxptest::TestEnvironment::current().systemRoot())
        .file("proc/self/mountinfo", "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
                                     "40 22 0:60 / " + (root / "far-share").string() + " rw - nfs4 host:/export rw\n");
    for (const char* share : {"far-share", "near-share"}) {
        SCOPED_TRACE(share);
        const fs::path target = root / share / "cache-folder";
        kxptest::FixtureTree(target).dir("google-chrome/Default").dir("mozilla/firefox/p").dir("app");
        fs::remove(xdgCache());
        fs::create_directory_symlink(target, xdgCache());
        EXPECT_EQ(namesOf(scan().items), (Names{"app"}));
    }
}

namespace {

// Two Flatpak applications' containers: one's caches folder is another machine's share (a plain
// folder our mount table names so), the other's a folder of this computer; each holds a folder.
void scanContainersBesideAShare() {
    const fs::path containers = home() / ".var/app";
    for (const char* container : {"org.example.Far", "org.example.Near"}) fs::create_directories(containers / container);
    kxptest::FixtureShare share(containers, "org.example.Far/cache", "org.example.Near/cache");
    ASSERT_EQ(share.failure(), "");
    const Scan result = scan();
    EXPECT_EQ(namesOf(result.items), (Names{"inner"}));
    EXPECT_EQ(allPaths(result.items), (std::set<std::string>{(share.local() / "inner").string()}));
}

}  // namespace

// A container's caches folder on a share whose server is gone is never looked up, nor anything
// on the way to it; the one beside it on this computer is. This test runs itself again in a child,
// under a trap that counts the lookups through one container's caches folder.
TEST(PLApplicationCache, NeverLooksUpAContainersCachesFolderOnAShare) {
    kxptest::expectLookupsOfThisTest(scanContainersBesideAShare,
                                     {{"org.example.Far/cache", false}, {"org.example.Near/cache", true}});
}
