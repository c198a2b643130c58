/*
 * Drives the duplicate page: it starts the scan task, turns the task's results into ordered
 * groups, keeps search, sort, totals and the category strip, and removes the selected copies. Work
 * that reads the disk or goes through many copies runs on a global queue or on a serial removal
 * queue. Its result is published back on the main queue through a weak pointer, so a model
 * destroyed in between drops it. A removal follows a fixed path: startRemoveTask, the change check
 * on the removal queue, startCheckedRemoval, the removal task, removeTaskFinished, publishRemoval,
 * and later removeData to prune the lists. originGeneration_ counts the replacements of the group
 * list, so late work can tell its lists are stale.
 */
#include "KXPelorin/CoreServices/DuplicatedFile/PLDupFileViewModel.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <numeric>
#include <utility>

#include <unicode/brkiter.h>
#include <unicode/unistr.h>

#include "KXPelorin/CoreServices/DataTrack/PLAppEventTrack.h"
#include "KXPelorin/CoreServices/DataTrack/PLEvent.h"
#include "KXPelorin/CoreServices/DuplicatedFile/BatchProgress.h"
#include "KXPelorin/CoreServices/DuplicatedFile/PLDupFileChangeCheck.h"
#include "KXPelorin/CoreServices/DuplicatedFile/PLDupFileModel.h"
#include "KXPelorin/CoreServices/DuplicatedFile/PLDuplicateFileTask.h"
#include "KXPelorin/CoreServices/Permission/PLFilePermission.h"
#include "KXPelorin/CoreServices/Tasks/PLFileObject.h"
#include "KXPelorin/CoreServices/Tasks/PLFileRemoveTask.h"
#include "KXPelorin/CoreServices/Tasks/PLTaskException.h"
#include "KXPelorin/CoreServices/Tasks/PLWeakTaskListener.h"
#include "PLLib/Logs/PLLog.h"
#include "PLLib/Utility/PLMacroDefines.h"
#include "Platform/Clock.h"
#include "Platform/Dispatch.h"

namespace dispatch = platform::dispatch;

