/*
 * Tests PLCleanerGroup on its own: its defaults, how setKey derives a type and a description, and
 * how its item list is filtered and pruned. The helpers build PLCategorySubItem leaves with a
 * chosen selection, and PLCategoryItem parents that hold such leaves. The selection and removal
 * tests mix these with a PLCategory to show which kinds of item each method acts on.
 */
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <optional>
#include <string>

#include "KXPelorin/CoreServices/Cleaner/PLCategory.h"
#include "KXPelorin/CoreServices/Cleaner/PLCategoryItem.h"
#include "KXPelorin/CoreServices/Cleaner/PLCategorySubItem.h"
#include "KXPelorin/CoreServices/Cleaner/PLCleanerGroup.h"

namespace {

std::shared_ptr<PLCategorySubItem> subItem(bool selected) {
    auto item = std::make_shared<PLCategorySubItem>();
    item->setSelected(selected);
    return item;
}

// Each flag adds one sub-item in the given order, so category({true, false}) holds one selected
// child and one unselected child.
std::shared_ptr<PLCategoryItem> category(std::initializer_list<bool> selection) {
    auto item = std::make_shared<PLCategoryItem>();
    for (bool selected : selection) item->addSubItem(subItem(selected));
    return item;
}

}  // namespace

// A fresh group is on, with no type, no name, zero size and no files.
TEST(PLCleanerGroup, StartsEmptyAndSelected) {
    PLCleanerGroup group;
    EXPECT_EQ(group.icon(), "");
    EXPECT_EQ(group.title(), "");
    EXPECT_EQ(group.key(), "");
    EXPECT_EQ(group.type(), std::nullopt);
    EXPECT_EQ(group.groupName(), std::nullopt);
    EXPECT_EQ(group.selectFlag(), CheckState::on);
    EXPECT_EQ(group.totalSize(), 0u);
    EXPECT_TRUE(group.files().empty());
}

namespace {

struct KeyCase {
    const char* key;
    std::optional<GroupType> type;
    std::optional<std::string> groupName;
};

void PrintTo(const KeyCase& c, std::ostream* out) { *out << '"' << c.key << '"'; }

}  // namespace

class PLCleanerGroupKey : public testing::TestWithParam<KeyCase> {};

TEST_P(PLCleanerGroupKey, KeyDerivesTypeAndDescription) {
    const auto& c = GetParam();
    PLCleanerGroup group;
    group.setKey(c.key);
    EXPECT_EQ(group.key(), c.key);
    EXPECT_EQ(group.type(), c.type);
    EXPECT_EQ(group.groupName(), c.groupName);
}

// Keys match by exact case: "Trash" and the empty key give neither a type nor a name. "cache" has
// a type but no description.
INSTANTIATE_TEST_SUITE_P(
    Keys, PLCleanerGroupKey,
    testing::Values(KeyCase{"xcode", GroupType::xcode, "使用Xcode开发时，生成大量中间版本信息和项目索引"},
                    KeyCase{"application", GroupType::application, "系统和应用程序的缓存文件"},
                    KeyCase{"cache", GroupType::cache, std::nullopt},
                    KeyCase{"dmg", GroupType::dmg, "未使用的磁盘镜像及安装包"},
                    KeyCase{"logs", GroupType::logs, "系统和应用程序的日志信息"},
                    KeyCase{"browsers", GroupType::browsers, "网页缓存、cookie、历史记录等"},
                    KeyCase{"trash", GroupType::trash, "废纸篓”中的文件"},
                    KeyCase{"mail", GroupType::mail, "邮件缓存"},
                    KeyCase{"Trash", std::nullopt, std::nullopt},
                    KeyCase{"", std::nullopt, std::nullopt}),
    [](const auto& info) {
        const std::string key = info.param.key;
        // The empty key cannot serve as a test name, so it gets a spelled-out name, and so does
        // the capitalised key.
        if (key.empty()) return std::string("Empty");
        return key == "Trash" ? std::string("CapitalisedTrash") : key;
    });

// setKey overwrites groupName only when the new key has a description. logs sets its text, cache
// changes the type but keeps that text, and an unknown key clears the type while the text still
// stays.
TEST(PLCleanerGroup, KeyWithoutDescriptionKeepsTheEarlierOne) {
    PLCleanerGroup group;
    group.setKey("logs");
    group.setKey("cache");
    EXPECT_EQ(group.type(), GroupType::cache);
    EXPECT_EQ(group.groupName(), std::optional<std::string>("系统和应用程序的日志信息"));
    group.setKey("nothing");
    EXPECT_EQ(group.type(), std::nullopt);
    EXPECT_EQ(group.groupName(), std::optional<std::string>("系统和应用程序的日志信息"));
}

// selectedFils keeps selected sub-items, and category items that have at least one selected child,
// in insertion order. The unselected sub-item, the category with no selected child and the
// PLCategory node are all left out.
TEST(PLCleanerGroup, SelectedFilsKeepsSelectedCategoriesAndSubItemsInOrder) {
    PLCleanerGroup group;
    auto all = category({true, true});
    auto some = category({true, false});
    auto none = category({false, false});
    auto chosen = subItem(true);
    auto left = subItem(false);
    auto node = std::make_shared<PLCategory>("/nowhere");
    node->setIsSelected(true);  // another kind: never part of the selection
    // addItem appends after the items from addItems, so chosen comes last in the result.
    group.addItems({all, left, some, node, none});
    group.addItem(chosen);
    EXPECT_EQ(group.files().size(), 6u);
    EXPECT_EQ(group.selectedFils(), PLCleanerGroup::ItemList({all, some, chosen}));
}

// removeItem drops flagged sub-items only from the category it is given. It takes that category
// out of files only when the category is flagged as well.
TEST(PLCleanerGroup, RemoveItemPrunesTheGivenCategoryOnly) {
    PLCleanerGroup group;
    auto first = category({true, true});
    auto second = category({true, true});
    group.addItems({first, second});
    // These children of first are flagged, but first is not passed to the next call, so all of
    // them must survive it.
    for (const auto& sub : first->subItems()) sub->setIsRemoved(true);
    const auto removedOfSecond = second->subItems().front();
    removedOfSecond->setIsRemoved(true);

    group.removeItem(second);
    EXPECT_EQ(first->subItems().size(), 2u);
    EXPECT_EQ(second->subItems().size(), 1u);
    // Not flagged itself: the category stays.
    EXPECT_EQ(group.files().size(), 2u);

    first->setIsRemoved(true);
    group.removeItem(first);
    EXPECT_TRUE(first->subItems().empty());
    EXPECT_EQ(group.files(), PLCleanerGroup::ItemList({second}));
}

// removeItems drops only members flagged as removed. failed has only a fail reason, so it stays,
// and stranger was never in the group, so removing it has no effect.
TEST(PLCleanerGroup, RemoveItemsTakesOutOnlyFlaggedItems) {
    PLCleanerGroup group;
    auto removed = subItem(true);
    removed->setIsRemoved(true);
    auto failed = subItem(true);
    failed->setRemoveFailReason("busy");
    auto stranger = subItem(true);
    stranger->setIsRemoved(true);
    group.addItems({removed, failed});
    group.removeItems({removed, failed, stranger});
    EXPECT_EQ(group.files(), PLCleanerGroup::ItemList({failed}));
}
