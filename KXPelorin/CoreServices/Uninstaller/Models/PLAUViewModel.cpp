/*
 * Drives the uninstaller page: a bundle task scans for applications, which become PLAUModel rows
 * that are merged, ordered by name and then given their related files by a PLAUFilesLoad.
 * originApps_ holds the full list and apps_ the searched and sorted view of it, rebuilt whenever
 * the list, search or sort changes. Removal sends Flatpak bundles through the Flatpak step first
 * and hands the remaining chosen files to a shared removal task, whose result marks each file
 * removed or failed and then calls the stored completion. A watcher on the Trash's top level marks
 * files removed or restored as items move in and out, after which listenFileChangeForUI recomputes
 * the group flags and posts list or detail notifications. Task callbacks assert the main thread,
 * and both tasks report through one weak listener.
 */
#include "KXPelorin/CoreServices/Uninstaller/Models/PLAUViewModel.h"

#include <sys/stat.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cassert>
#include <map>
#include <set>
#include <utility>

#include "KXPelorin/CoreServices/DataTrack/PLAppEventTrack.h"
#include "KXPelorin/CoreServices/DataTrack/PLEvent.h"
#include "KXPelorin/CoreServices/Permission/PLFilePermission.h"
#include "KXPelorin/CoreServices/Tasks/PLFileObject.h"
#include "KXPelorin/CoreServices/Tasks/PLFileRemoveTask.h"
#include "KXPelorin/CoreServices/Tasks/PLTaskException.h"
#include "KXPelorin/CoreServices/Uninstaller/Flatpak/PLFlatpakApp.h"
#include "KXPelorin/CoreServices/Uninstaller/Flatpak/PLFlatpakUninstaller.h"
#include "KXPelorin/CoreServices/Uninstaller/Models/PLAUFileGroup.h"
#include "KXPelorin/CoreServices/Uninstaller/Models/PLAUFilesLoad.h"
#include "KXPelorin/CoreServices/Uninstaller/Models/PLAUModel.h"
#include "KXPelorin/CoreServices/Uninstaller/Tasks/PLAppBundleTask.h"
#include "KXPelorin/CoreServices/Uninstaller/Tasks/PLFlatpakUninstallStep.h"
#include "KXPelorin/CoreServices/Tasks/PLWeakTaskListener.h"
#include "PLLib/Extension/StringExtension.h"
#include "PLLib/Logs/PLLog.h"
#include "PLLib/Utility/PLFSWatcher.h"
#include "PLLib/Utility/PLFilePaths.h"
#include "Platform/Clock.h"
#include "Platform/Dispatch.h"
#include "Platform/NotificationCenter.h"
#include "Platform/Trash.h"

namespace dispatch = platform::dispatch;
namespace fs = std::filesystem;

