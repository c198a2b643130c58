/*
 * Runs the junk scan, turns its result into the page's groups, tracks their sizes as they arrive,
 * and answers the page's questions about groups and selection. Instances come only from make(),
 * which calls init() after the object is owned by a shared_ptr, because init() and cleanTask()
 * need weak_from_this(). A CleanJunkFiles notification calls startTask(), which starts the lazily
 * created PLCleanupTask and loads the installed applications. taskFinished() then feeds the scan's
 * result through updateGroup(), watchSizes() and setFiles(). files_, unreadable_, path_ and the
 * app maps are guarded by mutex_, and the size callbacks send refreshes back to the main queue.
 */
#include "KXPelorin/Main/Cleaner/PLCleanerViewModel.h"

#include <algorithm>
#include <cassert>
#include <utility>

#include "KXPelorin/CoreServices/Cleaner/PLCategoryItem.h"
#include "KXPelorin/CoreServices/Cleaner/PLCategorySubItem.h"
#include "KXPelorin/CoreServices/Cleaner/PLCleanupTask.h"
#include "KXPelorin/CoreServices/Cleaner/PLJunkGroup.h"
#include "KXPelorin/CoreServices/Tasks/PLFileObject.h"
#include "KXPelorin/CoreServices/Tasks/PLWeakTaskListener.h"
#include "KXPelorin/Main/Cleaner/PLInstalledApps.h"
#include "KXPelorin/Main/Cleaner/PLJunkRemover.h"
#include "KXPelorin/Utils/Tools/PLAuthorizedAccessManager.h"
#include "PLLib/Logs/PLLog.h"
#include "PLLib/Utility/PLFilePaths.h"
#include "PLLib/Utility/PLMacroDefines.h"
#include "Platform/Bundle.h"
#include "Platform/Dispatch.h"
#include "Platform/FileManager.h"
#include "Platform/Layout.h"
#include "Platform/UserDefaults.h"
#include "Platform/Value.h"

namespace {

// Yields null for any item that is not a PLCategoryItem, so callers can tell categories from plain
// files.
std::shared_ptr<PLCategoryItem> asCategory(const std::shared_ptr<PLBaseCategoryItem>& item) {
    return std::dynamic_pointer_cast<PLCategoryItem>(item);
}

// Only these two groups lose categories whose every size is known and whose total is zero.
bool dropsEmptyCategories(PLJunkGroupType type) {
    return type == PLJunkGroupType::xcode || type == PLJunkGroupType::browser;
}

// A category is sized once every file in it is; a category that never had files is sized at once.
bool isSized(const PLCategoryItem& category) {
    const auto subItems = category.subItems();
    return std::all_of(subItems.begin(), subItems.end(), [](const auto& sub) { return sub->sizeLoaded(); });
}

// Nothing of the group exists in this layout: every place it looks in is empty (the developer
// tools' folders in the linux layout).
bool hasNoPlaces(PLJunkGroupType type) {
    // Only the xcode group can be found to have nowhere to look; every other group counts as
    // having places.
    if (type != PLJunkGroupType::xcode) return false;
    auto& paths = PLFilePaths::shared();
    const std::vector<std::filesystem::path> places = {paths.derivedData(), paths.macOSDeviceSupport(),
                                                       paths.coreSimulatorCachesURL(), paths.xcodeDocumentationCache(),
                                                       paths.iOSDeviceLogs(), paths.archives()};
    // When all six folders are empty paths this returns true and updateGroup leaves the group off
    // the page altogether.
    return std::all_of(places.begin(), places.end(), [](const auto& place) { return place.empty(); });
}

// How the scan reaches the model, its authorisation included: weakly.
class WeakScanListener : public PLWeakTaskListener<PLCleanerViewModel>, public AuthTaskStatus {
public:
    using PLWeakTaskListener::PLWeakTaskListener;
    // Once the model is gone, the authorisation answer is dropped rather than delivered.
    void taskAuthed(bool authed) override {
        if (auto model = owner()) model->taskAuthed(authed);
    }
};

}  // namespace

// The files of one group whose sizes are still coming, in order; `next` skips those that have
// arrived, so every size event costs only what arrived since the last.
struct PLCleanerViewModel::SizeWatch {
    // Guards pending and next, since size events can come from worker threads.
    std::mutex mutex;
    std::vector<std::shared_ptr<PLBaseCategoryItem>> pending;
    std::size_t next = 0;
    // Set while a main-queue refresh is queued, so further off-main size events in the same burst
    // queue nothing more.
    std::atomic<bool> refreshQueued{false};

