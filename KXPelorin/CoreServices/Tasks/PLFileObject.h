#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "KXPelorin/CoreServices/Tasks/PLFileInterface.h"
#include "KXPelorin/CoreServices/Tasks/PLFileType.h"
#include "Platform/Error.h"
#include "Platform/FileManager.h"
#include "Platform/LinkTarget.h"
#include "Platform/Value.h"

// One path read from the file system. Construction checks existence and reads the item's
// attributes once; size, display name, icon and type are read on first use and cached (a size
// of 0 is not kept: an empty item may fill).
// Identity objects (held by std::shared_ptr); one thread at a time.
class PLFileObject : public PLFileInterface {
public:
    enum class ObservedProperty { isSelected, isRemoved };
    // Told of every write of the property, also of a write that changes nothing.
    using PropertyObserver = std::function<void(bool newValue)>;
    using ObserverToken = std::uint64_t;

    // The path is kept as given: no tilde expansion, no standardisation.
    explicit PLFileObject(std::string filePath);
    ~PLFileObject() override = default;
    PLFileObject(const PLFileObject&) = delete;
    PLFileObject& operator=(const PLFileObject&) = delete;

    std::string filePath() const override { return filePath_; }
    // Refreshes neither the attributes nor the caches.
    void setFilePath(std::string path) override { filePath_ = std::move(path); }

    // Absent when the item did not exist at construction or could not be read. Not followed
    // through a symbolic link.
    const std::optional<platform::FileAttributes>& fileAttributes() const { return fileAttributes_; }
    void setFileAttributes(std::optional<platform::FileAttributes> attributes) {
        fileAttributes_ = std::move(attributes);
    }

    std::optional<platform::removal::Record> scanRecord() const override { return scanRecord_; }
    void setScanRecord(std::optional<platform::removal::Record> record) { scanRecord_ = std::move(record); }
    // The folder the scan that lists the item started at (resolved when it started).
    void setScanRoot(platform::removal::ScanRoot root) { scanRoot_ = std::move(root); }
    // For a scan listing the item: what is at the path now (a link itself, not its target), with
    // the scan's root; none when it cannot be read.
    void recordScanIdentity();

    // The application the file belongs to; set by the engines.
    const std::optional<std::string>& bundleId() const { return bundleId_; }
    void setBundleId(std::optional<std::string> bundleId) { bundleId_ = std::move(bundleId); }

    // Ask the file system at every call; a dangling link counts as missing. A link is followed only
    // while our mount table keeps the walk on this computer's own file systems: one that may lead
    // onto a share exists and is no folder.
    bool exists() const override;
    bool isDirectory() const override;
    std::string fileName() const override;
    std::string displayName() const override;
    // For a folder, the whole tree. A size that is not 0 is kept (until forgetFileSize); 0 is
    // measured again at every read.
    std::uint64_t fileSize() const override;
    // Spares the folder walk when the caller knows the size; 0 is ignored (callers pass it for
    // "unknown").
    virtual void setFileSize(std::uint64_t size);
    // For an item known to have changed: the next read measures it again.
    void forgetFileSize() { fileSize_ = 0; }
    PLFileIcon fileIcon() const override;
    std::optional<platform::Date> creationDate() const override;
    std::optional<platform::Date> modificationDate() const override;
    std::optional<platform::Date> lastUsedDate() const override { return lastUsedDate_; }
    virtual void setLastUsedDate(std::optional<platform::Date> date) { lastUsedDate_ = std::move(date); }
    // computedFileType on first read, then the cached value (even after setFilePath).
    virtual PLFileType fileType() const;

    const std::optional<std::string>& localizedName() const { return localizedName_; }
    void setLocalizedName(std::optional<std::string> name) { localizedName_ = std::move(name); }
    const std::optional<std::string>& bundleVersion() const { return bundleVersion_; }
    void setBundleVersion(std::optional<std::string> version) { bundleVersion_ = std::move(version); }
    const std::optional<platform::Error>& removeError() const { return removeError_; }
    void setRemoveError(std::optional<platform::Error> error) { removeError_ = std::move(error); }

    // Called after isSelected changed value.
    const std::function<void()>& selectStateChanged() const { return selectStateChanged_; }
    void setSelectStateChanged(std::function<void()> callback) { selectStateChanged_ = std::move(callback); }

    bool isSelected() const { return isSelected_; }
    void setIsSelected(bool selected);
    // Found by a loose name match alone: it may be another program's, so only the user's own
    // tick on it selects it, never a tick on its group or application.
    bool selectedByHandOnly() const { return selectedByHandOnly_; }
    void setSelectedByHandOnly(bool byHand) { selectedByHandOnly_ = byHand; }
    bool isRemoved() const { return isRemoved_; }
    void setIsRemoved(bool removed);

    ObserverToken addObserver(ObservedProperty property, PropertyObserver observer);
    void removeObserver(ObserverToken token);

protected:
    const platform::FileManager& filemgr() const { return filemgr_; }

private:
    void announce(ObservedProperty property, bool newValue);
    // Where the item leads when it is a link; none when it is not one.
    std::optional<platform::LinkTarget> linkTarget() const;

    std::string filePath_;
    std::optional<platform::FileAttributes> fileAttributes_;
    std::optional<platform::removal::Record> scanRecord_;
    platform::removal::ScanRoot scanRoot_;
    std::optional<std::string> bundleId_;
    const platform::FileManager& filemgr_;
    mutable std::uint64_t fileSize_ = 0;
    mutable std::string displayName_;
    std::optional<platform::Date> lastUsedDate_;
    mutable std::optional<PLFileIcon> fileIcon_;
    mutable std::optional<PLFileType> fileType_;
    std::function<void()> selectStateChanged_;
    bool isSelected_ = false;
    bool isRemoved_ = false;
    bool selectedByHandOnly_ = false;
    std::optional<platform::Error> removeError_;
    std::optional<std::string> localizedName_;
    std::optional<std::string> bundleVersion_;

    struct Observation {
        ObservedProperty property;
        PropertyObserver observer;
    };
    std::map<ObserverToken, Observation> observers_;
    ObserverToken nextToken_ = 1;
};
