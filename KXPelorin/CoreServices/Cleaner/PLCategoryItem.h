#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "KXPelorin/CoreServices/Cleaner/PLBaseCategoryItem.h"
#include "KXPelorin/CoreServices/Cleaner/PLCategorySubItem.h"

// A category of the junk tree (one application's caches, one browser's data …). Its sizes and
// its tri-state selection derive from its sub-items on every read; selecting the category
// selects the sub-items it holds at that moment.
class PLCategoryItem : public PLBaseCategoryItem {
public:
    using SubItem = std::shared_ptr<PLCategorySubItem>;
    using SubItemList = std::vector<SubItem>;

    PLCategoryItem() = default;

    void addSubItems(const SubItemList& subItems);
    void addSubItem(const SubItem& subItem);
    // Each from the items and from the cached selection; compared by identity.
    void removeSubItems(const SubItemList& subItems);
    void removeSubItem(const SubItem& subItem);
    // Drops the sub-items of the cached selection (the last selectedArray) that are removed.
    void removeSubItems();
    void removeAllSubItems();

    // Stores the category's own selection, then applies it to every sub-item it holds.
    void setSelected(bool selected) override;
    // Always true: the category's sizes are sums that are never pending.
    bool sizeLoaded() const override { return true; }

    // A copy of the items, in order.
    SubItemList subItems() const;
    // Rebuilds the cached selection from the items in order and returns it.
    SubItemList selectedArray();

    std::uint64_t totalSize() const;
    std::uint64_t selectedSize() const;

    // 0 none, 1 all, 2 some selected; with no sub-items the category's own selection. Reading
    // it with all or none selected also sets the category's own selection to match.
    std::uint64_t stateValue();
    // Accepted and kept, but never read back (the page's check box assigns it).
    void setStateValue(std::uint64_t value) { assignedStateValue_.store(value); }

    bool isExpand() const { return isExpand_.load(); }
    void setIsExpand(bool value) { isExpand_.store(value); }
    bool confirmIsExpanded() const { return confirmIsExpanded_.load(); }
    void setConfirmIsExpanded(bool value) { confirmIsExpanded_.store(value); }

private:
    mutable std::mutex mutex_;
    SubItemList items_;
    SubItemList selectedFiles_;
    std::atomic<std::uint64_t> assignedStateValue_{0};
    std::atomic<bool> isExpand_{false};
    std::atomic<bool> confirmIsExpanded_{false};
};
