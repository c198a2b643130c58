#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KXPelorin/CoreServices/Observable.h"
#include "KXPelorin/CoreServices/Tasks/PLFileInterface.h"
#include "KXPelorin/CoreServices/Uninstaller/Tasks/PLRelatedFileType.h"
#include "Platform/Value.h"

class PLAUFileGroup;
class PLAppRelatedFilesTask;
class PLFileObject;
class PLFlatpakApp;
class PLFolderListings;
namespace platform {
class Bundle;
}

// One installed application as the uninstaller lists it: its bundle (first file of the binary
// group, followed by merged copies), its related files in groups by kind, its total size and a
// three-state selection (0 none, 1 all, 2 mixed) kept consistent with its groups and files.
// The related files are searched and grouped on a loading thread and published, whole, on the
// main queue together with isLoaded; everything else happens on the main thread.
class PLAUModel : public Observable, public PLAppInterface, public std::enable_shared_from_this<PLAUModel> {
public:
    using GroupList = std::vector<std::shared_ptr<PLAUFileGroup>>;
    using FileList = std::vector<std::shared_ptr<PLFileObject>>;
    static constexpr const char* kIsLoaded = "isLoaded";
    static constexpr const char* kIsHlight = "isHlight";
    static constexpr const char* kTotalSize = "totalSize";

    // A model whose binary group holds `file`, the application bundle.
    static std::shared_ptr<PLAUModel> create(std::shared_ptr<PLFileObject> file);
    ~PLAUModel() override;
    PLAUModel(const PLAUModel&) = delete;
    PLAUModel& operator=(const PLAUModel&) = delete;

    const GroupList& fileGroups() const { return fileGroups_; }
    std::uint64_t totalSize() const { return totalSize_; }
    // Tells the observers of kTotalSize when the size changes.
    void setTotalSize(std::uint64_t size);
    const std::shared_ptr<PLFileObject>& file() const { return file_; }
    bool isLoaded() const { return isLoaded_; }
    bool isHlight() const { return isHlight_; }
    void setIsHlight(bool highlighted);
    bool changeAll() const { return changeAll_; }

    std::int64_t selectFlag() const { return selectFlag_; }
    // Tells selectStateChanged first, then writes 1 into the groups at 0 (or 0 into the others);
    // 2 touches no group.
    void setSelectFlag(std::int64_t flag);
    void setSelectStateChanged(std::function<void(std::int64_t)> callback) { selectStateChanged_ = std::move(callback); }
    // Recomputes the flag from the groups (no groups counts as none selected).
    void selectStateUpdate();

    void addRelatedFile(const std::shared_ptr<PLFileObject>& file, PLRelatedFileType type);
    void addRelatedFiles(const FileList& files, PLRelatedFileType type);
    // Removes every group of that group's kind; flags and sizes stay as they are.
    void removeGroup(const std::shared_ptr<PLAUFileGroup>& group);
    // Removes every file of the group with that file's path; flags and sizes stay as they are.
    void removeFile(const std::shared_ptr<PLFileObject>& file, const std::shared_ptr<PLAUFileGroup>& group);
    // The first group of that kind, or null.
    std::shared_ptr<PLAUFileGroup> group(PLRelatedFileType type) const;

    // Null for a Flatpak application or without a folder at the bundle path.
    std::shared_ptr<const platform::Bundle> bundle() const;
    std::string bundleID() const override;
    std::string bundleName() const override;
    std::string displayName() const;
    std::string version() const override;
    bool isStoreApp() const override;
    bool isMobileApp() const override;
    bool isRunning() const override;
    // The bundle's last use, else (not for a Flatpak application) its modification date.
    std::optional<platform::Date> lastUsedDate() const;
    std::optional<platform::Date> installDate() const;

    // The Flatpak application this model stands for, or null for a bundle.
    std::shared_ptr<const PLFlatpakApp> flatpakApp() const;
    // Where a Flatpak application came from (its remote's title); empty otherwise.
    std::string storeName() const;

    // Searches and groups the related files on this thread, then publishes them on the main
    // queue. Once per model. `listings`: folder listings shared with the other models of a load.
    void getRelatedFiles(std::shared_ptr<PLFolderListings> listings = nullptr);

private:
    explicit PLAUModel(std::shared_ptr<PLFileObject> file);
    void loadResults();
    void setIsLoaded(bool loaded);
    // Appends to the group of `type` in `groups`, making the group when there is none.
    void addFiles(GroupList& groups, const FileList& files, PLRelatedFileType type);

    class TaskListener;

    GroupList fileGroups_;
    std::uint64_t totalSize_ = 0;
    std::shared_ptr<PLFileObject> file_;
    std::shared_ptr<const PLAppInterface> app_;  // the bundle's facts
    bool isLoaded_ = false;
    bool isHlight_ = false;
    bool changeAll_ = false;
    std::int64_t selectFlag_ = 0;
    std::function<void(std::int64_t)> selectStateChanged_;
    std::shared_ptr<PLAppRelatedFilesTask> task_;
    std::shared_ptr<TaskListener> listener_;
};
