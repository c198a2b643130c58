#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "KXPelorin/CoreServices/Uninstaller/Tasks/PLAppRelatedFilesTask.h"
#include "KXPelorin/CoreServices/Uninstaller/Tasks/PLFolderListings.h"
#include "support/FixtureShare.h"
#include "support/FixtureTree.h"
#include "support/TestEnvironment.h"
#include "support/TrappedLookups.h"

namespace fs = std::filesystem;
using kxptest::FixtureTree;
using kxptest::TestEnvironment;

namespace {

std::vector<std::string> describe(const PLFolderListings::Listing& listing) {
    std::vector<std::string> out;
    for (const auto& entry : listing) out.push_back(entry.name + (entry.folder ? "/" : ""));
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

TEST(PLFolderListings, ReadsEachFolderOnceWithHiddenEntriesAndRealFolders) {
    FixtureTree tree(TestEnvironment::current().root() / "folder");
    tree.file("a.txt").file(".hidden").dir("sub").symlink("link", tree.path("sub").string());
    PLFolderListings listings;
    std::error_code ec;
    const auto first = listings.entries(tree.root(), ec);
    ASSERT_TRUE(first);
    EXPECT_FALSE(ec);
    EXPECT_EQ(describe(*first), (std::vector<std::string>{".hidden", "a.txt", "link", "sub/"}));
    // Shared: a second search of the same load sees the same listing.
    tree.file("later.txt");
    EXPECT_EQ(listings.entries(tree.root(), ec), first);
    EXPECT_EQ(describe(*PLFolderListings().entries(tree.root(), ec)).size(), 5u);

    const auto missing = listings.entries(tree.path("missing"), ec);
    EXPECT_EQ(missing, nullptr);
    EXPECT_EQ(ec, std::errc::no_such_file_or_directory);
}

// Our mount table names "far-share" another machine's share (the folders are plain ones): left out
// of the listing of the folder that holds it, listed when asked for itself.
TEST(PLFolderListings, LeavesOutAShareInAListedFolderAndListsOneAskedFor) {
    const fs::path scan = fs::canonical(TestEnvironment::current().root()) / "walked";
    kxptest::FixtureShare share(scan);
    ASSERT_EQ(share.failure(), "");
    PLFolderListings listings;
    std::error_code ec;
    const auto listed = listings.entries(scan, ec);
    ASSERT_TRUE(listed);
    EXPECT_EQ(describe(*listed), (std::vector<std::string>{"near-folder/"}));
    const auto atTheShare = listings.entries(share.share(), ec);
    ASSERT_TRUE(atTheShare);
    EXPECT_EQ(describe(*atTheShare), (std::vector<std::string>{"inner/"}));
}

namespace {

// The related-file search descends into every real folder it lists, to its depth.
void searchBesideAShare() {
    const fs::path scan = fs::canonical(TestEnvironment::current().root()) / "walked";
    kxptest::FixtureShare share(scan);
    ASSERT_EQ(share.failure(), "");
    EXPECT_EQ(PLAppRelatedFilesTask().searchFile(scan, {"inner"}, 2), (std::set<fs::path>{share.local() / "inner"}));
}

}  // namespace

// On a share whose server is gone, any lookup there never returns: the uninstaller's search never
// looks up the share's own name. This test runs itself again in a child, under a trap that counts
// the lookups through a name.
TEST(PLFolderListings, NeverLooksUpAShareInAListedFolder) {
    kxptest::expectLookupsOfThisTest(searchBesideAShare, {{"far-share", false}, {"near-folder", true}});
}
