#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KXPelorin/CoreServices/Cleaner/CheckState.h"
#include "KXPelorin/CoreServices/Cleaner/PLJunkGroupType.h"
#include "KXPelorin/CoreServices/Tasks/PLFileInterface.h"

// A kind of junk as read from cleanerConfig.json: a second group model beside PLJunkGroup that
// nothing in the program uses yet. Its files are items of any kind; the selection only looks at
// junk categories and sub-items. Not thread-safe: use it from one thread.
class PLCleanerGroup {
public:
    using Item = std::shared_ptr<PLFileInterface>;
    using ItemList = std::vector<Item>;

    PLCleanerGroup() = default;

    const std::string& icon() const { return icon_; }
    void setIcon(std::string icon) { icon_ = std::move(icon); }
    const std::string& title() const { return title_; }
    void setTitle(std::string title) { title_ = std::move(title); }

    std::optional<GroupType> type() const { return type_; }
    void setType(std::optional<GroupType> type) { type_ = type; }
    const std::optional<std::string>& groupName() const { return groupName_; }
    void setGroupName(std::optional<std::string> name) { groupName_ = std::move(name); }

    const std::string& key() const { return key_; }
    // Derives type from the key, and groupName from the type when the type has a description
    // (else groupName stays as it was).
    void setKey(std::string key);

    CheckState selectFlag() const { return selectFlag_; }
    void setSelectFlag(CheckState flag) { selectFlag_ = flag; }
    std::uint64_t totalSize() const { return totalSize_; }
    void setTotalSize(std::uint64_t size) { totalSize_ = size; }

    const ItemList& files() const { return files_; }
    void setFiles(ItemList files) { files_ = std::move(files); }

    // Categories whose stateValue is not 0 and selected sub-items, in order; other kinds are
    // left out.
    ItemList selectedFils() const;

    void addItem(const Item& item);
    void addItems(const ItemList& items);
    void removeItems(const ItemList& items);
    // A category first drops its removed selected sub-items; an item flagged removed then
    // leaves the files (compared by identity).
    void removeItem(const Item& item);

    // The fixed description of a kind, when it has one.
    static std::optional<std::string> descriptionOf(GroupType type);

private:
    std::string icon_;
    std::string title_;
    std::optional<GroupType> type_;
    std::optional<std::string> groupName_;
    std::string key_;
    CheckState selectFlag_ = CheckState::on;
    std::uint64_t totalSize_ = 0;
    ItemList files_;
};
