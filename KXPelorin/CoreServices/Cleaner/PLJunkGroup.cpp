/*
 * Keeps one junk group from the scan: its display fields, its file items, and the selection and
 * size totals derived from them. Items live in mutableFiles_ behind a shared mutex and are read as
 * copies through files(); the text fields and the isRemoved observers each have their own mutex.
 * Each sub-item added is watched for its sizeLoaded change, and the watch reaches changeSize
 * through a weakly held WatchTarget. The add and remove methods change watches while holding the
 * exclusive lock, and the destructor unregisters any watch that is still live.
 */
#include "KXPelorin/CoreServices/Cleaner/PLJunkGroup.h"

#include <algorithm>

#include "KXPelorin/CoreServices/Cleaner/PLCategoryItem.h"
#include "KXPelorin/CoreServices/Cleaner/PLCategorySubItem.h"
#include "KXPelorin/CoreServices/Cleaner/PLCleanSearch.h"
#include "PLLib/Logs/PLLog.h"

// What a watch callback reaches: it may run on a size worker after the group is gone.
struct PLJunkGroup::WatchTarget {
    PLJunkGroupType type;
    std::mutex mutex;
    ChangeSize changeSize;
};

namespace {

// A missing key or a value of another type gives an empty string.
std::string textValue(const platform::Dict& dic, const std::string& key) {
    auto it = dic.find(key);
    if (it == dic.end()) return {};
    if (const auto* text = it->second.get<std::string>()) return *text;
    return {};
}

// Accepts a bool or any non-zero number, so 2 or 0.5 count as true; text or a missing key is
// false.
bool boolValue(const platform::Dict& dic, const std::string& key) {
    auto it = dic.find(key);
    if (it == dic.end()) return false;
    if (const auto* value = it->second.get<bool>()) return *value;
    if (const auto* value = it->second.get<std::int64_t>()) return *value != 0;
    if (const auto* value = it->second.get<double>()) return *value != 0;
    return false;
}

std::uint32_t unsigned32Value(const platform::Dict& dic, const std::string& key) {
    auto it = dic.find(key);
    if (it == dic.end()) return 0;
    if (const auto* value = it->second.get<std::int64_t>()) return static_cast<std::uint32_t>(*value);
    if (const auto* value = it->second.get<double>()) {
        // Doubles outside 0…4294967295 give 0 instead of being converted; 3.9 truncates to 3.
        return *value >= 0 && *value <= 4294967295.0 ? static_cast<std::uint32_t>(*value) : 0;
    }
    if (const auto* value = it->second.get<bool>()) return *value ? 1 : 0;
    return 0;
}

std::shared_ptr<PLCategoryItem> asCategory(const PLJunkGroup::Item& item) {
    return std::dynamic_pointer_cast<PLCategoryItem>(item);
}

std::shared_ptr<PLCategorySubItem> asSubItem(const PLJunkGroup::Item& item) {
    return std::dynamic_pointer_cast<PLCategorySubItem>(item);
}

// Categories report their totalSize and sub-items their size; any other kind counts as 0.
std::uint64_t itemSize(const PLJunkGroup::Item& item) {
    if (auto category = asCategory(item)) return category->totalSize();
    if (auto subItem = asSubItem(item)) return subItem->size();
    return 0;
}

}  // namespace

PLJunkGroup::PLJunkGroup(const platform::Dict& dic) : watchTarget_(std::make_shared<WatchTarget>()) {
    title_ = textValue(dic, "title");
    setSelectFlag(boolValue(dic, "stateValue") ? 1 : 0);
    iconName_ = textValue(dic, "icon");
    // The raw number is cast as it stands; a missing or non-numeric type becomes 0.
    type_ = static_cast<PLJunkGroupType>(unsigned32Value(dic, "type"));
    watchTarget_->type = type_;
}

PLJunkGroup::~PLJunkGroup() {
    // Unregisters each sub-item that is still alive from its sizeLoaded observer; expired ones
    // need nothing.
    std::unique_lock lock(rwlock_);
    for (auto& [key, watch] : watches_) {
        if (auto item = watch.item.lock()) item->removeObserver(watch.token);
    }
    watches_.clear();
}

std::string PLJunkGroup::groupName() const {
    std::lock_guard lock(fieldsMutex_);
    return groupName_;
}

void PLJunkGroup::setGroupName(std::string name) {
    std::lock_guard lock(fieldsMutex_);
    groupName_ = std::move(name);
}

std::string PLJunkGroup::iconName() const {
    std::lock_guard lock(fieldsMutex_);
    return iconName_;
}

void PLJunkGroup::setIconName(std::string name) {
    std::lock_guard lock(fieldsMutex_);
    iconName_ = std::move(name);
}

