#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "KXPelorin/CoreServices/Uninstaller/Tasks/PLFolderListings.h"
#include "support/FixtureTree.h"
#include "support/TestEnvironment.h"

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
