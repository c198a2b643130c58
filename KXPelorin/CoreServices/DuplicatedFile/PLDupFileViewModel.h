#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "KXPelorin/CoreServices/DuplicatedFile/PLDupFileChangeCheck.h"
#include "KXPelorin/CoreServices/Observable.h"
#include "KXPelorin/CoreServices/Tasks/PLFileType.h"
#include "KXPelorin/CoreServices/Tasks/PLTaskInterfaces.h"
#include "Platform/Dispatch.h"

class PLDupFileFilterModel;
class PLDupFileModel;
class PLDuplicateFileTask;
class PLFileInterface;
class PLFileObject;
class PLFileRemoveTask;

// The state behind the duplicate-file page: runs the duplicate scan, turns its result into
// groups, keeps the status, progress, category strip, search, sort, selection and totals, and
// removes the selected copies. The page calls everything on the main thread. Lists are built
// on a global queue and published whole on the main queue; the totals and the page status
// change on the main thread only (scan progress is reported from the scan's threads).
class PLDupFileViewModel : public PLTaskProgressListener,
                           public std::enable_shared_from_this<PLDupFileViewModel>,
                           private Observable {
public:
    enum class PageStatus { none, unscanned, scanning, scanned };

    // Which groups the list shows: a category and a keyword matched against the group's name.
    struct SearchType {
        enum class Case { all, selected, folders, doc, zip, pic, video, audio, other };
        Case type = Case::all;
        std::string keyword;

        void setKeyWord(std::string word) { keyword = std::move(word); }
        void changeSelf(const SearchType& other) { type = other.type; }
        bool operator==(const SearchType&) const = default;
    };

    struct SortType {
        enum class Key { size, name, lastUsedDate };
        enum class SortOrder { ascend, descend };
        Key key = Key::size;
        SortOrder sortOrder = SortOrder::descend;

        void setOrder(SortOrder order) { sortOrder = order; }
        void changeSelf(const SortType& other) { key = other.key; }
        SortOrder order() const { return sortOrder; }
        bool operator==(const SortType&) const = default;
    };

    using GroupList = std::vector<std::shared_ptr<PLDupFileModel>>;
    using FilterList = std::vector<std::shared_ptr<PLDupFileFilterModel>>;
    using FileList = std::vector<std::shared_ptr<PLFileObject>>;
    using ResultGroups = std::vector<std::vector<std::shared_ptr<PLFileInterface>>>;
    using RemoveCompletion = std::function<void(std::shared_ptr<PLTaskException>)>;
    using EventPoster = std::function<void(int event)>;

    enum class ObservedProperty { selectedSize, selectedCount, removedSize, removedCount };
    // Told of every assignment, also of one that changes nothing, on the main thread.
    using Observer = Observable::Observer;
    using ObserverToken = Observable::Token;

    // Created on first use, lives until the process ends.
    static std::shared_ptr<PLDupFileViewModel> shared();
    // A separate instance with the given tasks and event reporter (null: the usual ones).
    static std::shared_ptr<PLDupFileViewModel> create(std::shared_ptr<PLDuplicateFileTask> task,
                                                      std::shared_ptr<PLFileRemoveTask> removeTask,
                                                      EventPoster postEvent = nullptr);
    ~PLDupFileViewModel() override;
    PLDupFileViewModel(const PLDupFileViewModel&) = delete;
    PLDupFileViewModel& operator=(const PLDupFileViewModel&) = delete;

    PageStatus pageStatus() const { return pageStatus_; }
    // Calls pageStatusChanged with the previous status when the value changes.
    void setPageStatus(PageStatus status);
    void setPageStatusChanged(std::function<void(PageStatus previous)> closure);
    double progress() const { return progress_.load(); }
    // May be called on the scan's threads.
    void setProgressChanged(std::function<void(double)> closure);
    double removeProgress() const { return removeProgress_; }
    void setRemoveProgressChanged(std::function<void(double)> closure);

    const SearchType& searchType() const { return searchType_; }
    // Every assignment runs search(). Change in place by copying, changing and assigning.
    void setSearchType(SearchType type);
    const SortType& sortType() const { return sortType_; }
    // Every assignment runs sort().
    void setSortType(SortType type);

    const std::string& scanPath() const { return scanPath_; }
    void setScanPath(std::string path) { scanPath_ = std::move(path); }

    const std::optional<GroupList>& dupFiles() const { return dupFiles_; }
    void setDupFiles(std::optional<GroupList> groups) { dupFiles_ = std::move(groups); }
    const std::optional<GroupList>& originDupFiles() const { return originDupFiles_; }
    // Sets dupFiles to the same list, then runs search().
    void setOriginDupFiles(std::optional<GroupList> groups);
    const FilterList& filterDataArray() const { return filterDataArray_; }

    std::uint64_t selectedSize() const { return selectedSize_; }
    void setSelectedSize(std::uint64_t size);
    std::int64_t selectedCount() const { return selectedCount_; }
    void setSelectedCount(std::int64_t count);
    std::uint64_t removedSize() const { return removedSize_; }
    void setRemovedSize(std::uint64_t size);
    std::uint64_t removedCount() const { return removedCount_; }
    void setRemovedCount(std::uint64_t count);

    ObserverToken addObserver(ObservedProperty property, Observer observer);
    void removeObserver(ObserverToken token);

    // True only after a scan that finished without failure and found no group; false before the
    // first scan has finished and after a forced reset.
    bool isScanNoDupFiles() const;
    // The failure of the last finished scan; null when it succeeded. A failed scan is not an
    // empty result.
    std::shared_ptr<PLTaskException> scanException() const { return scanException_; }

    // Categories, search, sort and selection.
    void refreshTotalInfo();
    void refreshFileTypeInfo();
    void resetDupFilesFilterHlight();
    void resetDupFilesHlight();
    // The selected copies of every group (also of hidden ones); absent without a scan result.
    std::optional<FileList> selectedFiles() const;
    // Whether any copy of any group is selected, without listing them.
    bool hasSelectedFiles() const;
    void selectedSizeChanged();
    void search();
    void sort();
    // All copies but the last of each of the first 500 shown groups.
    void autoSelectFiles();
    void cancelSelectFiles();
    // The same for the highlighted group alone.
    void autoSelectPreList();
    void cancelSelectPreList();
    // The one way a view marks a copy: keeps the copy's isSelected and its group's selectedFiles
    // (in list order) in step, then the totals and the category strip.
    void setFileSelected(PLDupFileModel& group, const std::shared_ptr<PLFileObject>& file, bool selected);
    void refreshFilFilterTypeStatus();

    // Starts a scan unless one is running.
    void scanDupFiles(const std::string& path);

    void taskReady(PLTaskAction& task) override;
    void taskStart(PLTaskAction& task) override;
    void taskProgress(PLTaskAction& task, double progress) override;
    void taskFinished(PLTaskAction& task, const std::shared_ptr<PLTaskException>& exception) override;

    // Groups of at least two file objects, copies newest first; reports progress 1.0 at the end.
    GroupList parsingDupFiles(const ResultGroups& data);
    void batchProgress(std::int64_t& basis, double& value, std::int64_t interval, std::int64_t total, double ratio,
                       bool outloop);

    // Removes selectedFiles unless there is no scan result or a removal runs; a refused start
    // calls `complete` on the main queue with an exception (code unknown, error EBUSY). The
    // copies are checked against the disk on the removal's queue first; the removal task then
    // starts on the main queue.
    void startRemoveTask(RemoveCompletion complete);
    // The selected copies the last removal held back, each with its reason as its removeError:
    // changed since the scan, gone, or no unchanged copy of its group kept.
    const FileList& changedFiles() const { return changedFiles_; }
    // Prunes removed copies and emptied groups, then calls `complete` on the main queue.
    void removeData(std::function<void()> complete);
    void reset(bool force);

    // The type a category entry of the strip stands for.
    static std::optional<PLFileType> fileTypeOf(SearchType::Case type);

private:
    // A group's search and name-order keys (UTF-8, so byte order is code point order), made from
    // its name once: case folding and normalising 100,000 names took longer than a frame.
    struct GroupKeys {
        std::string name;
        std::string search;
        std::string order;
        bool made = false;
    };
    using KeyTable = std::unordered_map<const PLDupFileModel*, GroupKeys>;

    // Groups of `groups` that `search` keeps, in their order, stably sorted by `sort`; `keys`
    // gains the keys of groups it lacked or whose name changed.
    static GroupList filteredAndSorted(const GroupList& groups, const SearchType& search, const SortType& sort,
                                       KeyTable& keys);
    static GroupList filtered(const GroupList& groups, const SearchType& search, KeyTable& keys);
    static void sortGroups(GroupList& groups, const SortType& sort, KeyTable& keys);
    static const GroupKeys& keysOf(const PLDupFileModel& group, KeyTable& keys);

    PLDupFileViewModel(std::shared_ptr<PLDuplicateFileTask> task, std::shared_ptr<PLFileRemoveTask> removeTask,
                       EventPoster postEvent);
    void attachListeners();
    void scanDupFileFinished(const std::shared_ptr<PLTaskException>& exception);
    void publishScan(GroupList groups, std::optional<GroupList> shown, KeyTable keys, const SearchType& searched,
                     const SortType& ordered, std::shared_ptr<PLTaskException> exception);
    void startCheckedRemoval(const std::shared_ptr<PLDupFileChangeCheck::Split>& checked);
    void removeTaskFinished(const std::shared_ptr<PLTaskException>& exception);
    void publishRemoval(const std::shared_ptr<FileList>& moving, const std::shared_ptr<std::vector<char>>& gone,
                        const std::shared_ptr<PLTaskException>& exception);
    // Runs each(i) for every i below `count` on the main queue, a batch per turn, then done():
    // a list of every copy of a large scan never holds the window for long.
    static void inBatches(std::size_t count, std::function<void(std::size_t)> each, std::function<void()> done,
                          std::size_t from = 0);
    void announce(ObservedProperty property);
    void setProgress(double value);
    static void selectAllButLast(PLDupFileModel& group);
    std::shared_ptr<PLDupFileModel> highlightedGroup() const;

    PageStatus pageStatus_ = PageStatus::unscanned;
    std::atomic<double> progress_{0};
    double removeProgress_ = 0;
    SearchType searchType_;
    SortType sortType_;
    std::shared_ptr<PLDuplicateFileTask> task_;
    std::shared_ptr<PLFileRemoveTask> removeTask_;
    std::string scanPath_ = "/";
    std::optional<GroupList> dupFiles_ = GroupList{};
    std::optional<GroupList> originDupFiles_ = GroupList{};
    // Counts assignments of originDupFiles_, so a late prune cannot overwrite a newer result.
    std::uint64_t originGeneration_ = 0;
    // Main thread only; the scan's table replaces it whole.
    KeyTable keys_;
    FilterList filterDataArray_;
    std::shared_ptr<PLDupFileFilterModel> totalSection_;
    std::shared_ptr<PLDupFileFilterModel> typeSection_;
    std::uint64_t selectedSize_ = 0;
    std::int64_t selectedCount_ = 0;
    std::uint64_t removedSize_ = 0;
    std::uint64_t removedCount_ = 0;
    RemoveCompletion removeTaskComplete_;
    FileList changedFiles_;
    // The copies handed to the removal task.
    FileList movingFiles_;
    bool removing_ = false;
    platform::dispatch::QueuePtr removalQueue_;
    std::shared_ptr<PLTaskException> scanException_;
    // A scan has finished since construction or the last forced reset.
    bool scanFinished_ = false;
    EventPoster postEvent_;
    std::shared_ptr<PLTaskProgressListener> listenerProxy_;

    // The closures are installed on the main thread and read on the scan's threads too.
    mutable std::mutex closuresMutex_;
    std::function<void(PageStatus)> pageStatusChanged_;
    std::function<void(double)> progressChanged_;
    std::function<void(double)> removeProgressChanged_;
};
