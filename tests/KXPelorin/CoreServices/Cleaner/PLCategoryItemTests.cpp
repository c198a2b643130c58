/*
 * Exercises the cleaner's sub-item and category items: selection and its tri-state value,
 * background size loading announced to observers, removal flags, ownership checks and the totals a
 * category sums from its sub-items. A sub-item reports sizeLoaded once its size task has run on a
 * worker thread, and tests wait for that through a semaphore signalled from the observer. A
 * category works out its state value, selection list and sizes from its current sub-items when
 * they are read, and a cached selection decides what removeSubItems drops. The last test adds
 * sub-items from several threads while other threads read the totals.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "KXPelorin/CoreServices/Cleaner/CleanerFixture.h"
#include "KXPelorin/CoreServices/Cleaner/PLCategoryItem.h"
#include "KXPelorin/CoreServices/Cleaner/PLCategorySubItem.h"
#include "Platform/Dispatch.h"
#include "support/FixtureTree.h"
#include "support/TestEnvironment.h"

namespace fs = std::filesystem;
using cleanertest::subItem;
using kxptest::FixtureTree;
using kxptest::TestEnvironment;
using Property = PLBaseCategoryItem::ObservedProperty;

namespace {

// Assigns the path and waits until the size task announced sizeLoaded.
void loadPath(const std::shared_ptr<PLCategorySubItem>& item, const std::string& path) {
    platform::dispatch::Semaphore loaded;
    // The observer is registered before setPath, so a size task that finishes at once cannot
    // signal before anyone listens.
    auto token = item->addObserver(Property::sizeLoaded, [&](const std::string&, bool) { loaded.signal(); });
    item->setPath(path);
    loaded.wait();
    // Removes the observer before the local semaphore it captures goes out of scope.
    item->removeObserver(token);
}

}  // namespace

TEST(PLCategorySubItem, SelectionKeepsStateValueInStep) {
    auto item = std::make_shared<PLCategorySubItem>();
    // A sub-item's state value is 1 when it is selected and 0 when it is not.
    EXPECT_EQ(item->stateValue(), 0u);
    item->setSelected(true);
    EXPECT_EQ(item->stateValue(), 1u);
    item->setSelected(false);
    EXPECT_EQ(item->stateValue(), 0u);
    // Assigning a state value does not change the selection; 7 leaves the item unselected.
    item->setStateValue(7);
    EXPECT_FALSE(item->selected());
}

TEST(PLCategorySubItem, WithoutPathSizeIsZeroAndNotLoaded) {
    auto item = std::make_shared<PLCategorySubItem>();
    EXPECT_EQ(item->size(), 0u);
    EXPECT_FALSE(item->sizeLoaded());
}

TEST(PLCategorySubItem, PathComputesLogicalSizeInTheBackground) {
    FixtureTree tree(TestEnvironment::current().tmp() / "junk");
    tree.file("folder with space/%a#b.log", std::string(100, 'x'))
        .file("folder with space/缓存/数据.bin", std::string(23, 'y'))
        .symlink("folder with space/link", "/bin/sh");
    auto item = std::make_shared<PLCategorySubItem>();
    std::atomic<std::uint64_t> sizeSeen{0};
    std::atomic<bool> onWorker{false};
    // Records the size seen at notification time and whether the observer ran off the main thread.
    item->addObserver(Property::sizeLoaded, [&](const std::string& property, bool value) {
        EXPECT_EQ(property, "sizeLoaded");
        EXPECT_TRUE(value);
        sizeSeen = item->size();
        onWorker = !platform::dispatch::isMainThread();
    });
    loadPath(item, tree.path("folder with space").string());
    // The link counts by its own size, the 7 bytes of "/bin/sh", and only if it could be made, so
    // the total is 100 + 23 + 7 = 130, never the shell's size.
    const auto linkSize = fs::symlink_status(tree.path("folder with space/link")).type() == fs::file_type::symlink
                              ? std::string("/bin/sh").size()
                              : 0;
    EXPECT_EQ(item->size(), 123u + linkSize);
    EXPECT_EQ(sizeSeen.load(), item->size());
    EXPECT_TRUE(item->sizeLoaded());
    EXPECT_TRUE(onWorker.load());
    EXPECT_EQ(item->path(), tree.path("folder with space").string());
}

TEST(PLCategorySubItem, VanishedPathLoadsAsZero) {
    auto item = std::make_shared<PLCategorySubItem>();
    // A path that does not exist still finishes loading, with a size of 0.
    loadPath(item, (TestEnvironment::current().tmp() / "gone").string());
    EXPECT_EQ(item->size(), 0u);
    EXPECT_TRUE(item->sizeLoaded());
}

TEST(PLCategorySubItem, SizeTaskKeepsTheItemAlive) {
    FixtureTree tree(TestEnvironment::current().tmp() / "alive");
    tree.file("f", std::string(9, 'z'));
    platform::dispatch::Semaphore loaded;
    std::atomic<std::uint64_t> size{0};
    {
        auto item = std::make_shared<PLCategorySubItem>();
        // The observer holds only a raw pointer, so the test relies on the size task keeping the
        // item alive after the block below releases its last owner.
        PLCategorySubItem* raw = item.get();
        item->addObserver(Property::sizeLoaded, [&, raw](const std::string&, bool) {
            size = raw->size();
            loaded.signal();
        });
        item->setPath(tree.path("f").string());
    }
    loaded.wait();
    // 9 is the nine-byte file, read after the test's own owner was gone.
    EXPECT_EQ(size.load(), 9u);
}

TEST(PLCategorySubItem, RemovedFlagIsObservedWithItsName) {
    auto item = std::make_shared<PLCategorySubItem>();
    std::vector<std::string> heard;
    auto token = item->addObserver(Property::isRemoved, [&](const std::string& property, bool value) {
        heard.push_back(property + (value ? "=1" : "=0"));
    });
    item->setIsRemoved(true);
    // Setting the same value again notifies again, so two changes are heard.
    item->setIsRemoved(true);
    item->removeObserver(token);
    // A second removal is harmless, and the later change back to false goes unheard.
    item->removeObserver(token);
    item->setIsRemoved(false);
    EXPECT_EQ(heard, (std::vector<std::string>{"isRemoved=1", "isRemoved=1"}));
    EXPECT_FALSE(item->isRemoved());
}

TEST(PLBaseCategoryItem, DescriptionNamesTheItemAndItsSize) {
    auto item = std::make_shared<PLCategorySubItem>();
    item->setName("Caches");
    item->setSize(42);
    // A leading space, the name, two spaces, then the size.
    EXPECT_EQ(item->description(), " name: Caches  size: 42");
}

TEST(PLBaseCategoryItem, FileInterfaceKeepsOnlyTheAssignedFilePath) {
    auto item = std::make_shared<PLCategorySubItem>();
    item->setDisplayName("Display");
    item->setFilePath("/some/where");
    // Through the file interface, only the display name and the assigned path come back; size,
    // name and existence stay empty, zero or false.
    const PLFileInterface& file = *item;
    EXPECT_EQ(file.displayName(), "Display");
    EXPECT_EQ(file.filePath(), "/some/where");
    EXPECT_EQ(file.fileSize(), 0u);
    EXPECT_TRUE(file.fileName().empty());
    EXPECT_FALSE(file.exists());
    EXPECT_EQ(item->type(), 0u);
}

TEST(PLBaseCategoryItem, RootOwnerTest) {
    FixtureTree tree(TestEnvironment::current().tmp() / "owner");
    tree.file("mine.txt", "x");
    const fs::path mine = tree.path("mine.txt");
    if (TestEnvironment::runningAsRoot()) {
        // As root every fixture file is root's: hand it to an ordinary account first.
        ASSERT_EQ(::chown(mine.c_str(), 65534, 65534), 0);
    }
    // A category: its path starts no size computation (which would walk all of "/").
    auto item = std::make_shared<PLCategoryItem>();
    item->setPath(mine.string());
    // A file owned by an ordinary account is not root-owned.
    EXPECT_FALSE(item->isRootOwner());

    item->setPath("/");
    EXPECT_TRUE(item->isRootOwner());

    item->setPath((TestEnvironment::current().tmp() / "missing").string());
    // A path that cannot be found counts as root-owned.
    EXPECT_TRUE(item->isRootOwner());
}

TEST(PLCategoryItem, EmptyCategoryReportsItsOwnSelection) {
    auto category = std::make_shared<PLCategoryItem>();
    // With no sub-items, the state value follows the category's own selection, and loading counts
    // as done.
    EXPECT_EQ(category->stateValue(), 0u);
    EXPECT_EQ(category->totalSize(), 0u);
    category->setSelected(true);
    EXPECT_EQ(category->stateValue(), 1u);
    EXPECT_TRUE(category->sizeLoaded());
}

TEST(PLCategoryItem, TriStateFollowsTheSubItems) {
    auto category = std::make_shared<PLCategoryItem>();
    auto a = subItem(true, 10);
    auto b = subItem(true, 20);
    auto c = subItem(false, 40);
    category->addSubItems({a, b});
    category->addSubItem(c);

    // Two of three sub-items selected gives 2, the mixed state.
    EXPECT_EQ(category->stateValue(), 2u);
    EXPECT_FALSE(category->selected());  // left as it was

    c->setSelected(true);
    // All selected gives 1, and this read sets the category's own selection.
    EXPECT_EQ(category->stateValue(), 1u);
    EXPECT_TRUE(category->selected());

    a->setSelected(false);
    b->setSelected(false);
    c->setSelected(false);
    EXPECT_TRUE(category->selected());  // nothing tells the category until it is read
    // None selected gives 0, and this read is what clears the selection.
    EXPECT_EQ(category->stateValue(), 0u);
    EXPECT_FALSE(category->selected());
}

TEST(PLCategoryItem, AssignedStateValueIsNotReadBack) {
    auto category = std::make_shared<PLCategoryItem>();
    category->addSubItem(subItem(true));
    category->addSubItem(subItem(false));
    category->setStateValue(1);
    // The assigned 1 is ignored: one selected and one unselected sub-item still read as 2.
    EXPECT_EQ(category->stateValue(), 2u);
}

TEST(PLCategoryItem, SelectingAppliesOnlyToCurrentSubItems) {
    auto category = std::make_shared<PLCategoryItem>();
    auto first = subItem(false);
    category->addSubItem(first);
    // Selecting the category selects each sub-item it holds at that moment.
    category->setSelected(true);
    EXPECT_TRUE(first->selected());
    EXPECT_EQ(first->stateValue(), 1u);

    auto later = subItem(false);
    category->addSubItem(later);
    EXPECT_FALSE(later->selected());
    // A sub-item added later keeps its unselected state, so the category reads as mixed.
    EXPECT_EQ(category->stateValue(), 2u);
}

TEST(PLCategoryItem, SizesSumAllAndSelectedSubItems) {
    auto category = std::make_shared<PLCategoryItem>();
    category->addSubItems(
        {subItem(true, 5), subItem(false, 7), subItem(true, 11), std::make_shared<PLCategorySubItem>()});
    // The total is 5 + 7 + 11 + 0 = 23 over all sub-items, the selected size is 5 + 11 = 16, and
    // the category's own size stays 0.
    EXPECT_EQ(category->totalSize(), 23u);
    EXPECT_EQ(category->selectedSize(), 16u);
    EXPECT_EQ(category->size(), 0u);
}

TEST(PLCategoryItem, SelectedArrayIsRebuiltInOrder) {
    auto category = std::make_shared<PLCategoryItem>();
    auto a = subItem(true);
    auto b = subItem(false);
    auto c = subItem(true);
    category->addSubItems({a, b, c});
    EXPECT_EQ(category->selectedArray(), (PLCategoryItem::SubItemList{a, c}));
    b->setSelected(true);
    a->setSelected(false);
    // Each read rebuilds the list from the current selections in sub-item order, so it now holds b
    // and c.
    EXPECT_EQ(category->selectedArray(), (PLCategoryItem::SubItemList{b, c}));
    EXPECT_EQ(category->subItems(), (PLCategoryItem::SubItemList{a, b, c}));
}

TEST(PLCategoryItem, RemoveSubItemsDropsOnlyRemovedOnesOfTheCachedSelection) {
    auto category = std::make_shared<PLCategoryItem>();
    auto kept = subItem(true);
    auto removed = subItem(true);
    auto removedButNotCached = subItem(false);
    category->addSubItems({kept, removed, removedButNotCached});
    // Caches kept and removed as the selection; removedButNotCached is not in it.
    category->selectedArray();

    removed->setIsRemoved(true);
    removedButNotCached->setSelected(true);
    removedButNotCached->setIsRemoved(true);
    // Drops only sub-items that are both marked removed and in the cached selection, so
    // removedButNotCached stays.
    category->removeSubItems();

    EXPECT_EQ(category->subItems(), (PLCategoryItem::SubItemList{kept, removedButNotCached}));
}

TEST(PLCategoryItem, RemovingByIdentity) {
    auto category = std::make_shared<PLCategoryItem>();
    auto a = subItem(true);
    auto b = subItem(true);
    auto c = subItem(true);
    category->addSubItems({a, b, c});
    category->selectedArray();
    category->removeSubItem(b);
    EXPECT_EQ(category->subItems(), (PLCategoryItem::SubItemList{a, c}));
    // An entry the category does not hold, like the fresh sub-item, is ignored.
    category->removeSubItems(PLCategoryItem::SubItemList{a, subItem(true)});
    EXPECT_EQ(category->subItems(), (PLCategoryItem::SubItemList{c}));
    category->removeAllSubItems();
    EXPECT_TRUE(category->subItems().empty());
    // Clearing the sub-items empties the selection list too.
    EXPECT_TRUE(category->selectedArray().empty());
}

TEST(PLCategoryItem, TriStateAndTotalsStaySoundWhileSubItemsArriveFromManyThreads) {
    auto category = std::make_shared<PLCategoryItem>();
    constexpr std::size_t kWorkers = 8;
    constexpr std::size_t kPerWorker = 50;
    // Even-numbered workers each add 50 two-byte sub-items, alternately selected and unselected,
    // while odd-numbered workers read the state, sizes and selection list.
    platform::dispatch::concurrentPerform(kWorkers, [&](std::size_t worker) {
        for (std::size_t i = 0; i < kPerWorker; ++i) {
            if (worker % 2 == 0) {
                category->addSubItem(subItem(i % 2 == 0, 2));
            } else {
                const auto state = category->stateValue();
                EXPECT_LE(state, 2u);
                const auto selectedSize = category->selectedSize();
                EXPECT_LE(selectedSize, category->totalSize());
                category->selectedArray();
            }
        }
    });
    EXPECT_EQ(category->subItems().size(), kWorkers / 2 * kPerWorker);
    // 4 adding workers × 50 sub-items × 2 bytes = 400 bytes, and the half that are selected leave
    // the state at 2.
    EXPECT_EQ(category->totalSize(), kWorkers / 2 * kPerWorker * 2);
    EXPECT_EQ(category->stateValue(), 2u);
}
