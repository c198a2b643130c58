#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KXPelorin/CoreServices/Cleaner/CheckState.h"
#include "KXPelorin/CoreServices/Tasks/PLFileInterface.h"
#include "Platform/FileManager.h"

class PLCategory;

class PLCategoryFileInterface {
public:
    virtual ~PLCategoryFileInterface() = default;
    virtual bool isRootOwer() const = 0;
};

class PLCategoryState {
public:
    virtual ~PLCategoryState() = default;
    virtual bool isSelected() const = 0;
    virtual void setIsSelected(bool selected) = 0;
    virtual bool isRemoved() const = 0;
    virtual void setIsRemoved(bool removed) = 0;
};

class PLCategoryFailInterface {
public:
    virtual ~PLCategoryFailInterface() = default;
    virtual const std::optional<std::string>& removeFailReason() const = 0;
    virtual void setRemoveFailReason(std::optional<std::string> reason) = 0;
};

class PLCategoryAppInterface {
public:
    virtual ~PLCategoryAppInterface() = default;
    virtual const std::optional<std::string>& bundleId() const = 0;
    virtual void setBundleId(std::optional<std::string> bundleId) = 0;
};

class PLCategoryCheckState {
public:
    virtual ~PLCategoryCheckState() = default;
    virtual CheckState checkState() const = 0;
    virtual void setCheckState(CheckState state) = 0;
};

class CategoryFunctionInterface {
public:
    using Node = std::shared_ptr<PLCategory>;
    using NodeList = std::vector<Node>;

    virtual ~CategoryFunctionInterface() = default;
    virtual void addSubItems(const NodeList& items) = 0;
    virtual void addSubItem(const Node& item) = 0;
    virtual void removeSubItems(const NodeList& subItems) = 0;
    virtual void removeSubItem(const Node& item) = 0;
    virtual void removeSelectedSubItems() = 0;
};

// A self-contained node of a file tree with a three-valued check state: the second item model
// beside PLCategoryItem, unused by the program so far. Nodes are shared (std::make_shared) and
// compared by identity. Not thread-safe: use a tree from one thread.
class PLCategory : public PLFileInterface,
                   public PLCategoryFileInterface,
                   public PLCategoryState,
                   public PLCategoryFailInterface,
                   public PLCategoryAppInterface,
                   public PLCategoryCheckState,
                   public CategoryFunctionInterface {
public:
    // Reads the path's attributes when something exists there; a failed read is written to the
    // console and the log and leaves the node without attributes.
    explicit PLCategory(std::string path);

    // The file interface, computed from the path on every read. fileSize walks the path each
    // time unless a size was preset.
    PLFileIcon fileIcon() const override;
    std::string fileName() const override;
    std::string displayName() const override;
    std::string filePath() const override { return filePath_; }
    void setFilePath(std::string path) override { filePath_ = std::move(path); }
    std::uint64_t fileSize() const override;
    std::optional<platform::Date> creationDate() const override;
    // Both give the modification date.
    std::optional<platform::Date> modificationDate() const override;
    std::optional<platform::Date> lastUsedDate() const override;
    bool exists() const override;
    bool isDirectory() const override;

    // True when the owner account is "root" or "admin"; false without attributes.
    bool isRootOwer() const override;

    bool isSelected() const override { return isSelected_; }
    // Recomputes checkState: from the selection alone without sub-nodes, else from how much of
    // items is selected (all: on, none: off, some: mix).
    void setIsSelected(bool selected) override;
    bool isRemoved() const override { return isRemoved_; }
    void setIsRemoved(bool removed) override { isRemoved_ = removed; }

    const std::optional<std::string>& removeFailReason() const override { return removeFailReason_; }
    void setRemoveFailReason(std::optional<std::string> reason) override { removeFailReason_ = std::move(reason); }
    const std::optional<std::string>& bundleId() const override { return bundleId_; }
    void setBundleId(std::optional<std::string> bundleId) override { bundleId_ = std::move(bundleId); }
    CheckState checkState() const override { return checkState_; }
    void setCheckState(CheckState state) override { checkState_ = state; }

    // Sub-node operations on subItems; each keeps hasSubItems in step.
    void addSubItems(const NodeList& items) override;
    void addSubItem(const Node& item) override;
    void removeSubItems(const NodeList& subItems) override;
    // The first equal entry; none: nothing changes.
    void removeSubItem(const Node& item) override;
    // Removes from subItems the entries of selectedArray that are flagged removed.
    void removeSelectedSubItems() override;

    const NodeList& subItems() const { return subItems_; }
    bool hasSubItems() const { return hasSubItems_; }
    void setHasSubItems(bool value) { hasSubItems_ = value; }

    // A second list of nodes; every assignment recomputes selectedArray and selectedSize.
    const NodeList& items() const { return items_; }
    void setItems(NodeList items);
    const NodeList& selectedArray() const { return selectedArray_; }
    void setSelectedArray(NodeList selected) { selectedArray_ = std::move(selected); }
    std::uint64_t selectedSize() const { return selectedSize_; }
    void setSelectedSize(std::uint64_t size) { selectedSize_ = size; }

    bool isExpand() const { return isExpand_; }
    void setIsExpand(bool value) { isExpand_ = value; }
    bool confirmIsExpanded() const { return confirmIsExpanded_; }
    void setConfirmIsExpanded(bool value) { confirmIsExpanded_ = value; }

private:
    void subItemsChanged() { hasSubItems_ = !subItems_.empty(); }

    std::optional<std::string> bundleId_;
    bool hasSubItems_ = false;
    CheckState checkState_ = CheckState::off;
    std::optional<std::string> removeFailReason_;
    NodeList selectedArray_;
    std::uint64_t selectedSize_ = 0;
    bool isExpand_ = true;
    bool confirmIsExpanded_ = true;
    std::string filePath_;
    std::uint64_t presetFileSize_ = 0;
    std::optional<platform::FileAttributes> fileAttributes_;
    bool isSelected_ = false;
    bool isRemoved_ = false;
    NodeList subItems_;
    NodeList items_;
};
