/*
 * Implements the standalone tree node. File facts are derived from the stored path on demand,
 * except the attributes, which the constructor reads once and the date and ownership queries
 * reuse. Selection, check state and the node lists are plain members with no locking. Each
 * sub-node mutator ends by recomputing hasSubItems from subItems. setItems rebuilds selectedArray
 * and selectedSize from the selected entries of items.
 */
#include "KXPelorin/CoreServices/Cleaner/PLCategory.h"

#include <algorithm>
#include <chrono>
#include <iostream>

#include "KXPelorin/CoreServices/Cleaner/OwnerNames.h"
#include "KXPelorin/CoreServices/Tasks/PLFileObject.h"
#include "PLLib/Extension/NSFileManagerExtension.h"
#include "PLLib/Extension/StringExtension.h"
#include "PLLib/Logs/PLLog.h"

namespace {

// Converts a wall-clock time to seconds since the clock's epoch as a double; for example, 1.5 s
// past the epoch gives 1.5.
platform::Date dateOf(platform::Clock::WallTime time) {
    return platform::Date{std::chrono::duration<double>(time.time_since_epoch()).count()};
}

}  // namespace

PLCategory::PLCategory(std::string path) : filePath_(std::move(path)) {
    // Nothing is read for an empty or missing path. fileAttributes then stays empty, so the dates
    // are absent and isRootOwer is false.
    if (!exists()) return;
    auto attributes = platform::FileManager::defaultManager().attributesOfItem(filePath_);
    if (!attributes) {
        const std::string line = "error: " + attributes.error().description();
        std::cout << line << std::endl;
        PLLog::error(line);
        return;
    }
    fileAttributes_ = std::move(*attributes);
}

PLFileIcon PLCategory::fileIcon() const { return PLFileObject(filePath_).fileIcon(); }

std::string PLCategory::fileName() const { return StringExtension::lastPathComponent(filePath_); }

std::string PLCategory::displayName() const { return PLFileObject(filePath_).displayName(); }

std::uint64_t PLCategory::fileSize() const {
    // A nonzero preset size wins. Otherwise the path's disk size is recomputed on each call.
    if (presetFileSize_ != 0) return presetFileSize_;
    return NSFileManagerExtension::pl_diskSizeAtPath(filePath_);
}

std::optional<platform::Date> PLCategory::creationDate() const {
    // The creation time is optional in the attributes, so it can be absent even when the
    // attributes were read.
    if (!fileAttributes_ || !fileAttributes_->created) return std::nullopt;
    return dateOf(*fileAttributes_->created);
}

std::optional<platform::Date> PLCategory::modificationDate() const {
    if (!fileAttributes_) return std::nullopt;
    return dateOf(fileAttributes_->modified);
}

std::optional<platform::Date> PLCategory::lastUsedDate() const { return modificationDate(); }

bool PLCategory::exists() const {
    return !filePath_.empty() && platform::FileManager::defaultManager().fileExists(filePath_);
}

bool PLCategory::isDirectory() const {
    // The out-flag tells whether the path is a folder. The result is false for an empty path or
    // when nothing exists there.
    bool directory = false;
    return !filePath_.empty() && platform::FileManager::defaultManager().fileExists(filePath_, &directory) &&
           directory;
}

bool PLCategory::isRootOwer() const {
    if (!fileAttributes_) return false;
    auto owner = OwnerNames::user(fileAttributes_->owner);
    // Unlike PLBaseCategoryItem, both names are compared against the owner account, and the group
    // is not consulted.
    return owner == std::optional<std::string>("root") || owner == std::optional<std::string>("admin");
}

void PLCategory::setIsSelected(bool selected) {
    // With sub-nodes, the argument is ignored for the state. For example, 3 items with 2 selected
    // gives mix, 3 gives on and 0 gives off. When items and selectedArray are both empty, the
    // sizes match and the state is on.
    isSelected_ = selected;
    if (!hasSubItems_) {
        checkState_ = selected ? CheckState::on : CheckState::off;
    } else if (selectedArray_.size() == items_.size()) {
        checkState_ = CheckState::on;
    } else {
        checkState_ = selectedArray_.empty() ? CheckState::off : CheckState::mix;
    }
}

void PLCategory::setItems(NodeList items) {
    items_ = std::move(items);
    selectedArray_.clear();
    selectedSize_ = 0;
    // Null and unselected entries are skipped. Each selected entry's fileSize may walk the disk.
    for (const auto& item : items_) {
        if (!item || !item->isSelected()) continue;
        selectedArray_.push_back(item);
        selectedSize_ += item->fileSize();
    }
}

void PLCategory::addSubItems(const NodeList& items) {
    subItems_.insert(subItems_.end(), items.begin(), items.end());
    subItemsChanged();
}

void PLCategory::addSubItem(const Node& item) {
    subItems_.push_back(item);
    subItemsChanged();
}

void PLCategory::removeSubItems(const NodeList& subItems) {
    // Removes every occurrence of each listed node, compared by pointer, unlike removeSubItem,
    // which removes only the first.
    std::erase_if(subItems_, [&](const Node& node) {
        return std::find(subItems.begin(), subItems.end(), node) != subItems.end();
    });
    subItemsChanged();
}

void PLCategory::removeSubItem(const Node& item) {
    auto it = std::find(subItems_.begin(), subItems_.end(), item);
    if (it == subItems_.end()) return;
    subItems_.erase(it);
    subItemsChanged();
}

void PLCategory::removeSelectedSubItems() {
    // Only nodes that are both selected and flagged removed are dropped, one occurrence each.
    // selectedArray itself is left unchanged, so it may still hold nodes no longer in subItems.
    for (const auto& selected : selectedArray_) {
        if (!selected || !selected->isRemoved()) continue;
        auto it = std::find(subItems_.begin(), subItems_.end(), selected);
        if (it != subItems_.end()) subItems_.erase(it);
    }
    subItemsChanged();
}