    // Advances past loaded items only up to the first unloaded one. Example: five pending, next at
    // 2, items 2 and 3 loaded, item 4 not: next becomes 4 and the result is false. The next call
    // starts its check at item 4.
    bool allLoaded() {
        std::lock_guard lock(mutex);
        while (next < pending.size() && pending[next]->sizeLoaded()) ++next;
        return next == pending.size();
    }
};

PLCleanerViewModel& PLCleanerViewModel::shared() {
    // Built on the first call and kept for the whole process, through make() so that it subscribes
    // and watches like any other model.
    static const std::shared_ptr<PLCleanerViewModel> instance = make();
    return *instance;
}

std::shared_ptr<PLCleanerViewModel> PLCleanerViewModel::make(Dependencies dependencies) {
    auto model = std::make_shared<PLCleanerViewModel>(std::move(dependencies));
    // init runs here, not in the constructor, because weak_from_this() is empty until make_shared
    // has finished.
    model->init();
    return model;
}

// Empty dependencies mean the real scan task, the real remover, the shared application list and a
// Trash watcher.
std::shared_ptr<PLCleanerViewModel> PLCleanerViewModel::make() { return make(Dependencies{}); }

PLCleanerViewModel::PLCleanerViewModel(Dependencies dependencies) : dependencies_(std::move(dependencies)) {}

PLCleanerViewModel::~PLCleanerViewModel() {
    // Nobody awaits its scan any more.
    if (cleanTask_) cleanTask_->cancleTask();
}

void PLCleanerViewModel::init() {
    std::weak_ptr<PLCleanerViewModel> weakSelf = weak_from_this();
    // The observer captures only a weak pointer, so a notification after the model is gone does
    // nothing.
    sceneObserver_ = platform::ObserverToken(
        platform::NotificationCenter::defaultCenter(),
        platform::NotificationCenter::defaultCenter().addObserver(
            PLMacroDefines::NotificationName().CleanJunkFiles, [weakSelf](const platform::Notification&) {
                if (auto self = weakSelf.lock()) self->handleSceneNotification();
            }));
    // With watchTrash off, no watcher exists and handleTrashEvent runs only when called directly.
    if (!dependencies_.watchTrash) return;
    watcher_ = std::make_unique<PLFileInTrashWatcher>();
    watcher_->watch([weakSelf](FileAction action, const std::string& path) {
        if (auto self = weakSelf.lock()) self->handleTrashEvent(action, path);
    });
}

std::shared_ptr<PLJunkRemover> PLCleanerViewModel::remover() const {
    // One default remover serves every model that was given none.
    static const auto realRemover = std::make_shared<PLJunkRemover>();
    return dependencies_.remover ? dependencies_.remover : realRemover;
}

std::shared_ptr<PLInstalledApps> PLCleanerViewModel::installedApps() const {
    return dependencies_.installedApps ? dependencies_.installedApps : PLInstalledApps::shared();
}

std::string PLCleanerViewModel::path() const {
    std::lock_guard lock(mutex_);
    return path_;
}

void PLCleanerViewModel::setPath(std::string path) {
    std::lock_guard lock(mutex_);
    path_ = std::move(path);
}

void PLCleanerViewModel::setFilePathType(PLFilePathType type) {
    filePathType_ = type;
    // Creates the scan task first if none exists yet.
    cleanTask().setScannType(type);
}

PLCleanupTask& PLCleanerViewModel::cleanTask() {
    // Created once and then reused by every scan. The listener holds the model weakly, so the task
    // does not keep the model alive, and the same object receives both task events and
    // authorisation.
    if (!cleanTask_) {
        cleanTask_ = dependencies_.makeCleanTask ? dependencies_.makeCleanTask() : std::make_shared<PLCleanupTask>();
        cleanTask_->setPath(path());
        auto listener = std::make_shared<WeakScanListener>(weak_from_this());
        cleanTask_->setAuthDelegate(listener);
        cleanTask_->addListener(listener);
    }
    return *cleanTask_;
}

