/*
 * Checks how NSFileManagerExtension measures paths, using fixture trees built fresh under the test
 * environment's root. In logical mode the size is the sum of file byte counts. A symbolic link
 * counts as the length of its target text and is never followed. Disk mode counts allocated blocks
 * as `lstat` reports them. Missing, empty and unreadable folders count as zero, as do the contents
 * of a share mounted below the measured folder. `measured()` gives the standard tree and
 * `outside()` a second tree that links can point into.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "PLLib/Extension/NSFileManagerExtension.h"
#include "support/FixtureShare.h"
#include "support/FixtureTree.h"
#include "support/TestEnvironment.h"
#include "support/TrappedLookups.h"

namespace {
namespace fs = std::filesystem;
using F = NSFileManagerExtension;

// 64 MiB, so 67108864 bytes. The file is created sparse, so its logical size far exceeds the
// blocks it occupies, and disk mode can be told apart from logical mode.
constexpr std::uintmax_t sparseSize = 64ull * 1024 * 1024;

// Outside the measured tree, so a link that were followed would show up in the total.
kxptest::FixtureTree outside() {
    // This tree holds 10000 + 5000 = 15000 bytes beside "tree". A link into it that was wrongly
    // followed would add those bytes to the measured totals.
    kxptest::FixtureTree tree(kxptest::TestEnvironment::current().root() / "outside");
    tree.file("big.bin", std::string(10000, 'b')).file("folder/inner.bin", std::string(5000, 'i'));
    return tree;
}

kxptest::FixtureTree measured() {
    kxptest::FixtureTree tree(kxptest::TestEnvironment::current().root() / "tree");
    // Logical total is 5 + 100 + 4096 + 6 = 4207 bytes plus sparseSize. The dot-file must be
    // counted. The two CJK characters take 3 UTF-8 bytes each, giving 6. The spaced, percent and
    // hash name exercises path handling. The empty folder adds nothing.
    tree.file("a.txt", "hello")                          // 5
        .file(".hidden", std::string(100, 'h'))          // 100
        .file("sub/b.bin", std::string(4096, 'x'))       // 4096
        .file("sub/deeper/我的 文件 100% #1.txt", "中文")  // 6
        .dir("sub/empty")
        .sparseFile("sub/sparse.img", sparseSize);
    return tree;
}

// `lstat` reports the link itself rather than its target. `st_blocks` is in 512-byte units. A path
// that cannot be stat'ed contributes 0.
std::uintmax_t blocksOf(const fs::path& path) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) return 0;
    return static_cast<std::uintmax_t>(st.st_blocks) * 512;
}

TEST(NSFileManagerExtension, LogicalSizeAddsEveryFileBelowTheFolder) {
    auto tree = measured();
    // 4207 + 67108864 = 67113071 for the root. For "sub", only the files below it are counted:
    // 4096 + 6 + sparseSize.
    EXPECT_EQ(F::sizeAtPath(tree.root().string(), false), 5 + 100 + 4096 + 6 + sparseSize);
    EXPECT_EQ(F::sizeAtPath(tree.path("sub").string(), false), 4096 + 6 + sparseSize);
}

TEST(NSFileManagerExtension, SymbolicLinksCountWithTheirOwnSize) {
    auto target = outside();
    auto tree = measured();
    const std::string fileTarget = target.path("big.bin").string();
    const std::string folderTarget = target.path("folder").string();
    tree.symlink("link-to-file", fileTarget).symlink("sub/link-to-folder", folderTarget).symlink("dangling", "gone");
    // A link's own size is the length of its target string. "gone" is 4 characters, so the
    // dangling link adds 4 even though nothing exists at its target.
    std::uint64_t links = fileTarget.size() + folderTarget.size() + 4;
    EXPECT_EQ(F::sizeAtPath(tree.root().string(), false), 5 + 100 + 4096 + 6 + sparseSize + links);
    // A link given as the path itself is not followed either.
    EXPECT_EQ(F::sizeAtPath(tree.path("sub/link-to-folder").string(), false), folderTarget.size());
}

TEST(NSFileManagerExtension, DiskModeCountsAllocatedBlocks) {
    auto tree = measured();
    tree.symlink("link", outside().path("big.bin").string());
    std::uintmax_t expected = 0;
    // Only files and the link are summed, not the blocks of any folder, so disk mode must add
    // nothing for directories themselves.
    for (const char* rel : {"a.txt", ".hidden", "sub/b.bin", "sub/deeper/我的 文件 100% #1.txt", "sub/sparse.img", "link"})
        expected += blocksOf(tree.path(rel));
    EXPECT_EQ(F::sizeAtPath(tree.root().string(), true), expected);
    // The sparse file takes (almost) no room, while its logical size is large.
    EXPECT_LT(F::sizeAtPath(tree.path("sub/sparse.img").string(), true), sparseSize / 2);
    EXPECT_EQ(F::sizeAtPath(tree.path("sub/sparse.img").string(), false), sparseSize);
}

TEST(NSFileManagerExtension, MissingPathsAndEmptyFoldersWeighNothing) {
    auto tree = measured();
    EXPECT_EQ(F::sizeAtPath(tree.path("missing").string(), false), 0u);
    EXPECT_EQ(F::sizeAtPath(tree.path("missing").string(), true), 0u);
    EXPECT_EQ(F::sizeAtPath(tree.path("sub/empty").string(), false), 0u);
    // An empty path string is handled like a missing path.
    EXPECT_EQ(F::sizeAtPath("", false), 0u);
}

TEST(NSFileManagerExtension, ASingleFileIsItsOwnSize) {
    auto tree = measured();
    EXPECT_EQ(F::sizeAtPath(tree.path("a.txt").string(), false), 5u);
    EXPECT_EQ(F::pl_fileSizeAtPath(tree.path("sub/deeper/我的 文件 100% #1.txt").string()), 6u);
}

TEST(NSFileManagerExtension, FileAndDiskSizeGiveTheSameNumber) {
    auto tree = measured();
    // An empty relative path yields the tree root. `pl_fileSizeAtPath` and `pl_diskSizeAtPath`
    // must agree with each other and with logical mode, including 0 for "missing".
    for (const char* rel : {"", "sub", "a.txt", "sub/sparse.img", "missing"}) {
        const std::string path = tree.path(rel).string();
        EXPECT_EQ(F::pl_fileSizeAtPath(path), F::pl_diskSizeAtPath(path)) << rel;
        EXPECT_EQ(F::pl_fileSizeAtPath(path), F::sizeAtPath(path, false)) << rel;
    }
}

TEST(NSFileManagerExtension, DeepTreesAreWalkedWhole) {
    kxptest::FixtureTree tree(kxptest::TestEnvironment::current().root() / "deep");
    std::string rel;
    // 300 nested "d" folders, each holding a 2-byte file, so 300 × 2 = 600. A walk that stopped at
    // some depth would report less.
    for (int level = 0; level < 300; ++level) {
        rel += "d/";
        tree.file(rel + "f", "12");
    }
    EXPECT_EQ(F::sizeAtPath(tree.root().string(), false), 600u);
}

// Every kind of entry below a folder, and the item itself.
TEST(NSFileManagerExtension, EveryKindOfEntryCountsWithoutFollowingLinks) {
    kxptest::FixtureTree tree(kxptest::TestEnvironment::current().root() / "kinds");
    tree.file("folder/a", "12345")
        .file("folder/.hidden", "123")
        .file("folder/deep/er/b", "1234567")
        .dir("folder/empty")
        .file("outside/big", std::string(1000, 'x'))
        .symlink("folder/toFile", "../outside/big")
        .symlink("folder/toFolder", "../outside")
        .symlink("linkToFolder", "folder");
    // The targets are "../outside/big" (14 characters) and "../outside" (10), so links = 24.
    // "folder" then measures 5 + 3 + 7 + 24 = 39.
    const std::uint64_t links =
        fs::read_symlink(tree.path("folder/toFile")).string().size() + fs::read_symlink(tree.path("folder/toFolder")).string().size();
    const struct {
        const char* rel;
        std::uint64_t size;
    } cases[] = {
        {"folder", 5 + 3 + 7 + links},             // files and links' own sizes, nothing followed
        {"folder/deep", 7},                         // nested folders
        {"folder/empty", 0},
        {"folder/a", 5},                            // a file is its own size
        {"linkToFolder", std::string("folder").size()},  // a link is its own size, not its folder's
        {"missing", 0},
    };
    for (const auto& c : cases) {
        const std::string path = tree.path(c.rel).string();
        EXPECT_EQ(F::pl_fileSizeAtPath(path), c.size) << c.rel;
    }
}

TEST(NSFileManagerExtension, AFolderThatCannotBeReadCountsAsEmpty) {
    // The superuser bypasses permission bits, so the unreadable folder could still be read and the
    // expectation would not hold.
    if (kxptest::TestEnvironment::runningAsRoot()) GTEST_SKIP() << "root reads every folder";
    kxptest::FixtureTree tree(kxptest::TestEnvironment::current().root() / "kinds");
    tree.file("folder/a", "12345").file("folder/closed/b", "1234567");
    ::chmod(tree.path("folder/closed").c_str(), 0);
    const std::uint64_t size = F::pl_fileSizeAtPath(tree.path("folder").string());
    ::chmod(tree.path("folder/closed").c_str(), 0700);
    EXPECT_EQ(size, 5u);
}

}  // namespace

namespace {

// The return value is ignored. Only which names get looked up while measuring the share's parent
// matters. `ASSERT_EQ` in this void helper returns early if the share could not be set up.
void measureBesideAShare() {
    kxptest::FixtureShare share(kxptest::TestEnvironment::current().root() / "measured");
    ASSERT_EQ(share.failure(), "");
    F::pl_fileSizeAtPath(share.parent().string());
}

}  // namespace

// The junk list measures every folder it offers: a share below one, whose server may be gone, is
// never looked up. Runs itself again under a trap that counts the lookups through a name.
TEST(NSFileManagerExtension, NeverLooksUpAShareBelowTheMeasuredFolder) {
    // Each pair gives a name and whether a lookup through it is expected: "far-share" must never
    // be looked up, "near-folder" must be.
    kxptest::expectLookupsOfThisTest(measureBesideAShare, {{"far-share", false}, {"near-folder", true}});
}

// What lies on the share counts only when the share itself is measured.
TEST(NSFileManagerExtension, AShareBelowTheMeasuredFolderAddsNothing) {
    kxptest::FixtureShare share(kxptest::TestEnvironment::current().root() / "measured");
    ASSERT_EQ(share.failure(), "");
    // 1000 bytes go onto the share and 10 bytes into the local folder beside it, so the two totals
    // below can be told apart.
    kxptest::FixtureTree(share.share()).file("inner/remote.bin", std::string(1000, 'r'));
    kxptest::FixtureTree(share.local()).file("inner/local.bin", std::string(10, 'l'));
    EXPECT_EQ(F::pl_fileSizeAtPath(share.parent().string()), 10u);
    EXPECT_EQ(F::pl_fileSizeAtPath(share.share().string()), 1000u);
    // The path passes through the share's name and climbs back out with "..", so it names the
    // parent. It must still measure 10, not include the share.
    EXPECT_EQ(F::pl_fileSizeAtPath((share.parent() / "." / "far-share" / "..").string()), 10u);
}
