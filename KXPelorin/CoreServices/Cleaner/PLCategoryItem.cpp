/*
 * Keeps a category's sub-items and a cached selection, both guarded by one mutex. Size and state
 * reads copy the items under the lock, then query each sub-item outside it. The argument-less
 * removeSubItems works only on the cache, so it acts on what the last selectedArray call found.
 */
#include "KXPelorin/CoreServices/Cleaner/PLCategoryItem.h"

#include <algorithm>

void PLCategoryItem::addSubItems(const SubItemList& subItems) {
    std::lock_guard lock(mutex_);
    items_.insert(items_.end(), subItems.begin(), subItems.end());
}

void PLCategoryItem::addSubItem(const SubItem& subItem) {
    std::lock_guard lock(mutex_);
    items_.push_back(subItem);
}

void PLCategoryItem::removeSubItems(const SubItemList& subItems) {
    // Each removal takes the lock on its own, so other calls may run between them.
    for (const auto& subItem : subItems) removeSubItem(subItem);
}

void PLCategoryItem::removeSubItem(const SubItem& subItem) {
    std::lock_guard lock(mutex_);
    std::erase(items_, subItem);
    std::erase(selectedFiles_, subItem);
}

void PLCategoryItem::removeSubItems() {
    std::lock_guard lock(mutex_);
    for (auto it = selectedFiles_.rbegin(); it != selectedFiles_.rend();) {
        SubItem subItem = *it;
        if (!subItem->isRemoved()) {
            ++it;
            continue;
        }
        std::erase(items_, subItem);
        // std::next(it).base() is the forward position of *it; erase returns the next element,
        // whose reverse iterator names the one before the erased item, so the backward scan skips
        // nothing.
        it = std::make_reverse_iterator(selectedFiles_.erase(std::next(it).base()));
    }
}

void PLCategoryItem::removeAllSubItems() {
    std::lock_guard lock(mutex_);
    items_.clear();
    selectedFiles_.clear();
}

void PLCategoryItem::setSelected(bool selected) {
    storeSelected(selected);
    // Walks a copy taken under the lock, so sub-items added during the loop keep their own
    // selection.
    for (const auto& subItem : subItems()) subItem->setSelected(selected);
}

PLCategoryItem::SubItemList PLCategoryItem::subItems() const {
    std::lock_guard lock(mutex_);
    return items_;
}

PLCategoryItem::SubItemList PLCategoryItem::selectedArray() {
    std::lock_guard lock(mutex_);
    selectedFiles_.clear();
    for (const auto& subItem : items_) {
        if (subItem->selected()) selectedFiles_.push_back(subItem);
    }
    return selectedFiles_;
}

std::uint64_t PLCategoryItem::totalSize() const {
    std::uint64_t total = 0;
    for (const auto& subItem : subItems()) total += subItem->size();
    return total;
}

std::uint64_t PLCategoryItem::selectedSize() const {
    std::uint64_t total = 0;
    for (const auto& subItem : subItems()) {
        if (subItem->selected()) total += subItem->size();
    }
    return total;
}

std::uint64_t PLCategoryItem::stateValue() {
    const SubItemList items = subItems();
    if (items.empty()) return selected() ? 1 : 0;
    const auto count = static_cast<std::size_t>(
        std::count_if(items.begin(), items.end(), [](const SubItem& subItem) { return subItem->selected(); }));
    // For example, 1 of 3 selected returns 2, while 3 of 3 stores true and returns 1.
    if (count != items.size() && count != 0) return 2;
    // Re-applied to the sub-items just counted only: one added meanwhile keeps its own value.
    const bool all = count == items.size();
    storeSelected(all);
    for (const auto& subItem : items) subItem->setSelected(all);
    return all ? 1 : 0;
}
