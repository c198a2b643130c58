/*
 * Exercises platform::Bookmarks. create turns an existing absolute path into serialized data, and
 * resolve reads it back as a path plus an isStale flag. startAccessing, stopAccessing and
 * accessCount keep a counter per location. Staleness follows the folder itself, which the stored
 * inode and device keys point to, rather than its contents. Replacing or deleting the folder makes
 * it stale, while edits inside it do not. Rejection of bad data is checked by rewriting single
 * fields of a valid bookmark's property list.
 */
#include "Platform/Bookmarks.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "Platform/PropertyList.h"
#include "support/FixtureTree.h"
#include "support/TestEnvironment.h"

namespace {

namespace fs = std::filesystem;
using platform::Bookmarks;
using platform::Data;
using platform::Dict;
using platform::PropertyList;
using platform::Value;

class BookmarksTest : public testing::Test {
protected:
    // Runs before each test, so every test starts with Granted, Granted/Inner and
    // Granted/note.txt.
    void SetUp() override { tree.dir("Granted/Inner").file("Granted/note.txt", "x"); }

    // Removed and made again while the old one still exists, so the new folder cannot reuse its inode.
    void replaceFolder(const fs::path& folder) {
        const fs::path aside = folder.string() + ".old";
        fs::rename(folder, aside);
        fs::create_directory(folder);
        // The old folder is deleted only after the new one exists; swapping these two steps would
        // allow the inode to be reused.
        fs::remove_all(aside);
    }

    // The fixture lives under a folder named "files", which
    // MissingOrRelativePathsCannotBeBookmarked mirrors with the relative path "files/Granted".
    kxptest::FixtureTree tree{kxptest::TestEnvironment::current().root() / "files"};
};

TEST_F(BookmarksTest, ResolvesToTheBookmarkedFolder) {
    const fs::path folder = tree.path("Granted");
    auto data = Bookmarks::create(folder);
    ASSERT_TRUE(data.ok()) << data.error().description();
    EXPECT_FALSE(data->empty());

    auto resolved = Bookmarks::resolve(*data);
    ASSERT_TRUE(resolved.ok()) << resolved.error().description();
    EXPECT_EQ(resolved->path, folder);
    EXPECT_FALSE(resolved->isStale);
}

TEST_F(BookmarksTest, ContentChangesInsideTheFolderKeepItFresh) {
    const fs::path folder = tree.path("Granted");
    auto data = Bookmarks::create(folder);
    ASSERT_TRUE(data.ok());
    // Removing a subfolder and adding a file change the contents but not the folder itself.
    fs::remove_all(tree.path("Granted/Inner"));
    tree.file("Granted/new.txt", "y");

    auto resolved = Bookmarks::resolve(*data);
    ASSERT_TRUE(resolved.ok());
    EXPECT_FALSE(resolved->isStale);
}

TEST_F(BookmarksTest, ReplacedFolderResolvesAsStale) {
    const fs::path folder = tree.path("Granted");
    auto data = Bookmarks::create(folder);
    ASSERT_TRUE(data.ok());
    replaceFolder(folder);

    auto resolved = Bookmarks::resolve(*data);
    ASSERT_TRUE(resolved.ok());
    EXPECT_EQ(resolved->path, folder);
    // The replaced folder still resolves successfully at the same path; only isStale reports the
    // change.
    EXPECT_TRUE(resolved->isStale);

    // A bookmark of the new folder is fresh again.
    auto renewed = Bookmarks::create(folder);
    ASSERT_TRUE(renewed.ok());
    EXPECT_FALSE(Bookmarks::resolve(*renewed)->isStale);
}

TEST_F(BookmarksTest, GoneFolderResolvesAsStale) {
    const fs::path folder = tree.path("Granted");
    auto data = Bookmarks::create(folder);
    ASSERT_TRUE(data.ok());
    fs::remove_all(folder);

    // A vanished folder is not an error: resolve succeeds and reports stale, so callers must check
    // isStale as well as ok.
    auto resolved = Bookmarks::resolve(*data);
    ASSERT_TRUE(resolved.ok());
    EXPECT_EQ(resolved->path, folder);
    EXPECT_TRUE(resolved->isStale);
}

TEST_F(BookmarksTest, MissingOrRelativePathsCannotBeBookmarked) {
    // A missing path, a relative path and an empty path are each rejected.
    for (const fs::path& path : {tree.path("Missing"), fs::path("files/Granted"), fs::path()}) {
        SCOPED_TRACE(path.string());
        auto data = Bookmarks::create(path);
        EXPECT_FALSE(data.ok());
    }
}

TEST_F(BookmarksTest, DataThatIsNoBookmarkDoesNotResolve) {
    auto valid = Bookmarks::create(tree.path("Granted"));
    ASSERT_TRUE(valid.ok());
    // fields is the decoded dictionary of a valid bookmark, and each case changes one entry of a
    // copy of it.
    const Dict fields = *PropertyList::parse(*valid)->get<Dict>();
    // A null Value erases the key and any other value overwrites it. The result is reserialized as
    // a binary list, so only the edited field differs from the valid bookmark.
    auto edited = [&](const std::string& key, Value value) {
        Dict copy = fields;
        if (value.isNull()) copy.erase(key);
        else copy[key] = std::move(value);
        return PropertyList::serialize(Value(copy), PropertyList::Format::binary);
    };

    // "plain text list" is a well-formed property list whose root is a string rather than a
    // dictionary. version 2 stands for a newer format that must not be read.
    const std::vector<std::pair<std::string, Data>> cases = {
        {"empty", Data{}},
        {"garbage", Data{'n', 'o', 't', ' ', 'a', ' ', 'p', 'l', 'i', 's', 't'}},
        {"plain text list", PropertyList::serialize(Value("just text"))},
        {"future version", edited("version", 2)},
        {"no version", edited("version", Value())},
        {"no inode", edited("inode", Value())},
        {"no device", edited("device", Value())},
        {"path of wrong type", edited("path", 7)},
        {"relative path", edited("path", "files/Granted")},
    };
    for (const auto& [name, data] : cases) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(Bookmarks::resolve(data).ok());
    }
}