std::string PLJunkGroup::title() const {
    std::lock_guard lock(fieldsMutex_);
    return title_;
}

void PLJunkGroup::setTitle(std::string title) {
    std::lock_guard lock(fieldsMutex_);
    title_ = std::move(title);
}

void PLJunkGroup::setIsRemoved(bool value) {
    isRemoved_.store(value);
    // Observers are copied under the lock and called outside it, so an observer may add or remove
    // observers without blocking on the same mutex. Each one receives the new value.
    std::vector<std::shared_ptr<const IsRemovedObserver>> toCall;
    {
        std::lock_guard lock(observersMutex_);
        for (const auto& [token, observer] : isRemovedObservers_) toCall.push_back(observer);
    }
    for (const auto& observer : toCall) (*observer)(value);
}

PLJunkGroup::ObserverToken PLJunkGroup::addIsRemovedObserver(IsRemovedObserver observer) {
    std::lock_guard lock(observersMutex_);
    // Each added observer takes the counter's next value, and removeIsRemovedObserver erases by
    // that token.
    ObserverToken token = nextObserverToken_++;
    isRemovedObservers_.emplace(token, std::make_shared<const IsRemovedObserver>(std::move(observer)));
    return token;
}

void PLJunkGroup::removeIsRemovedObserver(ObserverToken token) {
    std::lock_guard lock(observersMutex_);
    isRemovedObservers_.erase(token);
}

PLJunkGroup::ChangeSize PLJunkGroup::changeSize() const {
    std::lock_guard lock(watchTarget_->mutex);
    return watchTarget_->changeSize;
}

void PLJunkGroup::setChangeSize(ChangeSize changeSize) {
    std::lock_guard lock(watchTarget_->mutex);
    watchTarget_->changeSize = std::move(changeSize);
}

void PLJunkGroup::watchSubItem(const Item& subItem) {
    // Entries are keyed by raw pointer, so an entry may belong to an earlier object at the same
    // address. Comparing the locked pointer tells them apart, and expired entries are dropped on
    // the way.
    auto [first, last] = watches_.equal_range(subItem.get());
    for (auto it = first; it != last;) {
        auto watched = it->second.item.lock();
        if (watched == subItem) return;  // one watch per sub-item
        if (!watched) {
            it = watches_.erase(it);
        } else {
            ++it;
        }
    }
    std::weak_ptr<WatchTarget> weakTarget = watchTarget_;
    auto token = subItem->addObserver(
        PLBaseCategoryItem::ObservedProperty::sizeLoaded, [weakTarget](const std::string& property, bool newValue) {
            // The group may be gone when a size worker calls this; the callback then returns at
            // once.
            auto target = weakTarget.lock();
            if (!target) return;
            PLLog::debug([&] { return "size changed : " + property + " = " + (newValue ? "1" : "0"); });
            ChangeSize callback;
            {
                std::lock_guard lock(target->mutex);
                // The callback is copied under the target mutex and called without it, so
                // setChangeSize may run meanwhile.
                callback = target->changeSize;
            }
            // Called with no value and the group's type, so the listener learns only which group
            // changed.
            if (callback) callback(std::nullopt, target->type);
        });
    watches_.emplace(subItem.get(), Watch{subItem, token});
}

void PLJunkGroup::unwatchSubItem(const Item& subItem) {
    // A watch that is gone already (or never was) is simply not found.
    auto [first, last] = watches_.equal_range(subItem.get());
    for (auto it = first; it != last;) {
        auto watched = it->second.item.lock();
        if (watched == subItem) {
            // Only the entry for this very item unregisters its observer; expired entries are just
            // erased.
            watched->removeObserver(it->second.token);
            it = watches_.erase(it);
        } else if (!watched) {
            it = watches_.erase(it);
        } else {
            ++it;
        }
    }
}

void PLJunkGroup::startWatching(const ItemList& items) {
    for (const auto& item : items) {
        if (!item) continue;
        // A category is not watched itself; each of its sub-items gets one watch.
        if (auto category = asCategory(item)) {
            for (const auto& subItem : category->subItems()) watchSubItem(subItem);
        } else {
            watchSubItem(item);
        }
    }
}

void PLJunkGroup::endWatching(const ItemList& items) {
    for (const auto& item : items) {
        if (!item) continue;
        if (auto category = asCategory(item)) {
            for (const auto& subItem : category->subItems()) unwatchSubItem(subItem);
        } else {
            unwatchSubItem(item);
        }
    }
}

