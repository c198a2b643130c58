/*
 * Tests the path-based category node: file attributes read from its path, root ownership, a check
 * state worked out from its own selection or from its items, and its lists of sub-nodes and
 * selected items. Nodes come from a helper that gives each one a path and a selection. setItems
 * recomputes the selected list and its summed file size, and removeSelectedSubItems combines that
 * list with each node's removed flag.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "KXPelorin/CoreServices/Cleaner/PLCategory.h"
#include "support/TestEnvironment.h"

namespace fs = std::filesystem;

namespace {

using Node = std::shared_ptr<PLCategory>;

// Creates the parent folders, writes the given number of 'x' bytes and returns the path for
// chaining.
fs::path writeFile(const fs::path& path, std::size_t bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << std::string(bytes, 'x');
    return path;
}

// The default path does not exist, so the node has no file attributes.
Node node(const std::string& path = "/nowhere/at/all", bool selected = false) {
    auto made = std::make_shared<PLCategory>(path);
    made->setIsSelected(selected);
    return made;
}

}  // namespace

TEST(PLCategory, StartsWithItsDocumentedValues) {
    PLCategory category("/nowhere/at/all");
    EXPECT_EQ(category.filePath(), "/nowhere/at/all");
    EXPECT_EQ(category.bundleId(), std::nullopt);
    EXPECT_FALSE(category.hasSubItems());
    // A fresh node is off, has no bundle id or failure reason, and starts expanded.
    EXPECT_EQ(category.checkState(), CheckState::off);
    EXPECT_EQ(category.removeFailReason(), std::nullopt);
    EXPECT_TRUE(category.selectedArray().empty());
    EXPECT_EQ(category.selectedSize(), 0u);
    EXPECT_TRUE(category.isExpand());
    EXPECT_TRUE(category.confirmIsExpanded());
    EXPECT_FALSE(category.isSelected());
    EXPECT_FALSE(category.isRemoved());
    EXPECT_TRUE(category.subItems().empty());
    EXPECT_TRUE(category.items().empty());
}

TEST(PLCategory, FileMembersComeFromThePath) {
    const auto home = kxptest::TestEnvironment::current().home();
    const auto file = writeFile(home / "Caches/app/blob.bin", 5000);
    PLCategory category(file.string());
    EXPECT_TRUE(category.exists());
    EXPECT_FALSE(category.isDirectory());
    EXPECT_EQ(category.fileName(), "blob.bin");
    EXPECT_FALSE(category.displayName().empty());
    EXPECT_GT(category.fileSize(), 0u);
    EXPECT_TRUE(category.creationDate().has_value() || category.modificationDate().has_value());
    // The last-used date equals the modification date.
    EXPECT_EQ(category.modificationDate(), category.lastUsedDate());
    EXPECT_FALSE(category.fileIcon().themeName.empty() && category.fileIcon().file.empty());

    PLCategory folder((home / "Caches").string());
    EXPECT_TRUE(folder.isDirectory());
    // A folder's size covers at least the file inside it.
    EXPECT_GE(folder.fileSize(), category.fileSize());
}

TEST(PLCategory, MissingPathHasNoAttributesAndIsNotRootOwned) {
    PLCategory category("/nowhere/at/all");
    EXPECT_FALSE(category.exists());
    EXPECT_FALSE(category.isDirectory());
    EXPECT_EQ(category.creationDate(), std::nullopt);
    EXPECT_EQ(category.modificationDate(), std::nullopt);
    EXPECT_EQ(category.lastUsedDate(), std::nullopt);
    EXPECT_EQ(category.fileSize(), 0u);
    // A missing path is not root-owned.
    EXPECT_FALSE(category.isRootOwer());
}

TEST(PLCategory, RootOwnershipFollowsTheOwnerAccount) {
    const auto file = writeFile(kxptest::TestEnvironment::current().home() / "mine.txt", 3);
    // A file the test wrote is root-owned only when the tests run as root.
    EXPECT_EQ(PLCategory(file.string()).isRootOwer(), kxptest::TestEnvironment::runningAsRoot());
    // The system's own folders belong to root.
    EXPECT_TRUE(PLCategory("/usr").isRootOwer());
}

TEST(PLCategory, FilePathCanBeReplaced) {
    PLCategory category("/a/b");
    category.setFilePath("/c/d.log");
    EXPECT_EQ(category.filePath(), "/c/d.log");
    // The file name follows the replaced path.
    EXPECT_EQ(category.fileName(), "d.log");
}

TEST(PLCategory, WithoutSubNodesTheCheckStateFollowsTheSelection) {
    PLCategory category("/nowhere");
    category.setIsSelected(true);
    // With no sub-nodes, the check state mirrors isSelected.
    EXPECT_EQ(category.checkState(), CheckState::on);
    category.setIsSelected(false);
    EXPECT_EQ(category.checkState(), CheckState::off);
}

TEST(PLCategory, WithSubNodesTheCheckStateComparesSelectionWithItems) {
    PLCategory category("/nowhere");
    category.addSubItem(node());
    // Both lists empty: counts are equal.
    category.setIsSelected(false);
    EXPECT_EQ(category.checkState(), CheckState::on);

    category.setItems({node("/x", true), node("/y", false)});
    category.setIsSelected(true);
    // One of two items selected gives mix, whatever the node's own selection is.
    EXPECT_EQ(category.checkState(), CheckState::mix);

    category.setItems({node("/x", false), node("/y", false)});
    category.setIsSelected(true);
    // No items selected gives off, even though the node itself is selected.
    EXPECT_EQ(category.checkState(), CheckState::off);

    category.setItems({node("/x", true), node("/y", true)});
    category.setIsSelected(false);
    // Both items selected gives on, though the node itself is not selected.
    EXPECT_EQ(category.checkState(), CheckState::on);
}

TEST(PLCategory, AssigningItemsRecomputesSelectionAndItsSize) {
    const auto home = kxptest::TestEnvironment::current().home();
    auto big = node(writeFile(home / "big", 9000).string(), true);
    auto small = node(writeFile(home / "small", 10).string(), true);
    auto unselected = node(writeFile(home / "other", 20000).string(), false);
    PLCategory category("/nowhere");
    category.setItems({big, unselected, small});
    // The selected items keep the items' order, and the unselected 20000-byte file is left out.
    EXPECT_EQ(category.selectedArray(), PLCategory::NodeList({big, small}));
    // The selected size sums the selected nodes' file sizes.
    EXPECT_EQ(category.selectedSize(), big->fileSize() + small->fileSize());
    EXPECT_GT(category.selectedSize(), 0u);

    category.setItems({});
    EXPECT_TRUE(category.selectedArray().empty());
    // Assigning no items clears both the list and the size.
    EXPECT_EQ(category.selectedSize(), 0u);
}

TEST(PLCategory, SubNodeOperationsKeepHasSubItemsInStep) {
    PLCategory category("/nowhere");
    auto a = node("/a"), b = node("/b"), c = node("/c"), stranger = node("/s");
    category.addSubItems({a, b});
    category.addSubItem(c);
    EXPECT_TRUE(category.hasSubItems());
    EXPECT_EQ(category.subItems(), PLCategory::NodeList({a, b, c}));

    // Removing a node that was never added changes nothing.
    category.removeSubItem(stranger);
    EXPECT_EQ(category.subItems().size(), 3u);
    EXPECT_TRUE(category.hasSubItems());

    // Strangers in the list are ignored, and a and c are removed.
    category.removeSubItems({a, c, stranger});
    EXPECT_EQ(category.subItems(), PLCategory::NodeList({b}));

    category.removeSubItem(b);
    EXPECT_TRUE(category.subItems().empty());
    // hasSubItems turns false once the last sub-node goes.
    EXPECT_FALSE(category.hasSubItems());
}

TEST(PLCategory, RemoveSubItemTakesOnlyTheFirstEqualEntry) {
    PLCategory category("/nowhere");
    auto twice = node("/t");
    category.addSubItems({twice, twice});
    // One removal takes only one of the two equal entries.
    category.removeSubItem(twice);
    EXPECT_EQ(category.subItems().size(), 1u);
    EXPECT_TRUE(category.hasSubItems());
}

TEST(PLCategory, RemoveSelectedSubItemsDropsOnlyRemovedSelectedNodes) {
    PLCategory category("/nowhere");
    auto removed = node("/r", true), failed = node("/f", true), unselectedRemoved = node("/u", false);
    category.addSubItems({removed, failed, unselectedRemoved});
    // The selected list comes from the items, so setItems is needed before removeSelectedSubItems
    // can see removed and failed.
    category.setItems({removed, failed, unselectedRemoved});
    removed->setIsRemoved(true);
    unselectedRemoved->setIsRemoved(true);
    failed->setRemoveFailReason("in use");
    category.removeSelectedSubItems();
    // Only removed goes. failed has a failure reason but no removed flag, and unselectedRemoved
    // was never selected.
    EXPECT_EQ(category.subItems(), PLCategory::NodeList({failed, unselectedRemoved}));
    EXPECT_TRUE(category.hasSubItems());
}