void PLCleanerViewModel::startTask() {
    // Any status other than idle makes this a no-op, so repeated notifications do not restart a
    // scan.
    if (status() != PLCleanerStatus::idle) return;
    auto& task = cleanTask();
    // Each scan asks for the location the page shows now.
    task.setPath(path());
    task.startTask();

    auto apps = installedApps();
    // A list that is already known is applied at once. Otherwise searchingApps_ keeps to one
    // search at a time.
    if (auto results = apps->results()) {
        setAppsInfo(std::move(results));
        return;
    }
    if (searchingApps_) return;
    searchingApps_ = true;
    std::weak_ptr<PLCleanerViewModel> weakSelf = weak_from_this();
    std::weak_ptr<PLInstalledApps> weakApps = apps;
    // setAppsInfo takes its argument by value, so it gets a copy before the results are moved into
    // the shared list. A nullopt result changes neither.
    apps->startSearch([weakSelf, weakApps](std::optional<PLInstalledApps::FileList> results) {
        auto self = weakSelf.lock();
        if (!self) return;
        self->searchingApps_ = false;
        self->setAppsInfo(results);
        // Later users of the shared list find it.
        if (auto apps = weakApps.lock()) apps->setResults(std::move(results));
    });
}

void PLCleanerViewModel::handleSceneNotification() { startTask(); }

void PLCleanerViewModel::taskStart(PLTaskAction& task) {
    // The page's views follow these calls: a task reporting from a worker is a fault.
    assert(platform::dispatch::isMainThread());
    // Events from any task other than the current one are ignored, by comparing addresses.
    if (&task != cleanTask_.get()) return;
    setStatus(PLCleanerStatus::scanning);
    if (delegate_) delegate_->taskStart();
}

void PLCleanerViewModel::taskFinished(PLTaskAction& task, const std::shared_ptr<PLTaskException>&) {
    assert(platform::dispatch::isMainThread());
    if (&task != cleanTask_.get()) return;
    {
        std::lock_guard lock(mutex_);
        // The scan's unreadable places replace the old ones before updateGroup, which may add a
        // Trash entry to them.
        unreadable_ = cleanTask_->unreadablePlaces();
    }
    updateGroup(cleanTask_->results());
    if (delegate_) delegate_->taskFinished();
}

void PLCleanerViewModel::taskAuthed(bool authed) {
    if (authDelegate_) authDelegate_->taskAuthed(authed);
}

// Expects the bundle's Rules/PLCleanerGroup.json to hold a dictionary with a "list" array of
// dictionaries. Any other shape at any level yields an empty list.
PLCleanerViewModel::GroupList PLCleanerViewModel::junkGroups() const {
    auto bundle = platform::Bundle::main();
    auto file = bundle ? bundle->pathForResource("PLCleanerGroup", "json", "Rules") : std::nullopt;
    if (!file) {
        PLLog::error("JSON file not found");
        return {};
    }
    auto text = platform::FileManager::defaultManager().contentsOfFile(*file);
    bool ok = false;
    platform::Value json = text ? platform::Value::fromJson(*text, &ok) : platform::Value();
    if (!text || !ok) {
        PLLog::error("Error while reading the JSON file: " +
                     (text ? std::string("not JSON") : text.error().description()));
        return {};
    }
    const auto* top = json.get<platform::Dict>();
    if (!top) return {};
    auto list = top->find("list");
    if (list == top->end()) return {};
    const auto* entries = list->second.get<platform::Array>();
    if (!entries) return {};
    GroupList groups;
    for (const auto& entry : *entries) {
        const auto* dic = entry.get<platform::Dict>();
        // A single entry that is not a dictionary discards the groups already built from earlier
        // entries as well.
        if (!dic) return {};
        groups.push_back(std::make_shared<PLJunkGroup>(*dic));
    }
    return groups;
}

const PLCleanerViewModel::GroupList& PLCleanerViewModel::groups() {
    // The list is read at most once; even an empty result is cached and the file is never read
    // again.
    if (!groups_) groups_ = junkGroups();
    return *groups_;
}

