/*
 * Checks that folder records built from real fixture trees get a digest over their whole subtree,
 * and that two records compare equal only when names, content, hidden entries, empty entries, link
 * targets and subfolder shapes all match. The helper recordOf walks a folder depth first. It links
 * each finished subfolder record to its parent through setParent and adds every other entry as a
 * file record. It calls calculateDigest last, so children always carry a digest before their
 * parent computes one. Later tests build records by hand to show that one unreadable or undigested
 * entry anywhere leaves no digest, and that parent links are weak.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "KXPelorin/CoreServices/DuplicatedFile/PLDirectoryInfo.h"
#include "KXPelorin/CoreServices/DuplicatedFile/PLFileInfo.h"
#include "support/FixtureTree.h"
#include "support/TestEnvironment.h"

namespace fs = std::filesystem;
using Folder = std::shared_ptr<PLDirectoryInfo>;

namespace {

// Each call gives a FixtureTree at the same "tree" folder under the test environment's root, so
// sameFolders resolves the same paths the test body just built.
kxptest::FixtureTree tree() { return kxptest::FixtureTree(kxptest::TestEnvironment::current().root() / "tree"); }

Folder folderAt(const fs::path& path) {
    // An empty record with no parent; entries and the parent link are attached afterwards.
    return std::make_shared<PLDirectoryInfo>(std::vector<std::shared_ptr<PLFileInfo>>{}, path, nullptr);
}

// The record of a real folder, every entry read and its digest computed from the bottom up.
Folder recordOf(const fs::path& path) {
    auto folder = folderAt(path);
    // Only direct entries are listed; deeper levels are reached through the recursive call.
    for (const auto& entry : fs::directory_iterator(path)) {
        // Symlinks to folders are not walked: they fall through to the file branch and are
        // recorded as link entries, the same as links to files.
        if (entry.is_directory() && !entry.is_symlink()) {
            // The subfolder record is already digested when it is linked, which matters because
            // the parent's calculateDigest fails when a child has no digest.
            recordOf(entry.path())->setParent(folder);
            continue;
        }
        auto file = std::make_shared<PLFileInfo>(entry.path());
        // Attributes are read for every entry, links and zero-byte files included. Only regular
        // files then get a content hash and a confirmed content digest, and a non-empty regular
        // file without one blocks the folder digest.
        file->getFileAttribute();
        if (file->isRegularFile()) {
            file->getFileHash();
            file->confirmContentDigest();
        }
        folder->addFile(file);
    }
    // Runs after every entry and child record is attached, so the digest covers the complete
    // subtree.
    folder->calculateDigest();
    return folder;
}

bool sameFolders(const std::string& a, const std::string& b) {
    auto t = tree();
    auto first = recordOf(t.path(a));
    auto second = recordOf(t.path(b));
    // Both digests must exist, so an inequality caused by a failed digest is not mistaken for a
    // real difference; a record without a digest is never equal, not even to itself.
    EXPECT_FALSE(first->digest().empty());
    EXPECT_FALSE(second->digest().empty());
    return *first == *second;
}

}  // namespace

// Folders "a" and "b" have different names but compare equal, so a folder's own name does not
// enter its digest.
TEST(PLDirectoryInfo, FolderWithoutEntriesIsEmptyAndEqualToOtherEmptyFolders) {
    auto t = tree();
    t.dir("a").dir("b");
    auto a = recordOf(t.path("a"));
    EXPECT_TRUE(a->isEmptyDir());
    EXPECT_TRUE(*a == *recordOf(t.path("b")));
}

TEST(PLDirectoryInfo, OnlyAFileWithContentMakesATreeNonEmpty) {
    auto t = tree();
    // Nested empty folders, a zero-byte file and a symlink still leave the tree counted as empty.
    t.dir("top/mid/low").file("top/mid/empty.txt", "").symlink("top/link", "elsewhere");
    EXPECT_TRUE(recordOf(t.path("top"))->isEmptyDir());
    // One byte, three levels down, makes both "top" and its only subfolder "mid" non-empty.
    t.file("top/mid/low/data", "x");
    auto top = recordOf(t.path("top"));
    EXPECT_FALSE(top->isEmptyDir());
    EXPECT_FALSE(top->children.front()->isEmptyDir());
}

// Each side creates the same entries in a different order, so equality and the hash must not
// depend on the order the directory is read.
TEST(PLDirectoryInfo, SameNamesAndContentGiveEqualDigestsWhateverTheOrderRead) {
    auto t = tree();
    t.file("a/x", "one").file("a/y", "two").file("a/sub/z", "three");
    t.file("b/y", "two").file("b/sub/z", "three").file("b/x", "one");
    EXPECT_TRUE(sameFolders("a", "b"));
    auto a = recordOf(t.path("a"));
    auto b = recordOf(t.path("b"));
    EXPECT_EQ(a->hash(), b->hash());
    EXPECT_FALSE(a->hash().empty());
}

// Each case starts from two identical folders and its build function changes one thing on top of
// that shared setup.
struct DifferenceCase {
    const char* name;
    void (*build)(kxptest::FixtureTree&);
};

// Lets gtest print the case name instead of raw bytes in failure messages.
void PrintTo(const DifferenceCase& c, std::ostream* os) { *os << c.name; }

class PLDirectoryInfoDifferences : public testing::TestWithParam<DifferenceCase> {};

TEST_P(PLDirectoryInfoDifferences, TellTheFoldersApart) {
    auto t = tree();
    // The identical baseline: without build, the two folders would compare equal.
    t.file("a/x", "one").file("a/y", "two").file("b/x", "one").file("b/y", "two");
    GetParam().build(t);
    EXPECT_FALSE(sameFolders("a", "b"));
}

// The last lambda turns each case name into the test-name suffix, so names must stay unique and
// use only characters gtest accepts.
INSTANTIATE_TEST_SUITE_P(
    PLDirectoryInfo, PLDirectoryInfoDifferences,
    testing::Values(
        DifferenceCase{"swappedNames",
                       [](kxptest::FixtureTree& t) { t.file("b/x", "two").file("b/y", "one"); }},
        DifferenceCase{"renamedFile",
                       [](kxptest::FixtureTree& t) {
                           fs::rename(t.path("b/y"), t.path("b/z"));
                       }},
        DifferenceCase{"hiddenFile", [](kxptest::FixtureTree& t) { t.file("b/.git/HEAD", "ref"); }},
        DifferenceCase{"hiddenFileContent",
                       [](kxptest::FixtureTree& t) {
                           // Hidden files of the same length with different bytes, so their
                           // content is compared, not just their presence.
                           t.file("a/.config", "on").file("b/.config", "no");
                       }},
        DifferenceCase{"extraEmptyFile", [](kxptest::FixtureTree& t) { t.file("b/empty", ""); }},
        DifferenceCase{"extraEmptyFolder", [](kxptest::FixtureTree& t) { t.dir("b/nothing"); }},
        DifferenceCase{"linkTargets",
                       [](kxptest::FixtureTree& t) {
                           // Links sit beside identical files and differ only in the target text.
                           t.symlink("a/link", "x").symlink("b/link", "y");
                       }},
        DifferenceCase{"linkInsteadOfFile",
                       [](kxptest::FixtureTree& t) {
                           fs::remove(t.path("b/y"));
                           t.symlink("b/y", "x");
                       }},
        DifferenceCase{"folderInsteadOfFile",
                       [](kxptest::FixtureTree& t) {
                           fs::remove(t.path("b/y"));
                           // The same name and content now sit inside a folder, so the entry's
                           // type must count.
                           t.file("b/y/inner", "two");
                       }},
        DifferenceCase{"subfolderName",
                       [](kxptest::FixtureTree& t) {
                           t.file("a/sub1/z", "three").file("b/sub2/z", "three");
                       }}),
    [](const testing::TestParamInfo<DifferenceCase>& info) { return std::string(info.param.name); });

// Each side gets identical data, a zero-byte file and a link to "data"; these entries must digest
// the same way on both sides.
TEST(PLDirectoryInfo, EqualLinksAndEmptyFilesKeepFoldersEqual) {
    auto t = tree();
    for (std::string side : {"a", "b"})
        t.file(side + "/data", "d").file(side + "/empty", "").symlink(side + "/l", "data");
    EXPECT_TRUE(sameFolders("a", "b"));
}

// A hand-built record for a regular 3-byte file whose read failed; nothing touches the disk.
TEST(PLDirectoryInfo, UnreadableEntryLeavesNoDigest) {
    auto folder = folderAt("/nowhere");
    auto file = std::make_shared<PLFileInfo>("/nowhere/f");
    file->type = fs::file_type::regular;
    file->size = 3;
    file->readFailed = true;
    folder->addFile(file);
    EXPECT_FALSE(folder->calculateDigest());
    EXPECT_TRUE(folder->digest().empty());
    EXPECT_TRUE(folder->hash().empty());
    // With no digest, the folder cannot equal any folder, itself included.
    EXPECT_FALSE(*folder == *folder);

    // The folder-level flag alone, with no entries at all, also blocks the digest.
    auto marked = folderAt("/nowhere2");
    marked->hasUnreadableEntry = true;
    EXPECT_FALSE(marked->calculateDigest());
}

// A non-empty regular file that was never hashed blocks the digest just as a failed read does.
TEST(PLDirectoryInfo, FileWithoutContentDigestOrChildWithoutDigestLeavesNoDigest) {
    auto folder = folderAt("/p");
    auto file = std::make_shared<PLFileInfo>("/p/f");
    file->type = fs::file_type::regular;
    file->size = 3;
    folder->addFile(file);
    EXPECT_FALSE(folder->calculateDigest());

    auto parent = folderAt("/q");
    auto child = folderAt("/q/child");
    child->hasUnreadableEntry = true;
    child->setParent(parent);
    // The child's digest fails because of its flag, so the parent, which needs every child's
    // digest, fails too.
    child->calculateDigest();
    EXPECT_FALSE(parent->calculateDigest());
}

// setParent appends to the parent's children without checking for duplicates, and clearing the
// parent leaves the old list untouched; the counts 1, 2, 2 pin this down.
TEST(PLDirectoryInfo, SettingTheParentLinksTheChild) {
    auto parent = folderAt("/p");
    auto child = folderAt("/p/c");
    child->setParent(parent);
    EXPECT_EQ(child->parent(), parent);
    ASSERT_EQ(parent->children.size(), 1u);
    child->setParent(parent);
    EXPECT_EQ(parent->children.size(), 2u);
    child->setParent(nullptr);
    EXPECT_EQ(child->parent(), nullptr);
    EXPECT_EQ(parent->children.size(), 2u);
}

// A parent passed to the constructor is only a weak back link: the parent's children stay empty,
// and the link expires once the last shared owner is reset.
TEST(PLDirectoryInfo, ConstructorParentIsHeldWeaklyAndNotLinked) {
    auto parent = folderAt("/p");
    auto child = std::make_shared<PLDirectoryInfo>(std::vector<std::shared_ptr<PLFileInfo>>{}, "/p/c", parent);
    EXPECT_EQ(child->parent(), parent);
    EXPECT_TRUE(parent->children.empty());
    parent.reset();
    EXPECT_EQ(child->parent(), nullptr);
}