namespace {

// Copies written to per turn of the main thread while a removal's outcome is published.
constexpr std::size_t kPublishBatch = 20'000;

// The same key mapping as the group model's: each key is the property's own name.
const char* observedKey(PLDupFileViewModel::ObservedProperty property) {
    using Property = PLDupFileViewModel::ObservedProperty;
    switch (property) {
        case Property::selectedSize: return "selectedSize";
        case Property::selectedCount: return "selectedCount";
        case Property::removedSize: return "removedSize";
        case Property::removedCount: return "removedCount";
    }
    return "";
}

// User-perceived characters (extended grapheme clusters).
std::size_t graphemeCount(const std::string& text) {
    // Counts with a character break iterator on the root locale. Example: "é" written as e plus a
    // combining accent is two code points but one grapheme.
    const auto unicode = icu::UnicodeString::fromUTF8(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    // If ICU cannot make the iterator, code points are counted instead.
    if (U_FAILURE(status) || !it) return static_cast<std::size_t>(unicode.countChar32());
    it->setText(unicode);
    std::size_t count = 0;
    // next() returns each boundary after the start, so the count equals the number of clusters;
    // empty text gives 0.
    for (auto pos = it->next(); pos != icu::BreakIterator::DONE; pos = it->next()) ++count;
    return count;
}

// Copies the head copy's display fields into the group. A usage date is preferred over a
// modification date.
void describeGroup(PLDupFileModel& group, const PLFileObject& head) {
    group.setFileName(head.fileName());
    group.setFilePath(head.filePath());
    group.setFileSize(head.fileSize());
    group.setFileType(head.fileType());
    if (auto used = head.lastUsedDate()) group.setLastUsedDate(*used);
    else if (auto modified = head.modificationDate()) group.setLastUsedDate(*modified);
    // Neither date: the group keeps the time of its creation.
}

// Builds a description for the log from the task's kind and address, such as "<PLFileRemoveTask:
// 0x…>". Any task that is not the scan task is named the removal task.
std::string taskDescription(PLTaskAction& task) {
    char address[32];
    std::snprintf(address, sizeof address, "%p", static_cast<void*>(&task));
    const char* name = dynamic_cast<PLDuplicateFileTask*>(&task) ? "PLDuplicateFileTask" : "PLFileRemoveTask";
    return std::string("<") + name + ": " + address + ">";
}

}  // namespace

// One model for the process, made on first use with the default tasks and event poster, and handed
// to every caller.
std::shared_ptr<PLDupFileViewModel> PLDupFileViewModel::shared() {
    static const std::shared_ptr<PLDupFileViewModel> instance = create(nullptr, nullptr);
    return instance;
}

std::shared_ptr<PLDupFileViewModel> PLDupFileViewModel::create(std::shared_ptr<PLDuplicateFileTask> task,
                                                               std::shared_ptr<PLFileRemoveTask> removeTask,
                                                               EventPoster postEvent) {
    // Each missing dependency gets its default: a new task, or a poster that forwards to
    // PLAppEventTrack.
    if (!task) task = std::make_shared<PLDuplicateFileTask>();
    if (!removeTask) removeTask = std::make_shared<PLFileRemoveTask>();
    if (!postEvent) postEvent = [](int event) { PLAppEventTrack::postEvent(event); };
    std::shared_ptr<PLDupFileViewModel> model(
        new PLDupFileViewModel(std::move(task), std::move(removeTask), std::move(postEvent)));
    // Listeners are attached only once the shared_ptr exists, since weak_from_this is empty inside
    // the constructor.
    model->attachListeners();
    // The strip starts with its two sections, total first; the three refreshes then fill them.
    model->filterDataArray_ = {model->totalSection_, model->typeSection_};
    model->refreshTotalInfo();
    model->refreshFileTypeInfo();
    model->refreshFilFilterTypeStatus();
    return model;
}

PLDupFileViewModel::PLDupFileViewModel(std::shared_ptr<PLDuplicateFileTask> task,
                                       std::shared_ptr<PLFileRemoveTask> removeTask, EventPoster postEvent)
    : task_(std::move(task)),
      removeTask_(std::move(removeTask)),
      totalSection_(std::make_shared<PLDupFileFilterModel>()),
      typeSection_(std::make_shared<PLDupFileFilterModel>()),
      postEvent_(std::move(postEvent)) {}

PLDupFileViewModel::~PLDupFileViewModel() {
    // A model whose listeners were never attached has nothing to detach.
    if (!listenerProxy_) return;
    task_->removeListener(listenerProxy_.get());
    removeTask_->removeListener(listenerProxy_.get());
}

void PLDupFileViewModel::attachListeners() {
    // The proxy holds the model weakly, so the tasks that keep the proxy do not keep the model
    // alive.
    listenerProxy_ = std::make_shared<PLWeakTaskListener<PLDupFileViewModel>>(weak_from_this());
    task_->addListener(listenerProxy_);
    removeTask_->addListener(listenerProxy_);
}

void PLDupFileViewModel::setPageStatus(PageStatus status) {
    // The status is stored even when it does not change, but the closure hears only of a real
    // change, and it receives the previous status.
    const PageStatus previous = pageStatus_;
    pageStatus_ = status;
    if (previous == status) return;
    std::function<void(PageStatus)> closure;
    {
        // The closure is copied under the lock and called outside it, so the lock is never held
        // while the page's code runs.
        std::lock_guard guard(closuresMutex_);
        closure = pageStatusChanged_;
    }
    if (closure) closure(previous);
}

void PLDupFileViewModel::setPageStatusChanged(std::function<void(PageStatus)> closure) {
    std::lock_guard guard(closuresMutex_);
    pageStatusChanged_ = std::move(closure);
}

void PLDupFileViewModel::setProgressChanged(std::function<void(double)> closure) {
    std::lock_guard guard(closuresMutex_);
    progressChanged_ = std::move(closure);
}

void PLDupFileViewModel::setRemoveProgressChanged(std::function<void(double)> closure) {
    std::lock_guard guard(closuresMutex_);
    removeProgressChanged_ = std::move(closure);
}

void PLDupFileViewModel::setProgress(double value) {
    // Kept in an atomic store, so it can be read from any thread while the scan reports.
    progress_.store(value);
    std::function<void(double)> closure;
    {
        std::lock_guard guard(closuresMutex_);
        closure = progressChanged_;
    }
    if (closure) closure(value);
}

void PLDupFileViewModel::setSearchType(SearchType type) {
    // Each change of the search or sort reruns search() or sort() over the lists at once.
    searchType_ = std::move(type);
    search();
}

void PLDupFileViewModel::setSortType(SortType type) {
    sortType_ = type;
    sort();
}

void PLDupFileViewModel::setOriginDupFiles(std::optional<GroupList> groups) {
    // Replacing the groups bumps the generation and resets the shown list to all groups before the
    // search narrows it again.
    originDupFiles_ = std::move(groups);
    ++originGeneration_;
    dupFiles_ = originDupFiles_;
    search();
}

void PLDupFileViewModel::setSelectedSize(std::uint64_t size) {
    selectedSize_ = size;
    announce(ObservedProperty::selectedSize);
}

void PLDupFileViewModel::setSelectedCount(std::int64_t count) {
    selectedCount_ = count;
    announce(ObservedProperty::selectedCount);
}

void PLDupFileViewModel::setRemovedSize(std::uint64_t size) {
    removedSize_ = size;
    announce(ObservedProperty::removedSize);
}

void PLDupFileViewModel::setRemovedCount(std::uint64_t count) {
    removedCount_ = count;
    announce(ObservedProperty::removedCount);
}

PLDupFileViewModel::ObserverToken PLDupFileViewModel::addObserver(ObservedProperty property, Observer observer) {
    return Observable::addObserver(observedKey(property), std::move(observer));
}

void PLDupFileViewModel::removeObserver(ObserverToken token) { Observable::removeObserver(token); }

void PLDupFileViewModel::announce(ObservedProperty property) { didChange(observedKey(property)); }

bool PLDupFileViewModel::isScanNoDupFiles() const {
    // True only when a finished scan produced an empty group list and no exception; before any
    // scan the groups are nullopt, so the result is false.
    return scanFinished_ && originDupFiles_ && originDupFiles_->empty() && !scanException_;
}

void PLDupFileViewModel::scanDupFiles(const std::string& path) {
    // The task itself refuses a start while a scan runs; so a running scan keeps its location.
    if (task_->isScanning()) {
        PLLog::info("duplicate scan already running, " + path + " not started");
        return;
    }
    // The path is set only when the start is going to be accepted.
    task_->setPath(path);
    task_->startTask();
}

void PLDupFileViewModel::taskReady(PLTaskAction& task) {
    // Only the scan task's ready signal counts; without permission for scanPath_ the page goes
    // back to unscanned.
    if (!dynamic_cast<PLDuplicateFileTask*>(&task)) return;
    if (!PLFilePermission::hasAcquiredUserPermissionForPath(scanPath_)) setPageStatus(PageStatus::unscanned);
}

void PLDupFileViewModel::taskStart(PLTaskAction& task) {
    if (dynamic_cast<PLDuplicateFileTask*>(&task)) setPageStatus(PageStatus::scanning);
}

void PLDupFileViewModel::taskProgress(PLTaskAction& task, double progress) {
    if (dynamic_cast<PLDuplicateFileTask*>(&task)) {
        setProgress(progress);
        return;
    }
    // Any other task is the removal: its progress goes to its own field and closure.
    removeProgress_ = progress;
    std::function<void(double)> closure;
    {
        std::lock_guard guard(closuresMutex_);
        closure = removeProgressChanged_;
    }
    if (closure) closure(progress);
}

void PLDupFileViewModel::taskFinished(PLTaskAction& task, const std::shared_ptr<PLTaskException>& exception) {
    PLLog::info("🔥🔥 重复文件清理完成:" + taskDescription(task));
    // The task's kind picks the finish path; every task that is not the scan task is treated as
    // the removal.
    if (dynamic_cast<PLDuplicateFileTask*>(&task))
        scanDupFileFinished(exception);
    else
        removeTaskFinished(exception);
}

void PLDupFileViewModel::scanDupFileFinished(const std::shared_ptr<PLTaskException>& exception) {
    auto results = task_->results();
    // With no results the page is left as it was, status included.
    if (!results) return;
    // The groups are built and ordered off the main thread and published whole on it.
    const SearchType search = searchType_;
    const SortType order = sortType_;
    std::weak_ptr<PLDupFileViewModel> weak = weak_from_this();
    dispatch::globalQueue()->async([weak, results = std::move(*results), search, order, exception] {
        auto self = weak.lock();
        if (!self) return;
        // Runs on a global queue, because parsingDupFiles reads the date, name, size, kind and
        // icon of every copy.
        auto groups = self->parsingDupFiles(results);
        KeyTable keys;
        keys.reserve(groups.size());
        // The key table is built for all groups before filtering, and then handed to publishScan
        // with the groups.
        for (const auto& group : groups) keysOf(*group, keys);
        auto shown = filteredAndSorted(groups, search, order, keys);
        // The strong reference is dropped before the hop, so the worker does not keep the model
        // alive while the main queue is busy.
        self.reset();
        dispatch::mainQueue()->async([weak, groups = std::move(groups), shown = std::move(shown),
                                      keys = std::move(keys), search, order, exception]() mutable {
            if (auto self = weak.lock())
                self->publishScan(std::move(groups), std::move(shown), std::move(keys), search, order, exception);
        });
    });
}

void PLDupFileViewModel::publishScan(GroupList groups, std::optional<GroupList> shown, KeyTable keys,
                                     const SearchType& searched, const SortType& ordered,
                                     std::shared_ptr<PLTaskException> exception) {
    keys_ = std::move(keys);
    scanException_ = std::move(exception);
    scanFinished_ = true;
    originDupFiles_ = std::move(groups);
    // The new groups bump the generation, so a removeData begun on the old ones drops its result.
    // If the search or order changed during the build, the prebuilt list is discarded and search()
    // runs over the new groups instead.
    ++originGeneration_;
    // The page may have changed the search or the order while the groups were built.
    if (searched == searchType_ && ordered == sortType_)
        dupFiles_ = std::move(shown);
    else
        search();
    // The strip is rebuilt from its two sections after every scan. The page turns scanned last,
    // once totals and types are filled.
    filterDataArray_ = {totalSection_, typeSection_};
    refreshTotalInfo();
    refreshFileTypeInfo();
    refreshFilFilterTypeStatus();
    setPageStatus(PageStatus::scanned);
}

// Turns the scan's result groups into page groups. Entries that are not PLFileObject are dropped,
// and a group left with fewer than two copies is skipped.
PLDupFileViewModel::GroupList PLDupFileViewModel::parsingDupFiles(const ResultGroups& data) {
    GroupList result;
    const double now = platform::Clock::current().secondsSince1970();
    for (const auto& resultGroup : data) {
        FileList items;
        for (const auto& item : resultGroup)
            if (auto file = std::dynamic_pointer_cast<PLFileObject>(item)) items.push_back(std::move(file));
        if (items.size() < 2) continue;

        struct Key {
            double modified;
            std::size_t nameLength;
        };
        std::vector<Key> keys;
        keys.reserve(items.size());
        for (const auto& file : items) {
            const auto modified = file->modificationDate();
            // A copy without a modification date sorts as if it were modified now, ahead of copies
            // with a date.
            keys.push_back({modified ? modified->secondsSince1970 : now, graphemeCount(file->fileName())});
            // Read now, off the main thread: the totals and the lists read them later, and a row's
            // painting takes its icon and kind as read here.
            file->fileSize();
            file->fileType();
            file->fileIcon();
        }
        std::vector<std::size_t> order(items.size());
        std::iota(order.begin(), order.end(), 0);
        // Newest first, and on equal times the longer name first; stable_sort keeps the scan's
        // order for full ties. Example: times 100, 200, 200 with name lengths 5, 3, 8 give the
        // order third, second, first.
        std::stable_sort(order.begin(), order.end(), [&keys](std::size_t a, std::size_t b) {
            if (keys[a].modified != keys[b].modified) return keys[a].modified > keys[b].modified;
            return keys[a].nameLength > keys[b].nameLength;
        });
        FileList sorted;
        sorted.reserve(items.size());
        for (auto index : order) sorted.push_back(items[index]);

        // The head copy becomes the representative and the source of the group's display fields.
        auto group = std::make_shared<PLDupFileModel>(sorted.front());
        describeGroup(*group, *sorted.front());
        group->setItems(std::move(sorted));
        result.push_back(std::move(group));
    }
    std::int64_t basis = 0;
    double value = 0;
    // One call with outloop true, zero interval and total, and ratio 1.0 closes the progress after
    // all groups are built.
    batchProgress(basis, value, 0, 0, 1.0, true);
    return result;
}

void PLDupFileViewModel::batchProgress(std::int64_t& basis, double& value, std::int64_t interval, std::int64_t total,
                                       double ratio, bool outloop) {
    BatchProgress::advance(basis, value, interval, total, ratio, outloop);
    setProgress(value);
}

void PLDupFileViewModel::startRemoveTask(RemoveCompletion complete) {
    // The removal task takes one run at a time; the caller still learns that nothing was done.
    if (removing_) {
        PLLog::info("duplicate removal already running, start refused");
        // The refusal carries EBUSY and reaches the completion later, on the main queue, the same
        // way a real outcome does.
        auto refusal = std::make_shared<PLTaskException>(PLTaskErrorCode::unknown, "A removal is already running.");
        refusal->setError(platform::Error::fromErrno(EBUSY));
        if (complete) dispatch::mainQueue()->async([complete = std::move(complete), refusal] { complete(refusal); });
        return;
    }
    // Without groups the call returns here, and the completion is not called.
    if (!originDupFiles_) return;
    removing_ = true;
    removeTaskComplete_ = std::move(complete);
    // The previous run's lists are emptied before this run starts.
    changedFiles_.clear();
    movingFiles_.clear();
    auto groups = PLDupFileChangeCheck::selectedGroups(*originDupFiles_);
    std::size_t selected = 0;
    for (const auto& group : groups)
        for (const auto& file : group->items())
            if (file->isSelected()) ++selected;
    // Two or more selected copies are posted as a removal of many, one as a removal of one.
    postEvent_(PLEvent::rawValue(selected >= 2 ? PLEvent::DuplicateFiles::removeMany
                                               : PLEvent::DuplicateFiles::removeOne));
    // The disk is read on the removal's queue: a folder copy is walked whole, which may take long.
    if (!removalQueue_) removalQueue_ = dispatch::makeSerialQueue("PLDupFileViewModel.removal");
    std::weak_ptr<PLDupFileViewModel> weak = weak_from_this();
    removalQueue_->async([weak, groups = std::move(groups)] {
        // The split is shared, so the batches on the main queue can read it without a copy.
        auto checked = std::make_shared<PLDupFileChangeCheck::Split>(PLDupFileChangeCheck::split(groups));
        dispatch::mainQueue()->async([weak, checked] {
            if (auto self = weak.lock()) self->startCheckedRemoval(checked);
        });
    });
}

// Runs each(i) for up to kPublishBatch indices now and queues the rest on the main queue, calling
// done after the last one. Example: 45,000 items run as 20,000, 20,000 and 5,000 over three turns;
// a count of 0 calls done at once.
void PLDupFileViewModel::inBatches(std::size_t count, std::function<void(std::size_t)> each,
                                   std::function<void()> done, std::size_t from) {
    const std::size_t end = std::min(count, from + kPublishBatch);
    for (std::size_t i = from; i < end; ++i) each(i);
    if (end == count) {
        done();
        return;
    }
    dispatch::mainQueue()->async([count, each = std::move(each), done = std::move(done), end]() mutable {
        inBatches(count, std::move(each), std::move(done), end);
    });
}

// Marks every held-back copy with its reason, then hands the movable copies to the removal task.
void PLDupFileViewModel::startCheckedRemoval(const std::shared_ptr<PLDupFileChangeCheck::Split>& checked) {
    std::weak_ptr<PLDupFileViewModel> weak = weak_from_this();
    inBatches(
        checked->held.size(),
        [weak, checked](std::size_t i) {
            auto self = weak.lock();
            if (!self) return;
            const auto& held = checked->held[i];
            // The error code is the reason's position plus one: changed 1, gone 2, noCopyKept 3.
            held.file->setRemoveError(platform::Error{"PLDupFileViewModel", static_cast<int>(held.reason) + 1,
                                                      PLDupFileChangeCheck::reasonText(held.reason)});
            // Held-back copies are gathered in changedFiles_ for the page.
            self->changedFiles_.push_back(held.file);
        },
        [weak, checked] {
            auto self = weak.lock();
            if (!self) return;
            if (checked->movable.empty()) {
                // Nothing left to move: finish as a run that moved nothing.
                self->removeTaskFinished(nullptr);
                return;
            }
            // movingFiles_ keeps the copies handed over, so removeTaskFinished checks exactly
            // those.
            self->movingFiles_ = std::move(checked->movable);
            self->removeTask_->setFiles(
                PLFileRemoveTask::FileList(self->movingFiles_.begin(), self->movingFiles_.end()));
            // The store build moves copies to the trash; the other build uses the viaFinder
            // removal type.
            if (PLMacroDefines::isAppStoreVersion())
                self->removeTask_->setAppStoreRemoveType(PLAppStoreFileRemoveType::trashItem);
            else
                self->removeTask_->setWebsiteRemoveType(PLWebSiteFileRemoveType::viaFinder);
            self->removeTask_->startTask();
        });
}

void PLDupFileViewModel::removeTaskFinished(const std::shared_ptr<PLTaskException>& exception) {
    // Judged by the file system, whatever the outcome: a script that failed half-way has still
    // moved what it moved. Only the copies handed over count; a held-back one keeps its reason.
    // The disk is asked on the removal's queue, the result published here in turns.
    auto moving = std::make_shared<FileList>(std::move(movingFiles_));
    movingFiles_.clear();
    if (!removalQueue_) removalQueue_ = dispatch::makeSerialQueue("PLDupFileViewModel.removal");
    std::weak_ptr<PLDupFileViewModel> weak = weak_from_this();
    removalQueue_->async([weak, moving, exception] {
        auto gone = std::make_shared<std::vector<char>>(moving->size());
        // A copy counts as removed when it no longer exists at its path; one char per copy records
        // that.
        for (std::size_t i = 0; i < moving->size(); ++i) (*gone)[i] = !(*moving)[i]->exists();
        dispatch::mainQueue()->async([weak, moving, gone, exception] {
            if (auto self = weak.lock()) self->publishRemoval(moving, gone, exception);
        });
    });
}

// Writes the outcome to each copy handed over, in batches, then the totals, then calls the
// completion.
void PLDupFileViewModel::publishRemoval(const std::shared_ptr<FileList>& moving,
                                        const std::shared_ptr<std::vector<char>>& gone,
                                        const std::shared_ptr<PLTaskException>& exception) {
    struct Totals {
        std::uint64_t size = 0;
        std::uint64_t count = 0;
    };
    auto totals = std::make_shared<Totals>();
    std::weak_ptr<PLDupFileViewModel> weak = weak_from_this();
    inBatches(
        moving->size(),
        [moving, gone, exception, totals](std::size_t i) {
            const auto& file = (*moving)[i];
            // Removed copies add to the totals. Example: two gone copies of 4096 and 6144 bytes
            // give removedSize 10240 and removedCount 2.
            if ((*gone)[i]) {
                file->setIsRemoved(true);
                totals->size += file->fileSize();
                ++totals->count;
            } else if (exception) {
                // A copy still present gets an error only when the run reported one, its own error
                // preferred over the run's general one; without an exception it is left as it was.
                file->setIsRemoved(false);
                const auto own = exception->errorForFile(file.get());
                file->setRemoveError(own ? own : exception->error());
            }
        },
        [weak, totals, exception] {
            auto self = weak.lock();
            if (!self) return;
            // Cleared on the last batch, so a new start is refused until the outcome is fully
            // written.
            self->removing_ = false;
            self->setRemovedSize(totals->size);
            self->setRemovedCount(totals->count);
            // Called with the run's exception, which is null when nothing failed or nothing was
            // moved. The completion stays stored afterwards.
            if (auto complete = self->removeTaskComplete_) complete(exception);
        });
}

// Drops removed copies from every group, and drops groups left with fewer than two copies.
void PLDupFileViewModel::removeData(std::function<void()> complete) {
    struct Pruned {
        std::shared_ptr<PLDupFileModel> group;
        FileList items;
    };
    // The lists are read here, pruned on a worker and written back here, on the main thread.
    auto plan = std::make_shared<std::vector<Pruned>>();
    if (originDupFiles_)
        for (const auto& group : *originDupFiles_) plan->push_back({group, group->items()});
    // Whether groups existed and their generation are captured now, so the result can be discarded
    // if the lists change in the meantime.
    const bool hasGroups = originDupFiles_.has_value();
    const auto generation = originGeneration_;
    std::weak_ptr<PLDupFileViewModel> weak = weak_from_this();
    dispatch::globalQueue()->async([weak, plan, hasGroups, generation, complete = std::move(complete)]() mutable {
        // Pruning is skipped when the model is already gone; isRemoved is read here, off the main
        // thread.
        if (hasGroups && !weak.expired())
            for (auto& each : *plan)
                std::erase_if(each.items, [](const auto& file) { return file->isRemoved(); });
        dispatch::mainQueue()->async([weak, plan, hasGroups, generation, complete = std::move(complete)] {
            auto self = weak.lock();
            // A new scan or a forced reset since then owns the lists now.
            if (self && hasGroups && self->originDupFiles_ && self->originGeneration_ == generation) {
                GroupList survivors;
                for (auto& each : *plan) {
                    auto selected = each.group->selectedFiles();
                    std::erase_if(selected, [](const auto& file) { return file->isRemoved(); });
                    // A group needs two copies to stay a duplicate, and a kept group takes its new
                    // first copy as representative. A dropped group still has its pruned lists
                    // written back.
                    const bool keep = each.items.size() >= 2;
                    if (keep) {
                        describeGroup(*each.group, *each.items.front());
                        each.group->setFile(each.items.front());
                    }
                    each.group->setItems(std::move(each.items));
                    each.group->setSelectedFiles(std::move(selected));
                    if (keep) survivors.push_back(each.group);
                }
                // Replacing the groups bumps the generation and reruns the search.
                self->setOriginDupFiles(std::move(survivors));
            }
            // The completion is called even when the result was discarded.
            if (complete) complete();
        });
    });
}

// Returns the page to unscanned and clears the search. With force it also drops the scan's
// results, totals and strip and restores the default sort.
void PLDupFileViewModel::reset(bool force) {
    setPageStatus(PageStatus::unscanned);
    SearchType search = searchType_;
    // Two setSearchType calls, each rerunning the search: first with the keyword cleared, then
    // with the type set to all.
    search.setKeyWord("");
    setSearchType(search);
    search.type = SearchType::Case::all;
    setSearchType(search);
    if (!force) return;
    filterDataArray_.clear();
    keys_.clear();
    scanException_ = nullptr;
    scanFinished_ = false;
    // Clearing the groups bumps the generation, so any removeData still under way discards its
    // result.
    setOriginDupFiles(std::nullopt);
    dupFiles_ = std::nullopt;
    setSelectedSize(0);
    setSelectedCount(0);
    setRemovedSize(0);
    setRemovedCount(0);
    SortType order = sortType_;
    // Descending by size is the default order; each setSortType call sorts again.
    order.setOrder(SortType::SortOrder::descend);
    setSortType(order);
    order.key = SortType::Key::size;
    setSortType(order);
}
