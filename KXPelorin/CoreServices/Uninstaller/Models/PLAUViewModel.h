#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "KXPelorin/CoreServices/Observable.h"
#include "KXPelorin/CoreServices/Tasks/PLTaskInterfaces.h"
#include "KXPelorin/CoreServices/Uninstaller/Tasks/PLFlatpakUninstallStep.h"
#include "KXPelorin/CoreServices/Uninstaller/Tasks/PLRelatedFileType.h"

class FileEvent;
class PLAppBundleTask;
class PLAUFilesLoad;
class PLAUModel;
class PLFileObject;
class PLFileRemoveTask;
class PLFlatpakUninstaller;
class PLFSWatcher;
class PLTaskException;
template <class Owner>
class PLWeakTaskListener;

// The state behind the uninstaller page: discovery, the merged and filtered application list,
// the page status, the selection size, the uninstall flow and its results, and the Trash watch
// that keeps the list true to the disk. Everything runs on the main thread.
class PLAUViewModel : public Observable, public std::enable_shared_from_this<PLAUViewModel> {
public:
    enum class PageStatus { none = 0, unscanned = 1, scanning = 2, scanned = 3 };
    enum class UninstallProcessStatus { Idle = 0, Processing = 1, Processed = 2 };

    // Which applications the list shows: all, the store's or the others, and a keyword.
    class SearchType {
    public:
        enum class Case { all = 0, appStore = 1, other = 2 };
        static SearchType all(std::string keyword = {}) { return {Case::all, std::move(keyword)}; }
        static SearchType appStore(std::string keyword = {}) { return {Case::appStore, std::move(keyword)}; }
        static SearchType other(std::string keyword = {}) { return {Case::other, std::move(keyword)}; }

        Case type() const { return case_; }
        const std::string& keyword() const { return keyword_; }
        // Keeps the case.
        void setKeyWord(std::string keyword) { keyword_ = std::move(keyword); }
        // Takes the other's case, keeps this keyword.
        void changeSelf(const SearchType& other) { case_ = other.case_; }
        bool operator==(const SearchType&) const = default;

    private:
        SearchType(Case c, std::string keyword) : case_(c), keyword_(std::move(keyword)) {}
        Case case_;
        std::string keyword_;
    };

    // The list order; packs into one byte: the case in bits 6 and 7, the order in bit 0.
    class SortType {
    public:
        enum class Case { size = 0, name = 1, lastUsedDate = 2 };
        enum class SortOrder { ascend = 0, descend = 1 };
        static SortType size(SortOrder order) { return {Case::size, order}; }
        static SortType name(SortOrder order) { return {Case::name, order}; }
        static SortType lastUsedDate(SortOrder order) { return {Case::lastUsedDate, order}; }

        Case type() const { return case_; }
        SortOrder order() const { return order_; }
        // Keeps the case.
        void setOrder(SortOrder order) { order_ = order; }
        // Takes the other's case, keeps this order.
        void changeSelf(const SortType& other) { case_ = other.case_; }
        std::uint8_t rawValue() const {
            return static_cast<std::uint8_t>(static_cast<int>(case_) << 6 | static_cast<int>(order_));
        }
        bool operator==(const SortType&) const = default;

    private:
        SortType(Case c, SortOrder order) : case_(c), order_(order) {}
        Case case_;
        SortOrder order_;
    };

    using AppList = std::vector<std::shared_ptr<PLAUModel>>;
    using RemoveCompletion = std::function<void(std::shared_ptr<PLTaskException>)>;
    // Called on any thread: the related-file load reports its end from its own queue.
    using EventPoster = std::function<void(int event)>;

    static constexpr const char* kSelectedSize = "selectedSize";
    static constexpr const char* kAppRemovedNotification = "PLAUViewModel.App.Removed";
    static constexpr const char* kAppListRemovedNotification = "PLAUViewModel.UI.AppList.Removed";
    static constexpr const char* kAppDetailRefreshNotification = "PLAUViewModel.UI.AppDetail.Refresh";

    // An instance over the given tasks, event reporter and Flatpak uninstaller (null: the usual).
    static std::shared_ptr<PLAUViewModel> create(std::shared_ptr<PLAppBundleTask> bundleTask,
                                                 std::shared_ptr<PLFileRemoveTask> removeTask,
                                                 EventPoster postEvent = nullptr,
                                                 std::shared_ptr<PLFlatpakUninstaller> flatpak = nullptr);
    ~PLAUViewModel() override;
    PLAUViewModel(const PLAUViewModel&) = delete;
    PLAUViewModel& operator=(const PLAUViewModel&) = delete;

    PageStatus pageStatus() const { return pageStatus_; }
    // Tells pageStatusChanged, with the status before, when the value changes.
    void setPageStatus(PageStatus status);
    void setPageStatusChanged(std::function<void(PageStatus previous)> callback) {
        pageStatusChanged_ = std::move(callback);
    }

