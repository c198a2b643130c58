#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "KXPelorin/CoreServices/Tasks/PLFileInterface.h"

// An item of the junk tree: one file or folder (PLCategorySubItem) or a category that holds
// them (PLCategoryItem). Items are shared objects (std::make_shared): a sub-item's size task
// keeps its item alive, and lists compare items by identity.
//
// Scanners fill items on their workers while the page and the size tasks read them, so every
// field is safe to read and write from any thread.
class PLBaseCategoryItem : public PLFileInterface, public std::enable_shared_from_this<PLBaseCategoryItem> {
public:
    // The observable properties; an observer hears every assignment, synchronously, on the
    // assigning thread, with the property's name ("sizeLoaded", "isRemoved") and the new value.
    enum class ObservedProperty { sizeLoaded, isRemoved };
    using PropertyObserver = std::function<void(const std::string& property, bool newValue)>;
    using ObserverToken = std::uint64_t;

    PLBaseCategoryItem() = default;
    ~PLBaseCategoryItem() override = default;
    PLBaseCategoryItem(const PLBaseCategoryItem&) = delete;
    PLBaseCategoryItem& operator=(const PLBaseCategoryItem&) = delete;

    std::string path() const;
    virtual void setPath(std::string path);

    // Read on every call: true when the item's own attributes cannot be read, when its owner is
    // "root", or when its group is "admin".
    bool isRootOwner() const;

    std::uint64_t size() const { return size_.load(); }
    void setSize(std::uint64_t size) { size_.store(size); }

    std::string name() const;
    void setName(std::string name);

    PLFileIcon icon() const;
    void setIcon(PLFileIcon icon);

    bool selected() const { return selected_.load(); }
    virtual void setSelected(bool selected);

    std::uint64_t type() const { return type_.load(); }
    void setType(std::uint64_t type) { type_.store(type); }

    std::string bundleId() const;
    void setBundleId(std::string bundleId);

    bool isRemoved() const { return isRemoved_.load(); }
    void setIsRemoved(bool isRemoved);

    std::string removeFailReason() const;
    void setRemoveFailReason(std::string reason);

    std::string displayName() const override;
    void setDisplayName(std::string displayName);

    virtual bool sizeLoaded() const { return sizeLoaded_.load(); }
    void setSizeLoaded(bool sizeLoaded);

    // " name: <name>  size: <size>"
    std::string description() const;

    ObserverToken addObserver(ObservedProperty property, PropertyObserver observer);
    // An unknown or already removed token is ignored.
    void removeObserver(ObserverToken token);

    // The file interface: stored values that the item never computes (the junk flow uses
    // path, name, icon and size instead); only filePath can be assigned.
    PLFileIcon fileIcon() const override { return {}; }
    std::string fileName() const override { return {}; }
    std::string filePath() const override;
    void setFilePath(std::string path) override;
    std::uint64_t fileSize() const override { return 0; }
    std::optional<platform::Date> creationDate() const override { return std::nullopt; }
    std::optional<platform::Date> modificationDate() const override { return std::nullopt; }
    std::optional<platform::Date> lastUsedDate() const override { return std::nullopt; }
    bool exists() const override { return false; }
    bool isDirectory() const override { return false; }

protected:
    void storePath(std::string path);
    void storeSelected(bool selected) { selected_.store(selected); }

private:
    void announce(ObservedProperty property, bool newValue);

    mutable std::mutex mutex_;
    std::string path_;
    std::string name_;
    PLFileIcon icon_;
    std::string bundleId_;
    std::string removeFailReason_;
    std::string displayName_;
    std::string filePath_;

    std::atomic<std::uint64_t> size_{0};
    std::atomic<std::uint64_t> type_{0};
    std::atomic<bool> selected_{false};
    std::atomic<bool> isRemoved_{false};
    std::atomic<bool> sizeLoaded_{false};

    struct Observation {
        ObservedProperty property;
        std::shared_ptr<const PropertyObserver> observer;
    };
    mutable std::mutex observersMutex_;
    std::map<ObserverToken, Observation> observers_;
    ObserverToken nextToken_ = 1;
};
