/*
 * Holds one cleaner group's display fields and a list of file items shared by pointer. Setting the
 * key derives the kind and, when the kind has fixed text, the group name. The selection and
 * removal methods tell categories from sub-items by dynamic cast and pass over other item kinds.
 */
#include "KXPelorin/CoreServices/Cleaner/PLCleanerGroup.h"

#include <algorithm>

#include "KXPelorin/CoreServices/Cleaner/PLBaseCategoryItem.h"
#include "KXPelorin/CoreServices/Cleaner/PLCategoryItem.h"
#include "KXPelorin/CoreServices/Cleaner/PLCategorySubItem.h"

std::optional<std::string> PLCleanerGroup::descriptionOf(GroupType type) {
    switch (type) {
    case GroupType::xcode:
        return "使用Xcode开发时，生成大量中间版本信息和项目索引";
    case GroupType::application:
        return "系统和应用程序的缓存文件";
    case GroupType::cache:
        return std::nullopt;
    case GroupType::dmg:
        return "未使用的磁盘镜像及安装包";
    case GroupType::logs:
        return "系统和应用程序的日志信息";
    case GroupType::browsers:
        return "网页缓存、cookie、历史记录等";
    case GroupType::trash:
        return "废纸篓”中的文件";
    case GroupType::mail:
        return "邮件缓存";
    }
    // Reached only by a value outside the listed cases.
    return std::nullopt;
}

void PLCleanerGroup::setKey(std::string key) {
    key_ = std::move(key);
    type_ = groupTypeFromRaw(key_);
    if (!type_) return;
    // A kind without text, such as cache, leaves any name set earlier in place.
    if (auto description = descriptionOf(*type_)) groupName_ = std::move(description);
}

PLCleanerGroup::ItemList PLCleanerGroup::selectedFils() const {
    ItemList selected;
    for (const auto& item : files_) {
        if (auto category = std::dynamic_pointer_cast<PLCategoryItem>(item)) {
            // A category counts for any non-zero stateValue, 2 as well as 1.
            if (category->stateValue() != 0) selected.push_back(item);
        } else if (auto subItem = std::dynamic_pointer_cast<PLCategorySubItem>(item)) {
            if (subItem->selected()) selected.push_back(item);
        }
    }
    return selected;
}

void PLCleanerGroup::addItem(const Item& item) { files_.push_back(item); }

void PLCleanerGroup::addItems(const ItemList& items) { files_.insert(files_.end(), items.begin(), items.end()); }

void PLCleanerGroup::removeItems(const ItemList& items) {
    for (const auto& item : items) removeItem(item);
}

void PLCleanerGroup::removeItem(const Item& item) {
    // The given item is the one pruned, as the page's junk group does it; pruning whatever
    // category stands first would drop another category's files from the list.
    if (auto category = std::dynamic_pointer_cast<PLCategoryItem>(item)) {
        category->selectedArray();
        category->removeSubItems();
    }
    auto junkItem = std::dynamic_pointer_cast<PLBaseCategoryItem>(item);
    // std::erase drops every entry holding this same pointer; an item not flagged removed stays in
    // the list.
    if (junkItem && junkItem->isRemoved()) std::erase(files_, item);
}
