/*
 * Tests the cleaner's folder search: shallow listings, depth-limited walks that return leaf paths,
 * listings that carry each entry's attributes, and sorting by descending size. Listings skip
 * hidden names unless told otherwise. They list links without following them, except when the
 * start path itself is a link. They leave out mount points and network shares found inside a
 * listed folder. They can record folders they were refused into a shared list of unreadable
 * places. The depth overload takes its depth by reference and changes it, and an entry returned by
 * one listing can be listed again.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "KXPelorin/CoreServices/Cleaner/PLCategoryItem.h"
#include "KXPelorin/CoreServices/Cleaner/PLCategorySubItem.h"
#include "KXPelorin/CoreServices/Cleaner/PLCleanSearch.h"
#include "KXPelorin/CoreServices/DuplicatedFile/DuplicateFixtures.h"
#include "support/FixtureShare.h"
#include "support/FixtureTree.h"
#include "support/TestEnvironment.h"
#include "support/TrappedLookups.h"

namespace fs = std::filesystem;
using kxptest::FixtureTree;
using kxptest::TestEnvironment;
using URLSet = PLCleanSearch::URLSet;

namespace {

// The temporary root is canonicalised so that expected paths are spelled the way a resolved
// listing spells them.
fs::path fixtureRoot() { return fs::canonical(TestEnvironment::current().tmp()) / "scan"; }

// The absolute paths under root for the given relative names.
URLSet under(const fs::path& root, std::initializer_list<const char*> rels) {
    URLSet set;
    for (const char* rel : rels) set.insert(root / rel);
    return set;
}

std::shared_ptr<PLBaseCategoryItem> sized(std::uint64_t size, const std::string& name) {
    auto item = std::make_shared<PLCategorySubItem>();
    item->setSize(size);
    item->setName(name);
    return item;
}

// A category whose only sub-item carries the size; the category itself gets the name.
std::shared_ptr<PLBaseCategoryItem> category(std::uint64_t size, const std::string& name) {
    auto item = std::make_shared<PLCategoryItem>();
    item->addSubItem(std::static_pointer_cast<PLCategorySubItem>(sized(size, name + "-sub")));
    item->setName(name);
    return item;
}

}  // namespace

TEST(PLCleanSearch, ShallowSearchListsDirectEntriesOfEveryKind) {
    FixtureTree tree(fixtureRoot());
    tree.file("a.log", "1").dir("sub").file("sub/deep.log", "2").file(".DS_Store").symlink("link", "/");
    PLCleanSearch search;
    // By default hidden names are skipped and only one level is read: sub is listed, not
    // sub/deep.log, and the link is listed as an entry.
    EXPECT_EQ(search.searchFile(tree.root().string()), under(tree.root(), {"a.log", "sub", "link"}));
    // Passing false keeps hidden names such as .DS_Store.
    EXPECT_EQ(search.searchFile(tree.root().string(), false),
              under(tree.root(), {"a.log", "sub", "link", ".DS_Store"}));
}

TEST(PLCleanSearch, PathsKeepSpacesPercentHashAndChinese) {
    FixtureTree tree(fixtureRoot() / "日志 文件夹");
    tree.file("50% off #1.log", "x").file("缓存.db", "y");
    PLCleanSearch search;
    EXPECT_EQ(search.searchFile(tree.root().string()), under(tree.root(), {"50% off #1.log", "缓存.db"}));
    long depth = 1;
    // Depth 1 lists the same direct entries as the shallow call.
    EXPECT_EQ(search.searchFile(tree.root().string(), depth, true),
              under(tree.root(), {"50% off #1.log", "缓存.db"}));
}

TEST(PLCleanSearch, EmptyPathGivesNothingAndKeepsDepth) {
    PLCleanSearch search;
    EXPECT_TRUE(search.searchFile("").empty());
    long depth = 3;
    EXPECT_TRUE(search.searchFile("", depth, true).empty());
    // An empty path leaves the depth as it was.
    EXPECT_EQ(depth, 3);
}

TEST(PLCleanSearch, DepthBoundaries) {
    FixtureTree tree(fixtureRoot());
    tree.file("a", "1").dir("e").file("f/x", "2").file("f/y", "3");
    PLCleanSearch search;
    struct Case {
        long depth;
        long after;
        URLSet expected;
    };
    // Each case gives the start depth, the depth the call leaves behind and the paths expected.
    // Depth 0 and below give nothing; 0 becomes -1, -2 is left alone, and a positive depth comes
    // back one lower. At depth 2, f is replaced by its two files, while the empty folder e stays
    // as a path of its own.
    const Case cases[] = {
        {-2, -2, {}},
        {0, -1, {}},
        {1, 0, under(tree.root(), {"a", "e", "f"})},
        {2, 1, under(tree.root(), {"a", "e", "f/x", "f/y"})},
        {5, 4, under(tree.root(), {"a", "e", "f/x", "f/y"})},
    };
    for (const auto& c : cases) {
        long depth = c.depth;
        EXPECT_EQ(search.searchFile(tree.root().string(), depth, true), c.expected) << "depth " << c.depth;
        EXPECT_EQ(depth, c.after) << "depth " << c.depth;
    }
}

TEST(PLCleanSearch, DepthSearchSkipsHiddenEntriesOnlyWhenAsked) {
    FixtureTree tree(fixtureRoot());
    tree.file("f/.hidden", "1").file(".top", "2");
    PLCleanSearch search;
    long depth = 2;
    // f's only entry is hidden, so with hidden names skipped, f itself is the path returned.
    EXPECT_EQ(search.searchFile(tree.root().string(), depth, true), under(tree.root(), {"f"}));
    depth = 2;
    // Without skipping, the hidden file replaces its folder and the hidden top-level file is kept.
    EXPECT_EQ(search.searchFile(tree.root().string(), depth, false), under(tree.root(), {"f/.hidden", ".top"}));
}

TEST(PLCleanSearch, LinksInsideTheFolderAreListedNotFollowed) {
    FixtureTree outside(fixtureRoot() / "outside");
    outside.file("secret/private.key", "k");
    FixtureTree tree(fixtureRoot() / "scanned");
    tree.file("real/file", "1").symlink("toOutside", outside.path("secret").string()).symlink("dangling", "/nope/x");
    PLCleanSearch search;
    long depth = 3;
    // Both links come back as paths: the one to an outside folder is not entered, and the dangling
    // one is still listed.
    EXPECT_EQ(search.searchFile(tree.root().string(), depth, true),
              under(tree.root(), {"real/file", "toOutside", "dangling"}));
}

TEST(PLCleanSearch, LinkedFolderPathIsListedUnderItsResolvedPath) {
    FixtureTree tree(fixtureRoot());
    tree.file("target/a", "1").symlink("alias", "target");
    PLCleanSearch search;
    // When the start path is a link to a folder, the entries come back under the target's path.
    EXPECT_EQ(search.searchFile(tree.path("alias").string()), under(tree.root(), {"target/a"}));
}

TEST(PLCleanSearch, UnreadableFolders) {
    if (TestEnvironment::runningAsRoot()) GTEST_SKIP() << "root reads every folder";
    FixtureTree tree(fixtureRoot());
    tree.file("open/file", "1").file("closed/file", "2");
    ::chmod(tree.path("closed").c_str(), 0);
    PLCleanSearch search;
    long depth = 3;
    // A folder that cannot be read comes back as a path of its own, like an empty folder.
    EXPECT_EQ(search.searchFile(tree.root().string(), depth, true), under(tree.root(), {"open/file", "closed"}));
    depth = 3;
    // Listing that folder directly gives nothing, in both forms.
    EXPECT_TRUE(search.searchFile(tree.path("closed").string(), depth, true).empty());
    EXPECT_TRUE(search.searchFile(tree.path("closed").string()).empty());
    ::chmod(tree.path("closed").c_str(), 0700);
}

TEST(PLCleanSearch, ListingWithAttributesGivesEachEntrysOwnAttributes) {
    FixtureTree tree(fixtureRoot());
    tree.file("b.log", "12345").file("sub/deep.log", "2").file(".hidden", "h").symlink("alias", "sub").symlink(
        "link", "b.log");
    PLCleanSearch search;
    std::vector<std::string> names;
    for (const auto& entry : search.searchFileWithAttributes(tree.root().string())) {
        names.push_back(std::filesystem::path(entry.path).lexically_relative(tree.root()).string());
        const std::string name = std::filesystem::path(entry.path).filename().string();
        // Each entry carries its own name and attributes, so a link is reported as a link, not as
        // what it points to.
        EXPECT_EQ(entry.name, name);
        if (name == "b.log") {
            EXPECT_EQ(entry.attributes.size, 5u);
        } else if (name == "sub") {
            EXPECT_TRUE(entry.attributes.isDirectory());
        } else {
            EXPECT_TRUE(entry.attributes.isSymlink()) << entry.path;
        }
    }
    // One level, name order, like the plain listing.
    EXPECT_EQ(names, (std::vector<std::string>{"alias", "b.log", "link", "sub"}));
    // Passing false keeps .hidden, giving five entries.
    EXPECT_EQ(search.searchFileWithAttributes(tree.root().string(), false).size(), 5u);
    // A linked folder is listed under its resolved path.
    const auto throughLink = search.searchFileWithAttributes(tree.path("alias").string());
    ASSERT_EQ(throughLink.size(), 1u);
    // Through the link, the entry comes back under the resolved sub folder.
    EXPECT_EQ(throughLink[0].path, tree.path("sub/deep.log"));
}

TEST(PLCleanSearch, PlacesThatCannotBeReadAreNotedMissingOnesAreNot) {
    if (TestEnvironment::runningAsRoot()) GTEST_SKIP() << "root reads every folder";
    FixtureTree tree(fixtureRoot());
    tree.file("closed/inner/file", "1").file("open/file", "2");
    ::chmod(tree.path("closed").c_str(), 0);
    PLUnreadablePlaces unreadable;
    // The search records refused folders in this list, which the test reads afterwards.
    PLCleanSearch search(unreadable);

    EXPECT_TRUE(search.searchFile(tree.path("missing").string()).empty());
    EXPECT_TRUE(search.searchFileWithAttributes(tree.path("missing").string()).empty());
    EXPECT_FALSE(search.existsAt(tree.path("missing")));
    EXPECT_FALSE(search.existsAt(tree.path("open/file/below")));  // a file is no folder: nothing there
    // A missing path and a path through a file are not refusals, so nothing is recorded.
    EXPECT_TRUE(unreadable.empty());

    EXPECT_TRUE(search.existsAt(tree.path("closed")));
    // closed can be seen, but nothing below it can, because it may not be searched.
    EXPECT_FALSE(search.existsAt(tree.path("closed/inner")));  // cannot even be looked at
    EXPECT_TRUE(search.searchFile(tree.path("closed").string()).empty());
    EXPECT_TRUE(search.searchFileWithAttributes(tree.path("closed").string()).empty());
    long depth = 2;
    // The depth walk meets closed again, and the list must still hold it only once.
    search.searchFile(tree.root().string(), depth, true);
    ::chmod(tree.path("closed").c_str(), 0700);

    // Each place once, with the system's refusal.
    ASSERT_EQ(unreadable.size(), 2u);
    // Places are kept in the order they were first refused: closed/inner from the existence check,
    // then closed.
    EXPECT_EQ(unreadable[0].path, tree.path("closed/inner"));
    EXPECT_EQ(unreadable[1].path, tree.path("closed"));
    for (const auto& place : unreadable) EXPECT_TRUE(place.error.isPermissionDenied()) << place.path;
}

TEST(PLCleanSearch, MissingFolderReportsOnTheConsoleUnlessSystemOrCloud) {
    PLCleanSearch search;
    const fs::path missing = fixtureRoot() / "missing";
    testing::internal::CaptureStdout();
    EXPECT_TRUE(search.searchFile(missing.string()).empty());
    EXPECT_TRUE(search.searchFile((fixtureRoot() / "com.apple.x").string()).empty());
    EXPECT_TRUE(search.searchFile((fixtureRoot() / "CloudDocs").string()).empty());
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_THAT(out, testing::StartsWith("❎ error :"));
    EXPECT_THAT(out, testing::HasSubstr("missing"));
    // Paths naming "com.apple" or "CloudDocs" fail without printing anything.
    EXPECT_THAT(out, testing::Not(testing::HasSubstr("com.apple")));
    EXPECT_THAT(out, testing::Not(testing::HasSubstr("CloudDocs")));
}

TEST(PLCleanSearch, SortIsLargestFirstAndStable) {
    auto small = sized(10, "small");
    auto big = category(30, "category");
    auto bigToo = sized(30, "sub");
    const PLCleanSearch::ItemList input{small, big, bigToo};
    PLCleanSearch search;
    // Largest first. The category ranks by its sub-item's 30 bytes, and it ties with bigToo, so
    // the two keep their input order.
    EXPECT_EQ(search.descSortedArrayItems(input), (PLCleanSearch::ItemList{big, bigToo, small}));
    // The sort returns a new list and leaves the input as it was.
    EXPECT_EQ(input, (PLCleanSearch::ItemList{small, big, bigToo}));
    EXPECT_TRUE(search.descSortedArrayItems({}).empty());
}

// A folder mounted below a scanned one (the portal's FUSE mount at ~/.cache/doc, a bind mount of
// the same disk) belongs to another file system: the listings never offer it.
TEST(PLCleanSearchAsRoot, MountPointsAreLeftOutOfEveryListing) {
    if (!TestEnvironment::runningAsRoot()) GTEST_SKIP() << "needs root (mounts): runs in the root pass";
    FixtureTree source(fixtureRoot() / "source");
    source.file("doc/a", "theirs");
    FixtureTree t(fixtureRoot() / "cache");
    t.file("app/blob", "x").file("loose", "x").dir("doc");
    // Mounts source over doc, so doc is another file system below the scanned folder.
    kxptest::ScopedMount bind(source.root(), t.path("doc"));
    // A mount that fails skips the test with its reason.
    if (!bind.mounted()) GTEST_SKIP() << bind.why();
    PLCleanSearch search;
    // The mounted doc is left out of the shallow listing, the depth walk and the attribute
    // listing.
    EXPECT_EQ(search.searchFile(t.root().string(), true), under(t.root(), {"app", "loose"}));
    long depth = 3;
    EXPECT_EQ(search.searchFile(t.root().string(), depth, true), under(t.root(), {"app/blob", "loose"}));
    URLSet withAttributes;
    for (const auto& entry : search.searchFileWithAttributes(t.root().string(), true)) withAttributes.insert(entry.path);
    EXPECT_EQ(withAttributes, under(t.root(), {"app", "loose"}));
}

namespace {

URLSet pathsOf(const std::vector<PLCleanSearch::Entry>& entries) {
    URLSet paths;
    for (const auto& entry : entries) paths.insert(entry.path);
    return paths;
}

// Every listing of a folder beside "far-share", which our mount table names another machine's
// share (the folders are plain ones).
void listBesideAShare() {
    const fs::path scan = fixtureRoot();
    kxptest::FixtureShare share(scan);
    ASSERT_EQ(share.failure(), "");
    PLCleanSearch search;
    // Only near-folder is listed; far-share is left out in each listing form.
    EXPECT_EQ(search.searchFile(scan.string()), under(scan, {"near-folder"}));
    long depth = 3;
    EXPECT_EQ(search.searchFile(scan.string(), depth, true), under(scan, {"near-folder/inner"}));
    const auto listed = search.searchFileWithAttributes(scan.string());
    EXPECT_EQ(pathsOf(listed), under(scan, {"near-folder"}));
    for (const auto& folder : listed)
        EXPECT_EQ(pathsOf(search.searchFileWithAttributes(folder)), under(scan, {"near-folder/inner"}));
}

}  // namespace

// On a share whose server is gone, any lookup there never returns: no listing looks up the share's
// own name. This test runs itself again in a child, under a trap that counts the lookups through a name.
TEST(PLCleanSearch, NeverLooksUpAShareInAListedFolder) {
    kxptest::expectLookupsOfThisTest(listBesideAShare, {{"far-share", false}, {"near-folder", true}});
}

// A share asked for is listed, and so is a folder reached through a link onto it; only the share
// in a listed folder is left out.
TEST(PLCleanSearch, ListsAShareItIsAskedFor) {
    const fs::path scan = fixtureRoot();
    kxptest::FixtureShare share(scan);
    ASSERT_EQ(share.failure(), "");
    // A link to the share inside the scanned folder is listed, unlike the share itself.
    FixtureTree(scan).symlink("link-to-share", share.share().string());
    PLCleanSearch search;
    EXPECT_EQ(search.searchFile(scan.string()), under(scan, {"link-to-share", "near-folder"}));
    // Asked for directly, the share is listed.
    EXPECT_EQ(search.searchFile(share.share().string()), under(share.share(), {"inner"}));
    // Listing through the link gives the share's entries under the share's own path.
    EXPECT_EQ(pathsOf(search.searchFileWithAttributes((scan / "link-to-share").string())), under(share.share(), {"inner"}));
}

TEST(PLCleanSearch, ListingWithAttributesSpellsEachPathOnce) {
    FixtureTree tree(fixtureRoot());
    tree.file("sub/a.log", "1");
    PLCleanSearch search;
    // A folder given with a trailing slash still gives its entries as folder/name.
    const auto listed = search.searchFileWithAttributes(tree.root().string() + "/");
    ASSERT_EQ(listed.size(), 1u);
    // The path has no doubled slash.
    EXPECT_EQ(listed[0].path, tree.path("sub").string());
    EXPECT_EQ(listed[0].name, "sub");
    // A folder a listing gave is listed in turn under the same spelling.
    const auto below = search.searchFileWithAttributes(listed[0]);
    ASSERT_EQ(below.size(), 1u);
    EXPECT_EQ(below[0].path, tree.path("sub/a.log").string());
    // A file a listing gave has no entries.
    EXPECT_TRUE(search.searchFileWithAttributes(below[0]).empty());
}

TEST(PLCleanSearch, ListedFolderReplacedByALinkIsNotFollowed) {
    FixtureTree tree(fixtureRoot());
    tree.file("app/logs/a.log", "1").file("elsewhere/b.log", "2");
    PLUnreadablePlaces unreadable;
    PLCleanSearch search(unreadable);
    const auto listed = search.searchFileWithAttributes(tree.path("app").string());
    ASSERT_EQ(listed.size(), 1u);
    // The entry records app/logs as a folder before it is swapped for a link.
    ASSERT_TRUE(listed[0].attributes.isDirectory());
    fs::remove_all(tree.path("app/logs"));
    fs::create_directory_symlink(tree.path("elsewhere"), tree.path("app/logs"));

    // Listing the stale entry gives nothing, rather than b.log from elsewhere.
    EXPECT_TRUE(search.searchFileWithAttributes(listed[0]).empty());
    // Gone from where it was seen, not a place that could not be read.
    EXPECT_TRUE(unreadable.empty());
}

