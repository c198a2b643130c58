/*
 * Tests the builder that turns a path into a result entry: it leaves out lost+found folders at the
 * root of a file system, reads the active swap files from the proc swaps table under a given
 * system root, and gives an entry only for a regular file of at least the threshold that it has
 * not returned before.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "BigFileFixtures.h"
#include "KXPelorin/CoreServices/BigFile/PLLargeFileEntryBuilder.h"
#include "KXPelorin/CoreServices/BigFile/PLLargeFileScanningResultEntry.h"
#include "KXPelorin/CoreServices/BigFile/PLLargeFileWalker.h"
#include "support/FixtureTree.h"
#include "support/TestEnvironment.h"

namespace fs = std::filesystem;
using kxptest::TestEnvironment;

TEST(PLLargeFileEntryBuilder, OnlyTheLostAndFoundOfAFileSystemIsLeftOut) {
    const fs::path folder = TestEnvironment::current().tmp() / "data";
    ASSERT_TRUE(PLLargeFileWalker::isMountRoot("/"));
    ASSERT_FALSE(PLLargeFileWalker::isMountRoot(TestEnvironment::current().tmp()));
    struct Case {
        fs::path path;
        bool left;
    };
    // Only a lost+found folder directly under a mount root counts; one below an ordinary folder,
    // or a file with that name, is kept.
    const std::vector<Case> cases = {
        {"/lost+found/file", true},
        {"/lost+found/deep/file", true},
        {folder / "lost+found/file", false},  // an ordinary folder of that name
        {"/srv/lost+found", false},          // a file of that name
    };
    for (const auto& c : cases) EXPECT_EQ(PLLargeFileEntryBuilder::isInLostAndFound(c.path), c.left) << c.path;

    kxptest::FixtureTree tree(folder);
    tree.sparseFile("lost+found/kept.bin", 60'000'000);
    PLLargeFileEntryBuilder builder(bigfiletest::kThreshold, TestEnvironment::current().systemRoot());
    // The same name under a temporary folder, which is not a mount root, still gives an entry.
    EXPECT_NE(builder.entryFor(tree.path("lost+found/kept.bin")), nullptr);
}

TEST(PLLargeFileEntryBuilder, SwapTableNamesFilesUnderTheRoot) {
    const fs::path root = TestEnvironment::current().systemRoot();
    // The header and the line without enough fields are skipped, and the octal escapes \040 and
    // \011 become a space and a tab.
    kxptest::FixtureTree(root).file("proc/swaps",
                                    "Filename\tType\tSize\tUsed\tPriority\n"
                                    "/dev/dm-1 partition 999996 0 -2\n"
                                    "/swap\\040file\\011two file 65532 0 -3\n"
                                    "garbage\n");
    // Each listed path is taken as seen from the system root and prefixed with it; a root without
    // the table gives an empty list.
    EXPECT_EQ(PLLargeFileEntryBuilder::swapFiles(root),
              (std::vector<fs::path>{root / "dev/dm-1", root / "swap file\ttwo"}));
    EXPECT_TRUE(PLLargeFileEntryBuilder::swapFiles(root / "nowhere").empty());
}

TEST(PLLargeFileEntryBuilder, EntryDescribesTheFileOnceAndOnlyFromTheThreshold) {
    const fs::path folder = TestEnvironment::current().tmp() / "data";
    kxptest::FixtureTree tree(folder);
    tree.sparseFile("Talk.WEBM", 60'000'000).sparseFile("small.bin", 1000).dir("folder.bin").symlink("link.webm", "Talk.WEBM");
    PLLargeFileEntryBuilder builder(bigfiletest::kThreshold, TestEnvironment::current().systemRoot());
    // The layout is set before the first entryFor; the type comes from the extension regardless of
    // case, so .WEBM gives 8, the Video type.
    bigfiletest::useLayout("linux");
    const auto entry = builder.entryFor(tree.path("Talk.WEBM"));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->fileName(), "Talk.WEBM");
    EXPECT_EQ(entry->filePath(), tree.path("Talk.WEBM").string());
    EXPECT_EQ(entry->fileSize(), 60'000'000u);
    EXPECT_EQ(entry->fileType(), 8u);
    EXPECT_TRUE(entry->fileModificationDate().has_value());
    ASSERT_TRUE(entry->scanRecord().has_value());
    EXPECT_TRUE(entry->scanRecord()->identity.isRegularFile());
    // The builder remembers the files it has returned, so a second call for the same path gives
    // nullptr.
    EXPECT_EQ(builder.entryFor(tree.path("Talk.WEBM")), nullptr);  // one row per file
    EXPECT_EQ(builder.entryFor(tree.path("small.bin")), nullptr);
    EXPECT_EQ(builder.entryFor(tree.path("folder.bin")), nullptr);
    // A symlink is not followed to its large target, and a directory, a missing path or a file
    // under the threshold give nothing either.
    EXPECT_EQ(builder.entryFor(tree.path("link.webm")), nullptr);
    EXPECT_EQ(builder.entryFor(tree.path("missing.bin")), nullptr);
}
