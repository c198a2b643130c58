#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "KXPelorin/CoreServices/Permission/PLTaskAuth.h"
#include "KXPelorin/CoreServices/Tasks/PLBaseTask.h"

class PLFileInterface;

enum class PLWebSiteFileRemoveType : std::int64_t {
    viaFinder = 0,   // to the Trash, through the script helper
    viaCombine = 1,  // one call of the combined removal script
    none = 2,        // no method: every file of a run fails
};
// No case for any other raw value.
std::optional<PLWebSiteFileRemoveType> PLWebSiteFileRemoveTypeFromRaw(std::int64_t raw);

enum class PLAppStoreFileRemoveType : std::int64_t {
    removeItem = 0,  // deleted through the file manager
    trashItem = 1,   // moved to the Trash
};
// No case for any other raw value.
std::optional<PLAppStoreFileRemoveType> PLAppStoreFileRemoveTypeFromRaw(std::int64_t raw);

// Removes a list of files by the edition's method, reports paced progress, posts the
// files-removed notification and always finishes (with an exception when anything failed).
// startTask runs on the main thread; the state changes, progress reports and the notification
// happen there too. Callers must not start a run before the previous one has finished. A file
// with a scan identity goes, by every method, only while its path still names that item.
class PLFileRemoveTask : public PLBaseTask, public PLTaskAuth, public std::enable_shared_from_this<PLFileRemoveTask> {
public:
    using FileList = std::vector<std::shared_ptr<PLFileInterface>>;
    using Completion = std::function<void(std::shared_ptr<PLTaskException>)>;

    PLFileRemoveTask() = default;
    ~PLFileRemoveTask() override = default;

    // Made on first use, never released.
    static std::shared_ptr<PLFileRemoveTask> task();

    // Absent until the caller sets it; a run keeps its own copy and never changes it.
    virtual std::optional<FileList> files() const;
    virtual void setFiles(std::optional<FileList> files);
    virtual bool accessOnlyIgnoreAuth() const;
    virtual void setAccessOnlyIgnoreAuth(bool ignore);
    virtual PLWebSiteFileRemoveType websiteRemoveType() const;
    virtual void setWebsiteRemoveType(PLWebSiteFileRemoveType type);
    virtual PLAppStoreFileRemoveType appStoreRemoveType() const;
    virtual void setAppStoreRemoveType(PLAppStoreFileRemoveType type);

    // PLTaskAuth: the user's real home folder, optional.
    std::vector<std::shared_ptr<PLAuthScopeObjct>> authDirPaths() override;
    bool shouldAuthDirByUser(const std::filesystem::path& url) override;
    void authDirCancelByUser(const std::shared_ptr<PLAuthScopeObjct>& scope) override;
    void authDirSucess(const std::shared_ptr<PLAuthScopeObjct>& scope) override;

    void startTask() override;

private:
    // Each calls `done` exactly once, on the main thread.
    virtual void removeFilesByTrashItem(const FileList& list, Completion done);
    virtual void removeFilesByRemoveItem(const FileList& list, Completion done);
    virtual void removeFilesForWebsite(const FileList& list, Completion done);
    virtual void removeFilesViaCombine(const FileList& list, Completion done);
    virtual void removeFilesViaFinder(const FileList& list, Completion done);

    void removeFilesByFileManager(const FileList& list, Completion done, bool toTrash);
    void removeFilesByScript(const FileList& list, Completion done, bool viaFinder);
    void finishWithNoMethod(const FileList& list, Completion done);
    // Keeps the task alive while queued work refers to it, when a shared pointer owns it.
    std::shared_ptr<PLFileRemoveTask> keepAlive();

    mutable std::mutex fieldsMutex_;
    std::optional<FileList> files_;
    bool accessOnlyIgnoreAuth_ = false;
    PLWebSiteFileRemoveType websiteRemoveType_ = PLWebSiteFileRemoveType::viaCombine;
    PLAppStoreFileRemoveType appStoreRemoveType_ = PLAppStoreFileRemoveType::removeItem;
};