void PLCleanerViewModel::updateGroup(const std::map<std::uint64_t, PLJunkItemList>& categories) {
    const bool linux = platform::Layout::kind() == platform::LayoutKind::linux;
    GroupList shown;
    for (const auto& group : groups()) {
        const auto type = group->type();
        if (type == PLJunkGroupType::trash) {
            const bool authorized = PLAuthorizedAccessManager::isAuthorized();
            group->setFdaAuth(authorized);
            // Without the pane to grant it, the Trash that could not be read says where and why.
            if (linux && !authorized) {
                std::lock_guard lock(mutex_);
                // Adds a place only when the scan recorded none for the Trash. A listing that
                // succeeds is still recorded with EACCES; a listing that fails is recorded with
                // its own error.
                auto& places = unreadable_[rawValue(type)];
                if (places.empty()) {
                    const auto trash = PLFilePaths::shared().systemTrash();
                    auto listing = platform::FileManager::defaultManager().contentsOfDirectory(trash);
                    places.push_back({trash, listing ? platform::Error::fromErrno(EACCES, trash.string())
                                                     : listing.error()});
                }
            }
        }
        if (hasNoPlaces(type)) continue;
        // A group the scan returned nothing for is still shown, empty; only groups with results
        // get their sizes watched.
        auto found = categories.find(rawValue(type));
        if (found == categories.end()) {
            shown.push_back(group);
            continue;
        }
        watchSizes(group, found->second);
        shown.push_back(group);
    }
    // The page's groups keep the order of the rules file.
    setFiles(std::move(shown));
}

void PLCleanerViewModel::watchSizes(const std::shared_ptr<PLJunkGroup>& group, PLJunkItemList items) {
    auto watch = std::make_shared<SizeWatch>();
    // Flattens the result: a category contributes its sub-items, a plain item contributes itself,
    // and null items are skipped.
    for (const auto& item : items) {
        if (auto category = asCategory(item)) {
            for (const auto& sub : category->subItems()) watch->pending.push_back(sub);
        } else if (item) {
            watch->pending.push_back(item);
        }
    }
    const auto type = group->type();
    // The dmg group counts as loaded at once, whatever its sizes.
    group->setIsLoaded(type == PLJunkGroupType::dmg || watch->allLoaded());
    group->addFiles(items);
    if (dropsEmptyCategories(type)) dropEmptyCategories(*group);

    std::weak_ptr<PLCleanerViewModel> weakSelf = weak_from_this();
    std::weak_ptr<PLJunkGroup> weakGroup = group;
    group->setChangeSize([weakSelf, weakGroup, watch](std::optional<std::uint64_t>, PLJunkGroupType type) {
        PLLog::debug("size change");
        auto group = weakGroup.lock();
        if (!group) return;
        // Loaded state is recomputed only while the model still exists.
        if (!weakSelf.expired()) group->setIsLoaded(watch->allLoaded());
        // A change reported on the main thread drops empty categories directly and does not call
        // changeSize.
        if (platform::dispatch::isMainThread()) {
            if (dropsEmptyCategories(type)) {
                if (auto self = weakSelf.lock()) self->dropEmptyCategories(*group);
            }
            return;
        }
        // One refresh per burst of sizes: the page reads every size when it comes.
        if (watch->refreshQueued.exchange(true)) return;
        platform::dispatch::mainQueue()->async([weakSelf, weakGroup, watch, type] {
            // Cleared before the work, so sizes that arrive while this runs queue a fresh refresh.
            watch->refreshQueued = false;
            auto self = weakSelf.lock();
            auto group = weakGroup.lock();
            if (!self || !group) return;
            if (dropsEmptyCategories(type)) self->dropEmptyCategories(*group);
            if (self->changeSize) self->changeSize(type);
        });
    });
}

void PLCleanerViewModel::dropEmptyCategories(PLJunkGroup& group) const {
    PLJunkGroup::ItemList empty;
    for (const auto& item : group.files()) {
        auto category = asCategory(item);
        // Kept until all sizes are known. Example: three sub-items, two loaded at zero and one
        // pending, keep the category until the third loads. A category with no sub-items and a
        // zero total goes at once.
        if (category && category->totalSize() == 0 && isSized(*category)) empty.push_back(item);
    }
    // Collected first and removed in one call, so the list is not changed while it is being
    // walked.
    if (!empty.empty()) group.removeFiles(empty);
}

void PLCleanerViewModel::setAppsInfo(std::optional<std::vector<std::shared_ptr<PLFileInterface>>> appsInfo) {
    // A nullopt result keeps the previous application data.
    if (!appsInfo) return;
    std::map<std::string, std::shared_ptr<PLFileInterface>> apps;
    for (const auto& app : *appsInfo) {
        auto object = std::dynamic_pointer_cast<PLFileObject>(app);
        // Only file objects with a bundle id are kept; when two share one, the later entry wins.
        if (object && object->bundleId()) apps[*object->bundleId()] = app;
    }
    std::lock_guard lock(mutex_);
    appsInfo_ = std::move(appsInfo);
    apps_ = std::move(apps);
}

