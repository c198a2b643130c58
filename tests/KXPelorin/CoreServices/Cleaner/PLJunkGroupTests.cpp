/*
 * Tests PLJunkGroup: building a group from a dictionary entry, deriving a three-valued selection
 * flag and sizes from its items and categories, and calling a changeSize callback when a watched
 * item's size-loaded state is set. category and groupDic build the inputs. ChangeSizeProbe records
 * each callback's thread and type and whether a size came with it, and it signals a semaphore so
 * tests can wait for background size loads. The raw values of PLJunkGroupType and PLCleanerStatus
 * are checked at the end.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "KXPelorin/CoreServices/Cleaner/CleanerFixture.h"
#include "KXPelorin/CoreServices/Cleaner/PLCategoryItem.h"
#include "KXPelorin/CoreServices/Cleaner/PLCategorySubItem.h"
#include "KXPelorin/CoreServices/Cleaner/PLCleanerStatus.h"
#include "KXPelorin/CoreServices/Cleaner/PLJunkGroup.h"
#include "KXPelorin/CoreServices/Cleaner/PLJunkGroupType.h"
#include "Platform/Dispatch.h"
#include "support/FixtureTree.h"
#include "support/TestEnvironment.h"

using cleanertest::subItem;
using kxptest::FixtureTree;
using kxptest::TestEnvironment;
using Items = PLJunkGroup::ItemList;

namespace {

std::shared_ptr<PLCategoryItem> category(std::initializer_list<std::shared_ptr<PLCategorySubItem>> subItems) {
    auto item = std::make_shared<PLCategoryItem>();
    item->addSubItems(subItems);
    return item;
}

// One group-list entry with title, icon, stateValue and numeric type; for example, groupDic(8)
// gives a browser group.
platform::Dict groupDic(std::int64_t type, bool stateValue = false) {
    return platform::Dict{{"title", std::string("Cache_Title")},
                          {"stateValue", stateValue},
                          {"icon", std::string("cache_icon")},
                          {"type", type}};
}

// Counts changeSize calls and the threads they came on.
struct ChangeSizeProbe {
    std::mutex mutex;
    std::vector<std::thread::id> threads;
    std::vector<PLJunkGroupType> types;
    // Counts the callbacks that arrived without a size (std::nullopt).
    std::atomic<int> emptyNumbers{0};
    // Signalled once per call, so a test can wait for a known number of background calls.
    platform::dispatch::Semaphore called;

    PLJunkGroup::ChangeSize callback() {
        return [this](std::optional<std::uint64_t> size, PLJunkGroupType type) {
            {
                // Calls may arrive on several worker threads at once, so the vectors are guarded.
                std::lock_guard lock(mutex);
                threads.push_back(std::this_thread::get_id());
                types.push_back(type);
            }
            if (!size) ++emptyNumbers;
            called.signal();
        };
    }
};

}  // namespace

TEST(PLJunkGroup, CreatedFromItsListEntry) {
    PLJunkGroup group(groupDic(8));
    EXPECT_EQ(group.title(), "Cache_Title");
    EXPECT_EQ(group.iconName(), "cache_icon");
    // Type 8 maps to browser.
    EXPECT_EQ(group.type(), PLJunkGroupType::browser);
    // A new group starts expanded with fdaAuth true, and its changeSize is empty until set.
    EXPECT_TRUE(group.isExpanded());
    EXPECT_TRUE(group.fdaAuth());
    EXPECT_FALSE(group.isLoaded());
    EXPECT_FALSE(group.cellSelected());
    EXPECT_FALSE(group.isRemoved());
    EXPECT_FALSE(group.changeSize());
    EXPECT_TRUE(group.files().empty());
}

TEST(PLJunkGroup, MissingOrIllTypedKeysLeaveFieldsEmpty) {
    // A number under title and a string under type are ignored, not converted: the string "4" does
    // not give dmg, and the type stays at raw 0.
    PLJunkGroup group(platform::Dict{{"title", std::int64_t{3}}, {"type", std::string("4")}});
    EXPECT_EQ(group.title(), "");
    EXPECT_EQ(group.iconName(), "");
    EXPECT_EQ(rawValue(group.type()), 0u);
}

TEST(PLJunkGroup, SelectedDictionaryDoesNotOverrideTheScannersSelection) {
    PLJunkGroup group(groupDic(1, true));
    auto off = subItem(false);
    // The dictionary's stateValue true does not select an item added later.
    group.addFiles({off});
    EXPECT_FALSE(off->selected());
}

TEST(PLJunkGroup, EmptyGroup) {
    PLJunkGroup group(groupDic(1));
    // With no items, the flag is 0 and both sizes are zero.
    EXPECT_EQ(group.selectFlag(), 0u);
    EXPECT_EQ(group.totalSize(), 0u);
    EXPECT_EQ(group.selectedTotalSize(), 0u);
    EXPECT_TRUE(group.selectedFiles().empty());
}

TEST(PLJunkGroup, TriStateOverCategoriesAndSubItems) {
    struct Case {
        const char* name;
        std::function<Items()> items;
        std::uint64_t flag;
    };
    // Flag 1 means all selected, 2 mixed and 0 none. A partly selected category makes the whole
    // group mixed, even when every direct item is selected.
    const Case cases[] = {
        {"all selected", [] { return Items{category({subItem(true), subItem(true)}), subItem(true)}; }, 1},
        {"one category partly", [] { return Items{category({subItem(true), subItem(false)}), subItem(true)}; }, 2},
        {"one sub-item selected", [] { return Items{subItem(false), subItem(true), subItem(false)}; }, 2},
        {"none selected", [] { return Items{category({subItem(false)}), subItem(false)}; }, 0},
    };
    for (const auto& c : cases) {
        PLJunkGroup group(groupDic(1));
        group.addFiles(c.items());
        EXPECT_EQ(group.selectFlag(), c.flag) << c.name;
    }
}

TEST(PLJunkGroup, SelectFlagSetterSelectsEverySubItem) {
    PLJunkGroup group(groupDic(2));
    auto a = subItem(false);
    auto b = subItem(true);
    auto cat = category({a, b});
    auto direct = subItem(false);
    group.addFiles({cat, direct});

    // Setting the mixed value 2 leaves a and direct unselected.
    group.setSelectFlag(2);
    EXPECT_FALSE(a->selected());
    EXPECT_FALSE(direct->selected());

    // Setting 1 selects every sub-item, including those inside categories, and the category's
    // state follows.
    group.setSelectFlag(1);
    EXPECT_TRUE(a->selected());
    EXPECT_TRUE(direct->selected());
    EXPECT_EQ(cat->stateValue(), 1u);
    EXPECT_EQ(group.selectFlag(), 1u);

    group.setSelectFlag(0);
    EXPECT_FALSE(b->selected());
    EXPECT_EQ(cat->stateValue(), 0u);
    EXPECT_EQ(group.selectFlag(), 0u);
}

TEST(PLJunkGroup, SizesAndSelection) {
    PLJunkGroup group(groupDic(1));
    auto partly = category({subItem(true, 1), subItem(false, 2)});
    auto none = category({subItem(false, 4)});
    auto selectedDirect = subItem(true, 8);
    auto unselectedDirect = subItem(false, 16);
    group.addFiles({partly, none, selectedDirect, unselectedDirect});
    // The sizes are distinct bits, so the total is 1+2+4+8+16 = 31. Selected is 1 from the partly
    // selected category plus 8 direct, giving 9. selectedFiles keeps the partly selected category
    // and leaves out the fully unselected one.
    EXPECT_EQ(group.totalSize(), 31u);
    EXPECT_EQ(group.selectedTotalSize(), 9u);
    EXPECT_EQ(group.selectedFiles(), (Items{partly, selectedDirect}));
}

TEST(PLJunkGroup, SortedCategoriesPutsLargestFirst) {
    PLJunkGroup group(groupDic(1));
    auto small = subItem(false, 1);
    auto cat = category({subItem(false, 5), subItem(false, 5)});
    auto equal = subItem(false, 10);
    group.addFiles({small, cat, equal});
    group.sortedCategories();
    // The category's 5+5 = 10 ties with equal's 10 and stays ahead of it, so equal sizes keep
    // their order of addition.
    EXPECT_EQ(group.files(), (Items{cat, equal, small}));
}

TEST(PLJunkGroup, ChangeSizeIsCalledOnTheSizeWorkerForEachLoad) {
    FixtureTree tree(TestEnvironment::current().tmp() / "junk");
    tree.file("a", "12345").file("b/c", "12");
    PLJunkGroup group(groupDic(1));
    ChangeSizeProbe probe;
    group.setChangeSize(probe.callback());

    auto inCategory = std::make_shared<PLCategorySubItem>();
    auto direct = std::make_shared<PLCategorySubItem>();
    auto cat = std::make_shared<PLCategoryItem>();
    cat->addSubItem(inCategory);
    group.addFiles({cat, direct});

    inCategory->setPath(tree.path("a").string());
    direct->setPath(tree.path("b").string());
    // Setting each path starts a size load, and the two waits match the two items' callbacks.
    probe.called.wait();
    probe.called.wait();

    std::lock_guard lock(probe.mutex);
    EXPECT_EQ(probe.types, (std::vector<PLJunkGroupType>{PLJunkGroupType::cache, PLJunkGroupType::cache}));
    // Both callbacks came without a size value, and neither ran on the test thread.
    EXPECT_EQ(probe.emptyNumbers.load(), 2);
    for (const auto& thread : probe.threads) EXPECT_NE(thread, std::this_thread::get_id());
    // Seven is the 5 bytes of a plus the 2 bytes of b/c, counted through the folder b.
    EXPECT_EQ(group.totalSize(), 7u);
}

TEST(PLJunkGroup, EveryAssignmentOfSizeLoadedIsReported) {
    PLJunkGroup group(groupDic(32));
    ChangeSizeProbe probe;
    group.setChangeSize(probe.callback());
    auto item = subItem(false);
    group.addFiles({item});
    group.addFiles({item});  // watched once, however often added
    // Each setSizeLoaded(true) is reported, even when the value does not change: two calls give
    // two reports.
    item->setSizeLoaded(true);
    item->setSizeLoaded(true);
    EXPECT_EQ(probe.types.size(), 2u);
}

TEST(PLJunkGroup, DiskImageGroupNeverCallsChangeSize) {
    FixtureTree tree(TestEnvironment::current().tmp() / "dmg");
    tree.file("x.dmg", "abc");
    PLJunkGroup group(groupDic(4));
    ChangeSizeProbe probe;
    group.setChangeSize(probe.callback());
    auto item = std::make_shared<PLCategorySubItem>();
    group.addFiles({item});

    platform::dispatch::Semaphore loaded;
    // The item's own sizeLoaded observer signals when the load is done, so the empty probe is
    // checked only after a dmg group's load has finished.
    item->addObserver(PLBaseCategoryItem::ObservedProperty::sizeLoaded,
                      [&](const std::string&, bool) { loaded.signal(); });
    item->setPath(tree.path("x.dmg").string());
    loaded.wait();
    EXPECT_TRUE(probe.types.empty());
}

TEST(PLJunkGroup, RemovAllFilesEndsWatchesAndClearsLoaded) {
    PLJunkGroup group(groupDic(1));
    ChangeSizeProbe probe;
    group.setChangeSize(probe.callback());
    auto a = subItem(false);
    auto cat = category({a});
    group.addFiles({cat});
    group.setIsLoaded(true);
    // After removAllFiles, setting a former item's size reports nothing, and isLoaded falls to
    // false.
    group.removAllFiles();
    EXPECT_TRUE(group.files().empty());
    EXPECT_FALSE(group.isLoaded());
    a->setSizeLoaded(true);
    EXPECT_TRUE(probe.types.empty());

    PLJunkGroup empty(groupDic(1));
    empty.setIsLoaded(true);
    // isLoaded is cleared even when there were no files.
    empty.removAllFiles();
    EXPECT_FALSE(empty.isLoaded());
}

TEST(PLJunkGroup, RemoveFilePrunesRemovedItems) {
    PLJunkGroup group(groupDic(1));
    auto gone1 = subItem(true);
    auto gone2 = subItem(true);
    auto failed = subItem(true);
    auto keptCategory = category({gone1, failed, subItem(false)});
    auto removedCategory = category({gone2});
    auto directNotRemoved = subItem(true);
    group.addFiles({keptCategory, removedCategory, directNotRemoved});

    gone1->setIsRemoved(true);
    gone2->setIsRemoved(true);
    removedCategory->setIsRemoved(true);
    // removeFile drops the removed category and the removed sub-items, but keeps the selected
    // sub-item that was not removed and the unselected one.
    for (const auto& item : group.selectedFiles()) group.removeFile(item);

    EXPECT_EQ(group.files(), (Items{keptCategory, directNotRemoved}));
    EXPECT_EQ(keptCategory->subItems().size(), 2u);
    EXPECT_TRUE(removedCategory->subItems().empty());

    // Ending watches that are gone, and items that died while watched, are harmless.
    group.removAllFiles();
}

TEST(PLJunkGroup, WatchedItemMayOutliveOrPredeceaseTheGroup) {
    auto survivor = subItem(false);
    {
        PLJunkGroup group(groupDic(1));
        ChangeSizeProbe probe;
        group.setChangeSize(probe.callback());
        auto shortLived = subItem(false);
        group.addFiles({survivor, shortLived});
        // shortLived is marked removed, dropped from the group and released while the group still
        // watches survivor.
        shortLived->setIsRemoved(true);
        group.removeFile(shortLived);
        shortLived.reset();
    }
    survivor->setSizeLoaded(true);  // the group is gone: nobody to call
}

TEST(PLJunkGroup, IsRemovedIsObservable) {
    PLJunkGroup group(groupDic(1));
    std::vector<bool> heard;
    // The token removes only this observer, so the later false is not heard.
    auto token = group.addIsRemovedObserver([&](bool value) { heard.push_back(value); });
    group.setIsRemoved(true);
    group.removeIsRemovedObserver(token);
    group.setIsRemoved(false);
    EXPECT_EQ(heard, std::vector<bool>{true});
}

TEST(PLJunkGroup, SelectionAndTotalsStaySoundWhileItemsArriveFromManyThreads) {
    PLJunkGroup group(groupDic(1));
    ChangeSizeProbe probe;
    group.setChangeSize(probe.callback());
    constexpr std::size_t kWorkers = 8;
    constexpr std::size_t kPerWorker = 40;
    // Eight workers, two for each role: adding categories, adding single items, reading the flag
    // and sizes, and reading the selected files.
    platform::dispatch::concurrentPerform(kWorkers, [&](std::size_t worker) {
        for (std::size_t i = 0; i < kPerWorker; ++i) {
            switch (worker % 4) {
            case 0:
                group.addFiles({category({subItem(true, 1), subItem(false, 2)})});
                break;
            case 1:
                group.addFiles({subItem(true, 4)});
                break;
            case 2: {
                EXPECT_LE(group.selectFlag(), 2u);
                const auto selected = group.selectedTotalSize();
                EXPECT_LE(selected, group.totalSize());
                break;
            }
            default:
                for (const auto& item : group.selectedFiles()) EXPECT_TRUE(item);
                break;
            }
        }
    });
    // kEach = 8/4*40 = 80 adds of each kind, giving 160 files. The total is 80*3 + 80*4 = 560, the
    // selected size is 80*1 + 80*4 = 400, and the mixed selection gives flag 2.
    constexpr std::size_t kEach = kWorkers / 4 * kPerWorker;
    EXPECT_EQ(group.files().size(), 2 * kEach);
    EXPECT_EQ(group.totalSize(), kEach * 3 + kEach * 4);
    EXPECT_EQ(group.selectedTotalSize(), kEach * 1 + kEach * 4);
    EXPECT_EQ(group.selectFlag(), 2u);
}

TEST(PLJunkGroupType, RawValuesAndTextKinds) {
    // Group types are single bits from 1 to 64. Text kinds round-trip through groupTypeFromRaw and
    // rawValue, matching is case-sensitive, and empty text is rejected.
    EXPECT_EQ(rawValue(PLJunkGroupType::cache), 1u);
    EXPECT_EQ(rawValue(PLJunkGroupType::logs), 2u);
    EXPECT_EQ(rawValue(PLJunkGroupType::dmg), 4u);
    EXPECT_EQ(rawValue(PLJunkGroupType::browser), 8u);
    EXPECT_EQ(rawValue(PLJunkGroupType::trash), 16u);
    EXPECT_EQ(rawValue(PLJunkGroupType::xcode), 32u);
    EXPECT_EQ(rawValue(PLJunkGroupType::mail), 64u);
    for (const char* raw : {"xcode", "application", "cache", "dmg", "logs", "browsers", "trash", "mail"}) {
        auto type = groupTypeFromRaw(raw);
        ASSERT_TRUE(type) << raw;
        EXPECT_EQ(rawValue(*type), raw);
    }
    EXPECT_FALSE(groupTypeFromRaw("Xcode"));
    EXPECT_FALSE(groupTypeFromRaw(""));
}

TEST(PLCleanerStatus, RawValuesZeroToFour) {
    // Only 0 to 4 convert; 5 and -1 give no value, and 0 is idle.
    for (std::int64_t raw = 0; raw <= 4; ++raw) {
        auto status = PLCleanerStatusFromRaw(raw);
        ASSERT_TRUE(status);
        EXPECT_EQ(static_cast<std::int64_t>(*status), raw);
    }
    EXPECT_FALSE(PLCleanerStatusFromRaw(5));
    EXPECT_FALSE(PLCleanerStatusFromRaw(-1));
    EXPECT_EQ(PLCleanerStatusFromRaw(0), PLCleanerStatus::idle);
}