namespace {

using FileList = std::vector<std::shared_ptr<PLFileObject>>;
// The bit of a watcher event's flags that trashEventsReceived requires before it looks at the
// event; events without it are skipped.
constexpr std::uint32_t kRenamedFlag = 0x800;

// Every file of every group, in order.
template <class Fn>
void eachFile(const PLAUModel& app, Fn&& fn) {
    for (const auto& group : app.fileGroups())
        for (const auto& file : group->files()) fn(*group, file);
}

// A model with no groups, or with only empty groups, also counts as all removed, so it too leaves
// the list in listenFileChangeForUI.
bool allRemoved(const PLAUModel& app) {
    bool all = true;
    eachFile(app, [&all](const PLAUFileGroup&, const auto& file) { all = all && file->isRemoved(); });
    return all;
}

// A file the user chose that a run did not remove and that carries a reason; the exception figures
// below count only these.
bool isFailed(const PLFileObject& file) { return file.isSelected() && !file.isRemoved() && file.removeError(); }

icu::UnicodeString folded(const std::string& text) {
    // Case folding makes, for example, "Editor" and "EDITOR" fold to the same text, so comparisons
    // ignore case beyond ASCII.
    return icu::UnicodeString::fromUTF8(text).foldCase();
}

bool containsIgnoringCase(const std::string& text, const std::string& keyword) {
    // Both sides are folded, so the keyword is found anywhere in the text whatever its case.
    return folded(text).indexOf(folded(keyword)) >= 0;
}

// Canonically normalised (NFC), so equal texts compare equal whatever their composition.
std::string normalised(const std::string& text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    // A failure to get the normaliser, or a failure while normalising below, returns the text
    // unchanged, so sorting still works on the raw text.
    if (U_FAILURE(status) || !nfc) return text;
    const icu::UnicodeString result = nfc->normalize(icu::UnicodeString::fromUTF8(text), status);
    if (U_FAILURE(status)) return text;
    std::string out;
    result.toUTF8String(out);
    return out;
}

bool existsOnDisk(const std::string& path) {
    struct stat st {};
    // lstat does not follow links, so a symbolic link counts as present even when its target is
    // gone; an empty path is never on disk.
    return !path.empty() && ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

std::shared_ptr<PLAUViewModel> PLAUViewModel::create(std::shared_ptr<PLAppBundleTask> bundleTask,
                                                     std::shared_ptr<PLFileRemoveTask> removeTask, EventPoster postEvent,
                                                     std::shared_ptr<PLFlatpakUninstaller> flatpak) {
    // Null dependencies get the defaults, so callers pass only the ones they want to replace.
    if (!bundleTask) bundleTask = PLAppBundleTask::task();
    if (!removeTask) removeTask = PLFileRemoveTask::task();
    if (!postEvent) postEvent = [](int event) { PLAppEventTrack::postEvent(event); };
    if (!flatpak) flatpak = std::make_shared<PLFlatpakUninstaller>();
    // Built with new because the constructor is private; attach must follow, since weak_from_this
    // is empty until a shared_ptr owns the object.
    std::shared_ptr<PLAUViewModel> model(
        new PLAUViewModel(std::move(bundleTask), std::move(removeTask), std::move(postEvent), std::move(flatpak)));
    model->attach();
    return model;
}

PLAUViewModel::PLAUViewModel(std::shared_ptr<PLAppBundleTask> bundleTask, std::shared_ptr<PLFileRemoveTask> removeTask,
                             EventPoster postEvent, std::shared_ptr<PLFlatpakUninstaller> flatpak)
    : bundleTask_(std::move(bundleTask)),
      removeTask_(std::move(removeTask)),
      postEvent_(std::move(postEvent)),
      flatpakStep_(std::move(flatpak)) {}

PLAUViewModel::~PLAUViewModel() {
    // listener_ is set only by attach, so a model that was never attached has nothing registered
    // to remove.
    if (!listener_) return;
    bundleTask_->removeListener(listener_.get());
    removeTask_->removeListener(listener_.get());
}

void PLAUViewModel::attach() {
    // Applications enter and leave the Trash at its top level; nothing below it is watched.
    fsevent_ = std::make_unique<PLFSWatcher>(std::vector<std::string>{PLFilePaths::shared().systemTrash().string()},
                                             PLFSWatcher::Scope::topLevel);
    // The watcher callback and the task listener hold only a weak reference, so neither keeps the
    // view model alive; events arriving after it is gone are dropped.
    std::weak_ptr<PLAUViewModel> weak = weak_from_this();
    fsevent_->watch([weak](const std::vector<FileEvent>& events) {
        if (auto model = weak.lock()) model->trashEventsReceived(events);
    });
    listener_ = std::make_shared<PLWeakTaskListener<PLAUViewModel>>(weak);
    bundleTask_->addListener(listener_);
    removeTask_->addListener(listener_);
}

void PLAUViewModel::setPageStatus(PageStatus status) {
    assert(dispatch::isMainThread());
    const PageStatus previous = pageStatus_;
    pageStatus_ = status;
    // The callback receives the previous status and runs only on a real change; it is copied first
    // so it stays valid even if it replaces pageStatusChanged_ while running.
    if (previous != status && pageStatusChanged_) {
        auto callback = pageStatusChanged_;
        callback(previous);
    }
}

void PLAUViewModel::setSearchType(SearchType type) {
    searchType_ = std::move(type);
    // Each change of the search filters afresh from originApps_, and search ends by sorting.
    search();
}

void PLAUViewModel::setSortType(SortType type) {
    sortType_ = type;
    sort();
}

void PLAUViewModel::setSelectedSize(std::uint64_t size) {
    selectedSize_ = size;
    didChange(kSelectedSize);
}

void PLAUViewModel::setOriginApps(std::optional<AppList> apps) {
    originApps_ = std::move(apps);
    // apps_ starts as the full list and is then sorted and filtered; passing nullopt empties both,
    // after which sort and search return at once.
    apps_ = originApps_;
    sort();
    search();
}

void PLAUViewModel::startLoadTask() {
    // A files load still running for the previous list is cancelled before a new scan, so it stops
    // working on the old models.
    if (filesLoadTask_ && !filesLoadTask_->isCancelled()) filesLoadTask_->cancelTask();
    bundleTask_->startTask();
}

void PLAUViewModel::taskReady(PLTaskAction& task) {
    // The page's views follow these calls: a task reporting from a worker is a fault.
    assert(dispatch::isMainThread());
    // Only the bundle task's readiness matters here. With permission for both the applications
    // folder and the home folder the status stays as it is; otherwise the page shows unscanned.
    if (&task != bundleTask_.get()) return;
    auto& paths = PLFilePaths::shared();
    if (PLFilePermission::hasAcquiredUserPermissionForPath(paths.applicationsURL().string()) &&
        PLFilePermission::hasAcquiredUserPermissionForPath(paths.userHome().string()))
        return;
    setPageStatus(PageStatus::unscanned);
}

void PLAUViewModel::taskStart(PLTaskAction& task) {
    assert(dispatch::isMainThread());
    if (&task != bundleTask_.get()) return;
    // Every start of the bundle task moves the page to scanning and posts the scan event once.
    setPageStatus(PageStatus::scanning);
    postEvent_(PLEvent::rawValue(PLEvent::Uninstall::scan));
}

void PLAUViewModel::taskFinished(PLTaskAction& task, const std::shared_ptr<PLTaskException>& exception) {
    assert(dispatch::isMainThread());
    // Dispatches on the identity of the task object, because both tasks report through the same
    // listener.
    if (&task == bundleTask_.get())
        appBundleTaskFinished();
    else if (&task == removeTask_.get())
        fileRemoveTaskFinished(exception);
}

void PLAUViewModel::appBundleTaskFinished() {
    const auto results = bundleTask_->results();
    // No results leave the page and the list as they were.
    if (!results) return;
    const std::string home = PLFilePaths::shared().userHome().string();
    // Access to the home folder is begun around building and merging the models, and ended below
    // only if it was begun.
    const bool accessing = PLFilePermission::beginAccessingPathUrl(home);
    AppList models;
    for (const auto& result : *results)
        if (auto file = std::dynamic_pointer_cast<PLFileObject>(result)) models.push_back(PLAUModel::create(file));
    AppList merged = mergedSameApps(models);
    std::vector<std::pair<std::string, std::shared_ptr<PLAUModel>>> keyed;
    for (auto& app : merged) keyed.emplace_back(normalised(app->displayName()), app);
    // Names are normalised once per application and sorted stably, so two display names that
    // differ only in composed or decomposed accents compare equal and keep the bundle task's
    // order.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    merged.clear();
    for (auto& [key, app] : keyed) merged.push_back(std::move(app));
    // setOriginApps then sorts by the current sort type; this name order is the base that its
    // stable sorts keep among ties.
    setOriginApps(std::move(merged));
    if (accessing) PLFilePermission::endAccessingPathUrl(home);
    setPageStatus(PageStatus::scanned);
    // The page shows scanned before related files arrive; loading runs on PLAUFilesLoad and
    // reports on its own.
    loadAppRelatedFiles();
}

void PLAUViewModel::loadAppRelatedFiles() {
    // Loads for the whole unfiltered list, or for an empty one when no list exists.
    filesLoadTask_ = std::make_shared<PLAUFilesLoad>(originApps_.value_or(AppList{}), postEvent_);
    filesLoadTask_->start();
}

std::optional<std::string> PLAUViewModel::bundleIdKeyWord(const std::string& bundleId) {
    // With a com or net prefix the key is everything after the first dot: "com.example.Editor"
    // gives "example.Editor", so "net.example.Editor" gets the same key; a bare "com" gives an
    // empty key, and "org.example.Editor" or "comEditor" gives nullopt.
    const auto dot = bundleId.find('.');
    const std::string first = bundleId.substr(0, dot);
    if (first != "com" && first != "net") return std::nullopt;
    return dot == std::string::npos ? std::string() : bundleId.substr(dot + 1);
}

PLAUViewModel::AppList PLAUViewModel::mergedSameApps(const AppList& apps) {
    AppList result;
    // Flatpak applications merge only with the same identifier (the user's and the system's
    // installation), never with a bundle.
    std::map<std::string, std::shared_ptr<PLAUModel>> bundles, flatpaks;
    for (const auto& app : apps) {
        const bool flatpak = app->flatpakApp() != nullptr;
        // Bundles without a com or net identifier key on their bundle name, so two such bundles
        // with the same name merge even when their identifiers differ.
        const std::string key = flatpak ? app->bundleID() : bundleIdKeyWord(app->bundleID()).value_or(app->bundleName());
        auto& table = flatpak ? flatpaks : bundles;
        // The first application seen with a key stays in the result; each later one is folded into
        // it by adding its bundle file to the first one's binary group, and is left out.
        auto [entry, added] = table.emplace(key, app);
        if (added)
            result.push_back(app);
        else
            entry->second->addRelatedFile(app->file(), PLRelatedFileType::binary);
    }
    return result;
}

void PLAUViewModel::search() {
    // Nothing happens before a list exists.
    if (!originApps_) return;
    const auto type = searchType_.type();
    const std::string& keyword = searchType_.keyword();
    AppList list;
    for (const auto& app : *originApps_) {
        // An application passes when its store kind fits the search case and, for a non-empty
        // keyword, its display name or identifier contains the keyword ignoring case.
        if (type == SearchType::Case::appStore && !app->isStoreApp()) continue;
        if (type == SearchType::Case::other && app->isStoreApp()) continue;
        if (!keyword.empty() && !containsIgnoringCase(app->displayName(), keyword) &&
            !containsIgnoringCase(app->bundleID(), keyword))
            continue;
        list.push_back(app);
    }
    // apps_ is replaced as a whole and then re-sorted, so its order follows sortType_ after every
    // search.
    apps_ = std::move(list);
    sort();
}

void PLAUViewModel::sort() {
    if (!originApps_ || !apps_) return;
    const bool ascending = sortType_.order() == SortType::SortOrder::ascend;
    // Sorts a copy and assigns it back; the stable sorts keep the previous order among equal keys.
    AppList list = *apps_;
    switch (sortType_.type()) {
        case SortType::Case::size:
            std::stable_sort(list.begin(), list.end(), [ascending](const auto& a, const auto& b) {
                // Descending here compares with greater-than, so equal sizes keep their order
                // either way.
                return ascending ? a->totalSize() < b->totalSize() : a->totalSize() > b->totalSize();
            });
            break;
        case SortType::Case::name: {
            std::map<const PLAUModel*, std::string> names;
            // Keys are computed once per application into a map, so normalisation does not run
            // inside each comparison.
            for (const auto& app : list) names.emplace(app.get(), normalised(app->displayName()));
            std::stable_sort(list.begin(), list.end(), [&names, ascending](const auto& a, const auto& b) {
                // Descending swaps the arguments rather than negating the result, which keeps the
                // comparison a strict weak order.
                return ascending ? names[a.get()] < names[b.get()] : names[b.get()] < names[a.get()];
            });
            break;
        }
        case SortType::Case::lastUsedDate: {
            // Seconds from now to the last use: negative in the past, 0 (now) when never used.
            const double now = std::chrono::duration<double>(platform::Clock::current().now().time_since_epoch()).count();
            std::map<const PLAUModel*, double> ages;
            for (const auto& app : list) {
                const auto date = app->lastUsedDate();
                // For example, a use one day ago gives -86400, which sorts ahead of a never-used
                // application at 0 in ascending order.
                ages.emplace(app.get(), date ? date->secondsSince1970 - now : 0.0);
            }
            std::stable_sort(list.begin(), list.end(), [&ages, ascending](const auto& a, const auto& b) {
                return ascending ? ages[a.get()] < ages[b.get()] : ages[b.get()] < ages[a.get()];
            });
            break;
        }
    }
    apps_ = std::move(list);
}

void PLAUViewModel::reset(bool force) {
    // The keyword is always cleared and the search returned to all; each setter runs search again,
    // so the list may be filtered twice.
    auto cleared = searchType_;
    cleared.setKeyWord({});
    setSearchType(cleared);
    if (searchType_.type() != SearchType::Case::all) {
        auto all = searchType_;
        all.changeSelf(SearchType::all());
        setSearchType(all);
    }
    // Only a forced reset also drops the list, zeroes the selected size and sorts by name in
    // ascending order.
    if (!force) return;
    setOriginApps(std::nullopt);
    setSelectedSize(0);
    auto order = sortType_;
    order.setOrder(SortType::SortOrder::ascend);
    setSortType(order);
    if (sortType_.type() != SortType::Case::name) {
        auto byName = sortType_;
        byName.changeSelf(SortType::name(SortType::SortOrder::ascend));
        setSortType(byName);
    }
}

void PLAUViewModel::setUninstallProcess(UninstallProcessStatus status) {
    // Events are posted only for Processing and Processed; any other status is just stored.
    if (status == UninstallProcessStatus::Processing) postEvent_(PLEvent::rawValue(PLEvent::Uninstall::processing));
    if (status == UninstallProcessStatus::Processed) postEvent_(PLEvent::rawValue(PLEvent::Uninstall::processed));
    uninstallProcess_ = status;
}

std::optional<PLAUViewModel::AppList> PLAUViewModel::selectedApps() const {
    if (!originApps_) return std::nullopt;
    AppList selected;
    for (const auto& app : *originApps_)
        if (app->selectFlag() == 1 || app->selectFlag() == 2) selected.push_back(app);
    return selected;
}

void PLAUViewModel::markRemoved(const std::shared_ptr<PLFileObject>& file) {
    // The error is cleared and the file recorded, since removedInThisRun counts only files in this
    // record.
    file->setRemoveError(std::nullopt);
    file->setIsRemoved(true);
    removedThisRun_.push_back(file);
}

void PLAUViewModel::startRemoveTask(RemoveCompletion complete) {
    // The completion is stored first; fileRemoveTaskFinished calls it once the removal task
    // reports.
    removeTaskComplete_ = std::move(complete);
    const auto selected = selectedApps();
    if (!selected) return;
    // Clearing the record makes the removed figures cover only this run.
    removedThisRun_.clear();

    // What the confirm dialog showed; a Flatpak bundle goes through flatpak, and its application's
    // other files wait for that.
    FileList files;
    std::vector<std::pair<std::shared_ptr<PLFileObject>, std::shared_ptr<const PLFlatpakApp>>> flatpaks;
    std::map<std::shared_ptr<PLFileObject>, std::shared_ptr<PLAUModel>> ownerOf;
    for (const auto& app : *selected)
        eachFile(*app, [&](const PLAUFileGroup&, const auto& file) {
            // Unchosen and already removed files are skipped, so a second run retries only what is
            // left.
            if (!file->isSelected() || file->isRemoved()) return;
            file->setRemoveError(std::nullopt);
            // Known before it goes, for the figures of this run (loading has measured it already).
            file->fileSize();
            // A Flatpak application's bundle file is itself the PLFlatpakApp; it goes to the
            // Flatpak step instead of the removal task.
            if (auto flatpak = std::dynamic_pointer_cast<const PLFlatpakApp>(file)) {
                flatpaks.emplace_back(file, flatpak);
                ownerOf.emplace(file, app);
                return;
            }
            files.push_back(file);
            ownerOf.emplace(file, app);
        });
    // Without Flatpak files the removal task starts at once.
    if (flatpaks.empty()) {
        handToRemovalTask(std::move(files));
        return;
    }

    std::weak_ptr<PLAUViewModel> weak = weak_from_this();
    std::vector<std::shared_ptr<const PLFlatpakApp>> apps;
    for (const auto& [file, app] : flatpaks) apps.push_back(app);
    // The lambda captures copies of the lists, which outlive this call until flatpak reports;
    // outcomes line up with flatpaks by index, an empty outcome meaning success.
    flatpakStep_.run(std::move(apps), [weak, flatpaks, files, ownerOf](PLFlatpakUninstallStep::Outcomes outcomes) {
        auto model = weak.lock();
        if (!model) return;
        std::set<std::shared_ptr<PLAUModel>> blocked;
        for (std::size_t i = 0; i < flatpaks.size(); ++i) {
            const auto& file = flatpaks[i].first;
            if (!outcomes[i]) {
                model->markRemoved(file);
                continue;
            }
            file->setIsRemoved(false);
            file->setRemoveError(outcomes[i]);
            // An application whose Flatpak uninstall failed keeps every other file: none of them
            // is handed on, and handToRemovalTask is still called, even with an empty list.
            blocked.insert(ownerOf.at(file));
        }
        FileList handed;
        for (const auto& file : files)
            if (!blocked.count(ownerOf.at(file))) handed.push_back(file);
        model->handToRemovalTask(std::move(handed));
    });
}

void PLAUViewModel::handToRemovalTask(FileList files) {
    PLFileRemoveTask::FileList list(files.begin(), files.end());
    // handed_ marks the next removal result as this model's; fileRemoveTaskFinished reads it once
    // and resets it.
    handed_ = std::move(files);
    removeTask_->setFiles(std::move(list));
    removeTask_->startTask();
}

void PLAUViewModel::fileRemoveTaskFinished(const std::shared_ptr<PLTaskException>& exception) {
    // Another user of the shared removal task: not ours to mark.
    if (!handed_) return;
    // Moved out and reset before any marking, so a result reported later for another user finds
    // handed_ empty.
    const FileList handed = std::move(*handed_);
    handed_.reset();
    // Prefers the exception's own error, else builds one from its code and description; it is
    // called only in branches where exception is set.
    auto errorOf = [&exception] {
        return exception->error().value_or(platform::Error{"PLTaskException", static_cast<std::int64_t>(exception->code()),
                                                           exception->desc()});
    };
    if (!exception) {
        // Success marks every handed file removed.
        for (const auto& file : handed) markRemoved(file);
    } else if (exception->code() == PLTaskErrorCode::removeFailed && exception->failedFiles()) {
        // Handed files are matched to failures by path, and each handed file not among them counts
        // as removed.
        std::set<std::string> failedPaths;
        for (const auto& failed : *exception->failedFiles())
            if (failed) failedPaths.insert(failed->filePath());
        for (const auto& file : handed)
            if (!failedPaths.count(file->filePath())) markRemoved(file);
        const auto& failed = *exception->failedFiles();
        const bool allObjects = std::all_of(failed.begin(), failed.end(),
                                            [](const auto& f) { return std::dynamic_pointer_cast<PLFileObject>(f) != nullptr; });
        // Per-file errors are written only when every failed item is a file object; otherwise the
        // failed files keep the cleared error set in startRemoveTask.
        if (allObjects)
            for (const auto& item : failed) {
                auto file = std::dynamic_pointer_cast<PLFileObject>(item);
                file->setIsRemoved(false);
                // Each file tells its own reason ("changed since the scan" is not a missing permission).
                file->setRemoveError(exception->errorForFile(item.get()).value_or(errorOf()));
            }
    } else if (exception->code() == PLTaskErrorCode::scriptFailed) {
        // The whole run failed, but part of it may have happened: the disk says what went.
        for (const auto& file : handed) {
            if (!existsOnDisk(file->filePath())) {
                markRemoved(file);
            } else {
                file->setIsRemoved(false);
                file->setRemoveError(errorOf());
            }
        }
    }
    // Any other exception code marks nothing. The completion gets the exception, null on success,
    // and is copied first so it may replace itself while running.
    if (removeTaskComplete_) {
        auto complete = removeTaskComplete_;
        complete(exception);
    }
}

std::vector<std::pair<PLRelatedFileType, std::shared_ptr<PLFileObject>>> PLAUViewModel::removedInThisRun() const {
    std::vector<std::pair<PLRelatedFileType, std::shared_ptr<PLFileObject>>> removed;
    const auto selected = selectedApps();
    if (!selected) return removed;
    // A file must be both marked removed now and recorded this run, so one put back from the Trash
    // since then drops out.
    const std::set<std::shared_ptr<PLFileObject>> thisRun(removedThisRun_.begin(), removedThisRun_.end());
    for (const auto& app : *selected)
        eachFile(*app, [&](const PLAUFileGroup& group, const auto& file) {
            // Walking the groups pairs each removed file with its group's type.
            if (file->isRemoved() && thisRun.count(file)) removed.emplace_back(group.groupType(), file);
        });
    return removed;
}

std::uint64_t PLAUViewModel::removedSize() const {
    std::uint64_t size = 0;
    // Sizes were read before removal in startRemoveTask, so files already gone still report them.
    for (const auto& [type, file] : removedInThisRun()) size += file->fileSize();
    return size;
}

std::int64_t PLAUViewModel::removedAppCount() const {
    const auto removed = removedInThisRun();
    // Counts removed binary files, so an application merged from two bundles counts twice when
    // both go.
    return std::count_if(removed.begin(), removed.end(),
                         [](const auto& each) { return each.first == PLRelatedFileType::binary; });
}

bool PLAUViewModel::someFileHasRemoved() const { return !removedInThisRun().empty(); }

std::optional<PLAUViewModel::AppList> PLAUViewModel::removeExceptionApps() const {
    auto selected = selectedApps();
    if (!selected) return std::nullopt;
    AppList apps;
    for (const auto& app : *selected) {
        bool failed = false;
        // One failed file is enough to list the application.
        eachFile(*app, [&failed](const PLAUFileGroup&, const auto& file) { failed = failed || isFailed(*file); });
        if (failed) apps.push_back(app);
    }
    return apps;
}

std::int64_t PLAUViewModel::removeExceptionFileCount() const {
    const auto selected = selectedApps();
    if (!selected) return 0;
    std::int64_t count = 0;
    for (const auto& app : *selected)
        eachFile(*app, [&count](const PLAUFileGroup&, const auto& file) { count += isFailed(*file) ? 1 : 0; });
    return count;
}

void PLAUViewModel::selectedSizeChanged() {
    // Once, when the recomputation of the flags is done.
    if (recomputingFlags_) return;
    // A fully selected application counts every unremoved file whatever its own choice and takes
    // that sum as its total size; a partly selected one counts only chosen unremoved files in
    // groups at 1 or 2 and keeps its total. Example: chosen files of 10 and 5 bytes plus an
    // unchosen one under flag 2 add 15.
    if (!originApps_) return;
    std::uint64_t size = 0;
    for (const auto& app : *originApps_) {
        if (app->selectFlag() == 1) {
            std::uint64_t total = 0;
            eachFile(*app, [&total](const PLAUFileGroup&, const auto& file) {
                if (!file->isRemoved()) total += file->fileSize();
            });
            app->setTotalSize(total);
            size += total;
        } else if (app->selectFlag() == 2) {
            for (const auto& group : app->fileGroups()) {
                if (group->selectFlag() != 1 && group->selectFlag() != 2) continue;
                for (const auto& file : group->files())
                    if (file->isSelected() && !file->isRemoved()) size += file->fileSize();
            }
        }
    }
    setSelectedSize(size);
}

void PLAUViewModel::post(const char* name, const PLAUModel& app) const { post(name, app.bundleID()); }

void PLAUViewModel::post(const char* name, const std::string& bundleId) const {
    // Posts with no sender and the identifier under "bundleId".
    platform::NotificationCenter::defaultCenter().post(name, nullptr, platform::Dict{{"bundleId", platform::Value(bundleId)}});
}

void PLAUViewModel::listenFileChangeForUI(const std::string& changedBundleId) {
    if (!originApps_) return;
    // Every copy of an application whose files all went leaves the list, in one assignment.
    std::set<std::string> gone;
    std::string firstGone;
    for (const auto& app : *originApps_)
        if (allRemoved(*app) && gone.insert(app->bundleID()).second && firstGone.empty()) firstGone = app->bundleID();
    if (!gone.empty()) {
        AppList kept;
        for (const auto& app : *originApps_)
            if (!gone.count(app->bundleID())) kept.push_back(app);
        setOriginApps(std::move(kept));
    }
    // A flag is written only where it changes: each write reaches the application's flag and its
    // row, which would otherwise resize the whole selection every time.
    recomputingFlags_ = true;
    for (const auto& app : *originApps_)
        for (const auto& group : app->fileGroups()) {
            const auto& files = group->files();
            // A group whose files are all removed, or that has none, gets 0; otherwise 0 for none
            // chosen, 1 for all, 2 for some, counting chosen files whether removed or not: 3 files
            // with 2 chosen give 2.
            std::int64_t flag = 0;
            if (!std::all_of(files.begin(), files.end(), [](const auto& f) { return f->isRemoved(); })) {
                const auto selected = std::count_if(files.begin(), files.end(), [](const auto& f) { return f->isSelected(); });
                flag = selected == 0 ? 0 : selected == static_cast<std::ptrdiff_t>(files.size()) ? 1 : 2;
            }
            if (group->selectFlag() != flag) group->setSelectFlag(flag);
        }
    recomputingFlags_ = false;
    selectedSizeChanged();
    // The list's reload shows the detail afresh; without it the detail reloads whichever
    // application it shows.
    if (!gone.empty())
        post(kAppListRemovedNotification, firstGone);
    else
        post(kAppDetailRefreshNotification, changedBundleId);
}

void PLAUViewModel::removeData() {
    const auto selected = selectedApps();
    if (!selected) return;
    // An application whose files all went leaves the list together with every selected model
    // sharing its identifier; unselected ones with that identifier stay.
    for (const auto& app : *selected) {
        if (allRemoved(*app)) {
            const std::string identifier = app->bundleID();
            AppList kept;
            for (const auto& other : originApps_.value_or(AppList{}))
                if (other->bundleID() != identifier || (other->selectFlag() != 1 && other->selectFlag() != 2))
                    kept.push_back(other);
            setOriginApps(std::move(kept));
            selectedSizeChanged();
            post(kAppListRemovedNotification, *app);
            continue;
        }
        // Groups are collected first, because removeGroup changes fileGroups while the loop runs.
        std::vector<std::shared_ptr<PLAUFileGroup>> groups;
        for (const auto& group : app->fileGroups())
            if (group->selectFlag() == 1 || group->selectFlag() == 2) groups.push_back(group);
        for (const auto& group : groups) {
            // A copy, since removeFile changes the group's list while the loop below runs.
            const auto files = group->files();
            if (std::all_of(files.begin(), files.end(), [](const auto& f) { return f->isRemoved(); })) {
                app->removeGroup(group);
                const auto& left = app->fileGroups();
                const auto chosen = std::count_if(left.begin(), left.end(), [](const auto& g) {
                    return g->selectFlag() == 1 || g->selectFlag() == 2;
                });
                // Chosen counts first, so no groups left gives 0; 4 groups left with 2 at 1 or 2
                // give 2.
                app->setSelectFlag(chosen == 0 ? 0 : chosen == static_cast<std::ptrdiff_t>(left.size()) ? 1 : 2);
                continue;
            }
            for (const auto& file : files)
                if (file->isRemoved()) app->removeFile(file, group);
            const auto& left = group->files();
            const auto chosen = std::count_if(left.begin(), left.end(),
                                              [](const auto& f) { return f->isSelected() && !f->isRemoved(); });
            // After the removed files are dropped, 3 files left with 3 chosen give 1, with 1
            // chosen give 2.
            group->setSelectFlag(chosen == 0 ? 0 : chosen == static_cast<std::ptrdiff_t>(left.size()) ? 1 : 2);
        }
        selectedSizeChanged();
        post(kAppDetailRefreshNotification, *app);
    }
}

void PLAUViewModel::trashEventsReceived(const std::vector<FileEvent>& events) {
    if (!originApps_) return;
    const fs::path trash = platform::Trash::filesFolder();
    // The list is brought up to date once for the whole batch, naming the first application told.
    std::optional<std::string> changed;
    for (const auto& event : events) {
        // Only events with a path and the flag bit set are looked at.
        if (!event.eventFlag || !(*event.eventFlag & kRenamedFlag) || !event.eventPath) continue;
        const std::string& path = *event.eventPath;
        // A path ending in a slash gives an empty name, which can match only a file path that also
        // ends that way.
        const std::string name = path.empty() || path.back() == '/' ? std::string() : StringExtension::lastPathComponent(path);
        // An entry renamed in the Trash to avoid a collision still carries its own name in its info file.
        std::string original = name;
        // Only entries directly inside the Trash's files folder are looked up for their original
        // name.
        if (!trash.empty() && fs::path(path).parent_path() == trash)
            if (auto from = platform::Trash::originalPath(name)) original = from->filename().string();
        std::shared_ptr<PLAUModel> owner;
        // The first application in list order owning a file with that last path component wins;
        // matching is by name alone.
        for (const auto& app : *originApps_) {
            eachFile(*app, [&](const PLAUFileGroup&, const auto& file) {
                const std::string own = StringExtension::lastPathComponent(file->filePath());
                if (!owner && (own == name || own == original)) owner = app;
            });
            if (owner) break;
        }
        // An unrelated item: the next event may still be one of ours.
        if (!owner) continue;
        // The path still existing means the item sits in the Trash, so the owner's files that are
        // gone are marked removed; otherwise it left the Trash, and removed files that exist again
        // are unmarked.
        if (existsOnDisk(path)) {
            eachFile(*owner, [](const PLAUFileGroup&, const auto& file) {
                if (file->isRemoved() || file->exists()) return;
                PLLog::info("🗑 手动移除成功: " + file->filePath());
                file->setIsRemoved(true);
            });
        } else {
            eachFile(*owner, [](const PLAUFileGroup&, const auto& file) {
                if (!file->isRemoved() || !file->exists()) return;
                PLLog::info("♻️ 已从废纸篓放回: " + file->filePath());
                // What came back may not be what left: measured again on the next read.
                file->forgetFileSize();
                file->setIsRemoved(false);
            });
        }
        // During an uninstall run the list is not refreshed; in a sandbox the owner is announced
        // for each event instead.
        if (uninstallProcess_ == UninstallProcessStatus::Processing) {
            if (PLFilePaths::shared().isSandboxed()) post(kAppRemovedNotification, *owner);
        } else if (!changed) {
            changed = owner->bundleID();
        }
    }
    // One refresh for the whole batch, after every event is applied.
    if (changed) listenFileChangeForUI(*changed);
}
