#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

#include "KXPelorin/CoreServices/Cleaner/PLBaseCategoryItem.h"
#include "KXPelorin/CoreServices/Cleaner/PLJunkGroupType.h"
#include "Platform/Value.h"

// One kind of junk as the page lists it: the categories and sub-items a scan found for the
// group's type, their tri-state selection and their sizes. The group watches its sub-items'
// sizeLoaded and calls changeSize (on the size task's worker) as sizes arrive, except for
// disk images (type 4).
//
// Every change of the item list holds the write lock; the queries read a snapshot under the
// read lock, so the page may read while a removal completes on another thread.
class PLJunkGroup {
public:
    using Item = std::shared_ptr<PLBaseCategoryItem>;
    using ItemList = std::vector<Item>;
    // The number never carries a value; the type is the group's.
    using ChangeSize = std::function<void(std::optional<std::uint64_t> size, PLJunkGroupType type)>;
    using IsRemovedObserver = std::function<void(bool isRemoved)>;
    using ObserverToken = std::uint64_t;

    // One entry of the page's group list: "title", "stateValue", "icon", "type". A missing or
    // ill-typed key leaves its field empty, false or 0.
    explicit PLJunkGroup(const platform::Dict& dic);
    ~PLJunkGroup();
    PLJunkGroup(const PLJunkGroup&) = delete;
    PLJunkGroup& operator=(const PLJunkGroup&) = delete;

    PLJunkGroupType type() const { return type_; }

    std::string groupName() const;
    void setGroupName(std::string name);
    std::string iconName() const;
    void setIconName(std::string name);
    std::string title() const;
    void setTitle(std::string title);

    bool cellSelected() const { return cellSelected_.load(); }
    void setCellSelected(bool value) { cellSelected_.store(value); }
    bool fdaAuth() const { return fdaAuth_.load(); }
    void setFdaAuth(bool value) { fdaAuth_.store(value); }
    bool isExpanded() const { return isExpanded_.load(); }
    void setIsExpanded(bool value) { isExpanded_.store(value); }
    bool isLoaded() const { return isLoaded_.load(); }
    void setIsLoaded(bool value) { isLoaded_.store(value); }

    bool isRemoved() const { return isRemoved_.load(); }
    // Observers hear every assignment, synchronously, on the assigning thread.
    void setIsRemoved(bool value);
    ObserverToken addIsRemovedObserver(IsRemovedObserver observer);
    void removeIsRemovedObserver(ObserverToken token);

    ChangeSize changeSize() const;
    void setChangeSize(ChangeSize changeSize);

    // Changes of the item list.
    // Appends in order and, unless the type is 4, watches the sub-items.
    void addFiles(const ItemList& items);
    // Appends and watches, whatever the type.
    void addFile(const Item& item);
    void removeFiles(const ItemList& items);
    // A category first drops its removed selected sub-items; any item flagged removed then
    // leaves the list.
    void removeFile(const Item& item);
    void removAllFiles();
    // Largest first (a category by totalSize, a sub-item by size); equal sizes keep their order.
    void sortedCategories();

    // Queries.
    ItemList files() const;
    std::uint64_t totalSize() const;
    std::uint64_t selectedTotalSize() const;
    // 0 none, 1 all, 2 some. Reading it lets each category settle its own selection.
    std::uint64_t selectFlag() const;
    // 1 selects, 0 deselects every item and every sub-item of every category; else nothing.
    void setSelectFlag(std::uint64_t flag);
    // Categories whose stateValue is not 0 and selected sub-items, in list order.
    ItemList selectedFiles() const;

private:
    struct WatchTarget;
    struct Watch {
        std::weak_ptr<PLBaseCategoryItem> item;
        PLBaseCategoryItem::ObserverToken token;
    };

    void startWatching(const ItemList& items);
    void endWatching(const ItemList& items);
    void watchSubItem(const Item& subItem);
    void unwatchSubItem(const Item& subItem);

    PLJunkGroupType type_ = static_cast<PLJunkGroupType>(0);

    mutable std::mutex fieldsMutex_;
    std::string groupName_;
    std::string iconName_;
    std::string title_;

    std::atomic<bool> cellSelected_{false};
    std::atomic<bool> fdaAuth_{true};
    std::atomic<bool> isExpanded_{true};
    std::atomic<bool> isLoaded_{false};
    std::atomic<bool> isRemoved_{false};

    mutable std::shared_mutex rwlock_;
    ItemList mutableFiles_;
    // Guarded by rwlock_ (write side).
    std::multimap<const PLBaseCategoryItem*, Watch> watches_;

    std::shared_ptr<WatchTarget> watchTarget_;

    mutable std::mutex observersMutex_;
    std::map<ObserverToken, std::shared_ptr<const IsRemovedObserver>> isRemovedObservers_;
    ObserverToken nextObserverToken_ = 1;
};