TEST_F(BookmarksTest, AccessIsCountedPerLocation) {
    const fs::path folder = tree.path("Granted");
    const fs::path other = tree.path("Granted/Inner");

    EXPECT_TRUE(Bookmarks::startAccessing(folder));
    // The trailing slash names the same location, so both starts count against folder, while other
    // keeps a count of its own.
    EXPECT_TRUE(Bookmarks::startAccessing(folder.string() + "/"));  // the same location
    EXPECT_TRUE(Bookmarks::startAccessing(other));
    EXPECT_EQ(Bookmarks::accessCount(folder), 2);
    EXPECT_EQ(Bookmarks::accessCount(other), 1);

    Bookmarks::stopAccessing(folder);
    EXPECT_EQ(Bookmarks::accessCount(folder), 1);
    Bookmarks::stopAccessing(folder);
    Bookmarks::stopAccessing(other);
    EXPECT_EQ(Bookmarks::accessCount(folder), 0);
    EXPECT_EQ(Bookmarks::accessCount(other), 0);
}

TEST_F(BookmarksTest, UnbalancedStopDoesNotOpenADebt) {
    const fs::path folder = tree.path("Granted");
    // Stops at zero leave the count at zero rather than going negative.
    Bookmarks::stopAccessing(folder);
    Bookmarks::stopAccessing(folder);
    EXPECT_EQ(Bookmarks::accessCount(folder), 0);

    // One start after the extra stops is a real open access.
    ASSERT_TRUE(Bookmarks::startAccessing(folder));
    EXPECT_EQ(Bookmarks::accessCount(folder), 1);
    Bookmarks::stopAccessing(folder);
}

TEST_F(BookmarksTest, AccessToAMissingItemFailsAndCountsNothing) {
    const fs::path missing = tree.path("Missing");
    EXPECT_FALSE(Bookmarks::startAccessing(missing));
    // A failed start, for a missing or empty path, adds nothing to any count.
    EXPECT_FALSE(Bookmarks::startAccessing(fs::path()));
    EXPECT_EQ(Bookmarks::accessCount(missing), 0);
}

TEST_F(BookmarksTest, CountsStayBalancedAcrossThreads) {
    const fs::path folder = tree.path("Granted");
    constexpr int kThreads = 8;
    constexpr int kRounds = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) Bookmarks::startAccessing(folder);
        });
    for (auto& thread : threads) thread.join();
    // 8 threads of 200 starts must total 1600. Any lost update under concurrency would show here,
    // and again as a nonzero count after the matching stops.
    EXPECT_EQ(Bookmarks::accessCount(folder), kThreads * kRounds);

    threads.clear();
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) Bookmarks::stopAccessing(folder);
        });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(Bookmarks::accessCount(folder), 0);
}

}  // namespace