void PLJunkGroup::addFiles(const ItemList& items) {
    std::unique_lock lock(rwlock_);
    mutableFiles_.insert(mutableFiles_.end(), items.begin(), items.end());
    // Disk-image groups get no size watches through this path.
    if (type_ != PLJunkGroupType::dmg) startWatching(items);
}

void PLJunkGroup::addFile(const Item& item) {
    if (!item) return;
    std::unique_lock lock(rwlock_);
    mutableFiles_.push_back(item);
    startWatching({item});
}

void PLJunkGroup::removeFiles(const ItemList& items) {
    std::unique_lock lock(rwlock_);
    // Watches end before the items leave, and the lock holds both steps together.
    endWatching(items);
    for (const auto& item : items) std::erase(mutableFiles_, item);
}

void PLJunkGroup::removeFile(const Item& item) {
    if (!item) return;
    std::unique_lock lock(rwlock_);
    // A category first drops its removed selected sub-items and ends their watches. The category
    // itself leaves the list only if it is flagged removed.
    if (auto category = asCategory(item)) {
        for (const auto& subItem : category->selectedArray()) {
            // Only the removed ones leave the category; the others stay watched.
            if (subItem->isRemoved()) unwatchSubItem(subItem);
        }
        category->removeSubItems();
    }
    if (item->isRemoved()) {
        // A category has no watch of its own, so only a plain item is unwatched here.
        if (!asCategory(item)) unwatchSubItem(item);
        std::erase(mutableFiles_, item);
    }
}

void PLJunkGroup::removAllFiles() {
    std::unique_lock lock(rwlock_);
    if (type_ != PLJunkGroupType::dmg) endWatching(mutableFiles_);
    mutableFiles_.clear();
    // Cleared together with the files, so the group reads as unloaded from here on.
    isLoaded_.store(false);
}

void PLJunkGroup::sortedCategories() {
    std::unique_lock lock(rwlock_);
    mutableFiles_ = PLCleanSearch::largestFirst(std::move(mutableFiles_), itemSize);
}

PLJunkGroup::ItemList PLJunkGroup::files() const {
    std::shared_lock lock(rwlock_);
    return mutableFiles_;
}

std::uint64_t PLJunkGroup::totalSize() const {
    std::uint64_t total = 0;
    // Sums over a copy, so no lock is held while items report their sizes.
    for (const auto& item : files()) total += itemSize(item);
    return total;
}

std::uint64_t PLJunkGroup::selectedTotalSize() const {
    std::uint64_t total = 0;
    for (const auto& item : files()) {
        if (auto category = asCategory(item)) {
            // A category adds only its selected size, and only when its stateValue is non-zero; a
            // sub-item adds its size when selected.
            if (category->stateValue() != 0) total += category->selectedSize();
        } else if (auto subItem = asSubItem(item)) {
            if (subItem->selected()) total += subItem->size();
        }
    }
    return total;
}

std::uint64_t PLJunkGroup::selectFlag() const {
    const ItemList items = files();
    std::size_t all = 0;
    std::size_t some = 0;
    for (const auto& item : items) {
        std::uint64_t state = 0;
        if (auto category = asCategory(item)) {
            state = category->stateValue();
        } else if (auto subItem = asSubItem(item)) {
            state = subItem->stateValue();
        }
        // State 1 counts as fully checked and 2 as partly checked; any other value counts for
        // neither.
        if (state == 1) ++all;
        if (state == 2) ++some;
    }
    std::uint64_t flag = 0;
    // Examples: states 1,1 give 1; 1,0 give 2; 0,0 or no items give 0; 1,1,2 give 2, since any
    // partly checked item forces 2.
    if (!items.empty() && all == items.size()) {
        flag = 1;
    } else {
        flag = all > 0 ? 2 : 0;
    }
    if (some > 0) flag = 2;
    return flag;
}

void PLJunkGroup::setSelectFlag(std::uint64_t flag) {
    // Only 0 and 1 apply; 2 or any other value changes nothing.
    if (flag != 0 && flag != 1) return;
    const bool selected = flag == 1;
    for (const auto& item : files()) {
        if (!item) continue;
        if (auto category = asCategory(item)) {
            for (const auto& subItem : category->subItems()) subItem->setSelected(selected);
        }
        item->setSelected(selected);
    }
}

PLJunkGroup::ItemList PLJunkGroup::selectedFiles() const {
    ItemList selected;
    for (const auto& item : files()) {
        if (auto category = asCategory(item)) {
            // Same rule as selectedTotalSize: categories by non-zero stateValue, sub-items by
            // selected(); other kinds are left out.
            if (category->stateValue() != 0) selected.push_back(item);
        } else if (auto subItem = asSubItem(item)) {
            if (subItem->selected()) selected.push_back(item);
        }
    }
    return selected;
}