void PLCleanerViewModel::setFiles(GroupList files) {
    {
        std::lock_guard lock(mutex_);
        files_ = std::move(files);
    }
    // Only the cache and logs groups get application names and icons, after every change of the
    // shown groups.
    updateIcon(PLJunkGroupType::cache);
    updateIcon(PLJunkGroupType::logs);
}

void PLCleanerViewModel::updateIcon(PLJunkGroupType type) {
    auto group = groupWithType(rawValue(type));
    if (!group) return;
    std::map<std::string, std::shared_ptr<PLFileInterface>> apps;
    {
        std::lock_guard lock(mutex_);
        // Copied under the lock, so the lock is not held while items are renamed.
        apps = apps_;
    }
    if (apps.empty()) return;
    for (const auto& item : group->files()) {
        // Items are matched by a name equal to a bundle id. Once renamed to the display name, an
        // item normally no longer matches.
        auto found = apps.find(item->name());
        if (found == apps.end()) continue;
        item->setName(found->second->displayName());
        item->setIcon(found->second->fileIcon());
    }
}

std::int64_t PLCleanerViewModel::count() const { return static_cast<std::int64_t>(files().size()); }

PLCleanerViewModel::GroupList PLCleanerViewModel::files() const {
    std::lock_guard lock(mutex_);
    // Empty until the first scan has set the groups.
    return files_.value_or(GroupList{});
}

std::shared_ptr<PLJunkGroup> PLCleanerViewModel::groupWithType(std::uint64_t type) const {
    for (const auto& group : files()) {
        if (rawValue(group->type()) == type) return group;
    }
    return nullptr;
}

PLCleanerViewModel::GroupList PLCleanerViewModel::selectedGroup() const {
    GroupList selected;
    for (const auto& group : files()) {
        // Any non-zero selectFlag counts as selected.
        if (group->selectFlag() != 0) selected.push_back(group);
    }
    return selected;
}

std::uint64_t PLCleanerViewModel::selectedGroupSize() const {
    std::uint64_t total = 0;
    for (const auto& group : selectedGroup()) total += group->selectedTotalSize();
    return total;
}

std::int64_t PLCleanerViewModel::selectedFileCount() const {
    std::int64_t total = 0;
    for (const auto& group : selectedGroup()) total += static_cast<std::int64_t>(group->selectedFiles().size());
    return total;
}

PLCleanerViewModel::SelectionTotals PLCleanerViewModel::selectionTotals() const {
    SelectionTotals totals;
    for (const auto& group : selectedGroup()) {
        // selectedFiles is read once per group. Categories add their selected size, while other
        // entries add their whole size.
        const auto entries = group->selectedFiles();
        totals.count += static_cast<std::int64_t>(entries.size());
        for (const auto& entry : entries) {
            if (auto category = asCategory(entry))
                totals.size += category->selectedSize();
            else
                totals.size += entry->size();
        }
    }
    return totals;
}

PLUnreadablePlaces PLCleanerViewModel::unreadablePlaces(std::uint64_t type) const {
    std::lock_guard lock(mutex_);
    auto found = unreadable_.find(type);
    // Returns a copy; a type with no record yields an empty set.
    return found == unreadable_.end() ? PLUnreadablePlaces{} : found->second;
}

std::uint64_t PLCleanerViewModel::deleteSize() const {
    const auto value = platform::UserDefaults::standard()->object(kCleanerCacheSizeKey);
    if (const auto* number = value.get<std::int64_t>()) return static_cast<std::uint64_t>(*number);
    // Covers a value read back as floating point; zero or negative yields 0.
    if (const auto* number = value.get<double>()) return *number > 0 ? static_cast<std::uint64_t>(*number) : 0;
    return 0;
}

void PLCleanerViewModel::storeRemovedSize(std::uint64_t size) const {
    platform::UserDefaults::standard()->set(kCleanerCacheSizeKey, static_cast<std::int64_t>(size));
}

void PLCleanerViewModel::resetAllData() {
    // Every group, also those this layout does not show, so no scan adds to an old one.
    for (const auto& group : groups_.value_or(GroupList{})) {
        group->setCellSelected(false);
        group->removAllFiles();
    }
    std::lock_guard lock(mutex_);
    // The shown groups stay in place, emptied; only the unreadable places are forgotten.
    unreadable_.clear();
}