    const SearchType& searchType() const { return searchType_; }
    // Every assignment runs search(); change in place by copying, changing and assigning.
    void setSearchType(SearchType type);
    const SortType& sortType() const { return sortType_; }
    // Every assignment runs sort().
    void setSortType(SortType type);

    std::uint64_t selectedSize() const { return selectedSize_; }
    void setSelectedSize(std::uint64_t size);

    const std::optional<AppList>& apps() const { return apps_; }
    const std::optional<AppList>& originApps() const { return originApps_; }
    // Also sets apps to the same list, then sorts and searches.
    void setOriginApps(std::optional<AppList> apps);
    const std::shared_ptr<PLAUFilesLoad>& filesLoadTask() const { return filesLoadTask_; }

    // Starts (or restarts) discovery, cancelling a related-file load still running.
    void startLoadTask();
    void loadAppRelatedFiles();
    // One model per program: copies with the same key become extra bundles of the first.
    static AppList mergedSameApps(const AppList& apps);
    // The identifier without its first component when that is "com" or "net"; else none.
    static std::optional<std::string> bundleIdKeyWord(const std::string& bundleId);

    UninstallProcessStatus uninstallProcess() const { return uninstallProcess_; }
    // Processing posts event 22, Processed 23, on every assignment.
    void setUninstallProcess(UninstallProcessStatus status);

    // Removes what the confirm dialog showed: the selected files not removed yet. A Flatpak
    // bundle is uninstalled through flatpak first; its application's other files follow only
    // when that succeeded. `complete` gets the removal task's exception, on the main thread.
    void startRemoveTask(RemoveCompletion complete);

    std::optional<AppList> selectedApps() const;
    // This run's removals only.
    std::uint64_t removedSize() const;
    std::int64_t removedAppCount() const;
    bool someFileHasRemoved() const;
    std::optional<AppList> removeExceptionApps() const;
    std::int64_t removeExceptionFileCount() const;

    void removeData();
    // Brings the list up to date with files that came and went: drops the applications with
    // nothing left, recomputes the group flags and the selected size once, and reloads either the
    // list (when an application left it) or the detail (naming the application whose files
    // changed, when known), once.
    void listenFileChangeForUI(const std::string& changedBundleId = {});
    void selectedSizeChanged();
    void reset(bool force);

    // The Trash watcher's handler: marks the files of the applications that entered or left
    // the Trash (a file back from it is measured again), then brings the list up to date once
    // for the batch.
    void trashEventsReceived(const std::vector<FileEvent>& events);

private:
    PLAUViewModel(std::shared_ptr<PLAppBundleTask> bundleTask, std::shared_ptr<PLFileRemoveTask> removeTask,
                  EventPoster postEvent, std::shared_ptr<PLFlatpakUninstaller> flatpak);
    void attach();

    friend class PLWeakTaskListener<PLAUViewModel>;
    void taskReady(PLTaskAction& task);
    void taskStart(PLTaskAction& task);
    void taskFinished(PLTaskAction& task, const std::shared_ptr<PLTaskException>& exception);
    void appBundleTaskFinished();
    void fileRemoveTaskFinished(const std::shared_ptr<PLTaskException>& exception);
    // Hands the files to the removal task (after the Flatpak uninstalls, when there were any).
    void handToRemovalTask(std::vector<std::shared_ptr<PLFileObject>> files);
    void markRemoved(const std::shared_ptr<PLFileObject>& file);
    // The files of the selected applications that this run removed, with their group's kind.
    std::vector<std::pair<PLRelatedFileType, std::shared_ptr<PLFileObject>>> removedInThisRun() const;
    void search();
    void sort();
    void post(const char* name, const PLAUModel& app) const;
    void post(const char* name, const std::string& bundleId) const;

    std::shared_ptr<PLAppBundleTask> bundleTask_;
    std::shared_ptr<PLFileRemoveTask> removeTask_;
    EventPoster postEvent_;
    PLFlatpakUninstallStep flatpakStep_;
    std::shared_ptr<PLTaskListener> listener_;

    PageStatus pageStatus_ = PageStatus::unscanned;
    SearchType searchType_ = SearchType::all();
    SortType sortType_ = SortType::name(SortType::SortOrder::ascend);
    std::uint64_t selectedSize_ = 0;
    std::shared_ptr<PLAUFilesLoad> filesLoadTask_;
    std::function<void(PageStatus)> pageStatusChanged_;
    std::optional<AppList> apps_;
    std::optional<AppList> originApps_ = AppList{};
    RemoveCompletion removeTaskComplete_;
    std::unique_ptr<PLFSWatcher> fsevent_;
    UninstallProcessStatus uninstallProcess_ = UninstallProcessStatus::Idle;
    bool recomputingFlags_ = false;

    // The files of the running removal, and what this run removed.
    std::optional<std::vector<std::shared_ptr<PLFileObject>>> handed_;
    std::vector<std::shared_ptr<PLFileObject>> removedThisRun_;
};
