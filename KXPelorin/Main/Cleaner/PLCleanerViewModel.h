#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "KXPelorin/CoreServices/Cleaner/PLCleanerStatus.h"
#include "KXPelorin/CoreServices/Cleaner/PLJunkGroupType.h"
#include "KXPelorin/CoreServices/Cleaner/PLJunkScanner.h"
#include "KXPelorin/CoreServices/Permission/AuthTaskStatus.h"
#include "KXPelorin/CoreServices/Tasks/PLTaskInterfaces.h"
#include "KXPelorin/Main/Cleaner/PLCleanerTaskState.h"
#include "KXPelorin/Utils/Extension/PLFilePathType.h"
#include "PLLib/Utility/PLFileInTrashWatcher.h"
#include "Platform/Error.h"
#include "Platform/NotificationCenter.h"

class PLCategorySubItem;
class PLCleanupTask;
class PLFileInterface;
class PLInstalledApps;
class PLJunkGroup;
class PLJunkRemover;

// The junk page's model: runs the junk scan, turns its result into the page's groups, answers the
// views' questions about the selection, removes what is selected and watches the Trash for
// selected junk the user removes by hand. The page's state lives here for the whole process.
//
// Everything but removeSelectedFiles and retryRefusedWithScript runs on the main thread; those two
// run on the page's removal queue and report on the main queue.
class PLCleanerViewModel : public GroupsDataSource,
                           public PLTaskListener,
                           public AuthTaskStatus,
                           public std::enable_shared_from_this<PLCleanerViewModel> {
public:
    struct Dependencies {
        // The junk scan; a PLCleanupTask when empty.
        std::function<std::shared_ptr<PLCleanupTask>()> makeCleanTask;
        // The two removal methods; the real ones when empty.
        std::shared_ptr<PLJunkRemover> remover;
        // The installed applications; PLInstalledApps::shared() when empty.
        std::shared_ptr<PLInstalledApps> installedApps;
        bool watchTrash = true;
    };
    using SubItem = std::shared_ptr<PLCategorySubItem>;
    using SubItemList = std::vector<SubItem>;

    static PLCleanerViewModel& shared();
    // A model of its own, subscribed and watching like the shared one.
    static std::shared_ptr<PLCleanerViewModel> make(Dependencies dependencies);
    static std::shared_ptr<PLCleanerViewModel> make();

    explicit PLCleanerViewModel(Dependencies dependencies);
    ~PLCleanerViewModel() override;
    PLCleanerViewModel(const PLCleanerViewModel&) = delete;
    PLCleanerViewModel& operator=(const PLCleanerViewModel&) = delete;

    // The page's three listeners; not owned: the page clears them before it goes.
    PLCleanerTaskState* delegate() const { return delegate_; }
    void setDelegate(PLCleanerTaskState* delegate) { delegate_ = delegate; }
    AuthTaskStatus* authDelegate() const { return authDelegate_; }
    void setAuthDelegate(AuthTaskStatus* delegate) { authDelegate_ = delegate; }
    PLCleanerRemoveTaskState* removeDelegate() const { return removeDelegate_; }
    void setRemoveDelegate(PLCleanerRemoveTaskState* delegate) { removeDelegate_ = delegate; }
    // Main queue: sizes inside the group of that type became known.
    std::function<void(PLJunkGroupType type)> changeSize;
    // Main queue: removal flags changed outside a clean's own report (the Trash watcher).
    std::function<void()> removedChanged;

    std::string path() const;
    void setPath(std::string path);
    PLFilePathType filePathType() const { return filePathType_; }
    void setFilePathType(PLFilePathType type);
    PLCleanerStatus status() const { return status_.load(); }
    void setStatus(PLCleanerStatus status) { status_.store(status); }

    // Starts a scan of the current location when no scan runs and no result is shown.
    void startTask();
    void handleSceneNotification();

    // PLTaskListener, AuthTaskStatus.
    void taskReady(PLTaskAction&) override {}
    void taskStart(PLTaskAction& task) override;
    void taskFinished(PLTaskAction& task, const std::shared_ptr<PLTaskException>& exception) override;
    void taskAuthed(bool authed) override;

    // GroupsDataSource.
    std::int64_t count() const override;
    GroupList files() const override;
    std::shared_ptr<PLJunkGroup> groupWithType(std::uint64_t type) const override;
    GroupList selectedGroup() const override;
    std::uint64_t selectedGroupSize() const override;
    std::int64_t selectedFileCount() const override;
    void resetAllData() override;
    std::uint64_t deleteSize() const override;
    void removeSelectedFiles() override;
    void removeCache() override;

    // selectedGroupSize and selectedFileCount in one look at the selection.
    struct SelectionTotals {
        std::uint64_t size = 0;
        std::int64_t count = 0;
    };
    SelectionTotals selectionTotals() const;

    // The places the last scan could not read for that group, with why.
    PLUnreadablePlaces unreadablePlaces(std::uint64_t type) const;

    // Every selected file and folder, categories opened, in the page's order.
    SubItemList selectedFiles() const;
    void updateSelectedFilesRemoveState();
    // Why an item of the last clean is still there; nothing when it went or was not tried.
    std::optional<platform::Error> removeError(const PLCategorySubItem& item) const;
    // The items of the last clean still there because the user may not remove them.
    std::int64_t refusedCount() const;
    // Those items once more through the script method: one request for administrator rights.
    // Removal queue; the outcome comes like a clean's. One retry at a time: a call while one runs
    // does nothing.
    void retryRefusedWithScript();
    // A retry runs and has not told its outcome yet.
    bool isRetrying() const;
    // The page closed the clean's last dialog: no Trash event completes that clean any more, and
    // a retry's answer that comes later reports nothing.
    void endClean();
    bool isCleanOpen() const;

    // The Trash watcher's callback.
    void handleTrashEvent(FileAction action, const std::string& path);

    PLCleanupTask& cleanTask();
    static constexpr const char* kCleanerCacheSizeKey = "cleaner_cache_size";

private:
    struct Clean;
    struct SizeWatch;

    void init();
    GroupList junkGroups() const;
    const GroupList& groups();
    void updateGroup(const std::map<std::uint64_t, PLJunkItemList>& categories);
    void watchSizes(const std::shared_ptr<PLJunkGroup>& group, PLJunkItemList items);
    void dropEmptyCategories(PLJunkGroup& group) const;
    void setAppsInfo(std::optional<std::vector<std::shared_ptr<PLFileInterface>>> appsInfo);
    void setFiles(GroupList files);
    void updateIcon(PLJunkGroupType type);
    std::shared_ptr<PLJunkRemover> remover() const;
    std::shared_ptr<PLInstalledApps> installedApps() const;

    // Removal. Each method calls finishRemoval once, with the marks it was given and its own.
    using Marks = std::vector<std::pair<SubItem, bool>>;
    void removeByFileManager(const std::shared_ptr<Clean>& clean, const SubItemList& items, Marks marks);
    void removeByScript(const std::shared_ptr<Clean>& clean, const SubItemList& items, Marks marks);
    void finishRemoval(const std::shared_ptr<Clean>& clean, Marks marks);
    void recordOutcome(const std::shared_ptr<Clean>& clean, const SubItem& item,
                       const std::optional<platform::Error>& error, Marks& marks);
    void storeRemovedSize(std::uint64_t size) const;
    void reportOutcome(const std::shared_ptr<Clean>& clean);
    bool markFromTrash(FileAction action, const std::string& entry);

    Dependencies dependencies_;
    PLCleanerTaskState* delegate_ = nullptr;
    AuthTaskStatus* authDelegate_ = nullptr;
    PLCleanerRemoveTaskState* removeDelegate_ = nullptr;

    mutable std::mutex mutex_;
    std::string path_;
    PLFilePathType filePathType_ = PLFilePathType::home;
    std::atomic<PLCleanerStatus> status_{PLCleanerStatus::idle};
    std::shared_ptr<PLCleanupTask> cleanTask_;
    std::optional<GroupList> groups_;
    std::optional<GroupList> files_;
    std::map<std::uint64_t, PLUnreadablePlaces> unreadable_;
    std::optional<std::vector<std::shared_ptr<PLFileInterface>>> appsInfo_;
    std::map<std::string, std::shared_ptr<PLFileInterface>> apps_;
    bool searchingApps_ = false;

    std::shared_ptr<Clean> clean_;
    // Where each Trash entry that took selected junk came from, for a move back out.
    std::map<std::string, std::string> trashedFrom_;

    platform::ObserverToken sceneObserver_;
    std::unique_ptr<PLFileInTrashWatcher> watcher_;
};
