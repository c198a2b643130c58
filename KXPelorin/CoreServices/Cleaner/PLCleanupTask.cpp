#include "KXPelorin/CoreServices/Cleaner/PLCleanupTask.h"

#include <iostream>
#include <thread>
#include <utility>

#include "KXPelorin/CoreServices/Cleaner/PLJunkGroupType.h"
#include "KXPelorin/CoreServices/Permission/PLAuthTask.h"
#include "KXPelorin/CoreServices/Permission/PLFilePermission.h"
#include "PLLib/Logs/PLLog.h"
#include "PLLib/Utility/PLFilePaths.h"
#include "PLLib/Utility/PLMacroDefines.h"

namespace {

namespace dispatch = platform::dispatch;

// A worker that found the task alive may end up holding its last reference. The task must not
// be destroyed there: its scanners and its queue wait for their own workers when they go.
void releaseOnMainQueue(std::shared_ptr<PLCleanupTask>&& task) {
    if (!task) return;
    dispatch::mainQueue()->async([task = std::move(task)]() mutable { task.reset(); });
}

}  // namespace

PLCleanupTask::PLCleanupTask() = default;

PLCleanupTask::~PLCleanupTask() = default;

std::string PLCleanupTask::path() const {
    std::lock_guard lock(mutex_);
    return path_;
}

void PLCleanupTask::setPath(std::string path) {
    std::lock_guard lock(mutex_);
    path_ = std::move(path);
}

std::shared_ptr<AuthTaskStatus> PLCleanupTask::authDelegate() const {
    std::lock_guard lock(mutex_);
    return authDelegate_;
}

void PLCleanupTask::setAuthDelegate(std::shared_ptr<AuthTaskStatus> delegate) {
    std::lock_guard lock(mutex_);
    authDelegate_ = std::move(delegate);
}

PLCleanupTask::Results PLCleanupTask::results() const {
    std::lock_guard lock(mutex_);
    return results_;
}

void PLCleanupTask::setResults(Results results) {
    std::lock_guard lock(mutex_);
    results_ = std::move(results);
}

PLCleanupTask::UnreadablePlaces PLCleanupTask::unreadablePlaces() const {
    std::lock_guard lock(mutex_);
    return unreadable_;
}

PLUnreadablePlaces PLCleanupTask::unreadablePlaces(PLJunkGroupType group) const {
    std::lock_guard lock(mutex_);
    auto found = unreadable_.find(rawValue(group));
    return found == unreadable_.end() ? PLUnreadablePlaces{} : found->second;
}

PLSearchScopes PLCleanupTask::scopes() const {
    std::lock_guard lock(mutex_);
    return scopes_;
}

PLFilePathType PLCleanupTask::scannType() const {
    std::lock_guard lock(mutex_);
    return scannType_;
}

void PLCleanupTask::setScannType(PLFilePathType type) {
    // A folder chosen in Finder is never a scope of its own: disk images are then looked for in
    // the home folder.
    PLSearchScopes scopes;
    if (type == PLFilePathType::root) {
        scopes.push_back(platform::MetadataSearchScope::localComputer());
    } else {
        scopes.push_back(platform::MetadataSearchScope::inFolder(PLFilePaths::shared().userHome()));
    }
    std::lock_guard lock(mutex_);
    scannType_ = type;
    scopes_ = std::move(scopes);
}

dispatch::OperationQueue& PLCleanupTask::queue() {
    std::call_once(queueOnce_, [this] {
        const unsigned processors = std::thread::hardware_concurrency();
        queue_ = std::make_unique<dispatch::OperationQueue>(processors == 0 ? 1 : static_cast<int>(processors));
    });
    return *queue_;
}

void PLCleanupTask::startTask() {
    setState(PLTaskStatus::ready);
    std::weak_ptr<PLCleanupTask> weakSelf = weak_from_this();
    {
        std::lock_guard lock(mutex_);
        if (!exitRegistration_) {
            exitRegistration_ = PLRunningScans::add([weakSelf] {
                if (auto self = weakSelf.lock()) self->cancleTask();
            });
        }
    }
    PLAuthTask::authorizationForTask(*this, [weakSelf] {
        auto self = weakSelf.lock();
        // No scan starts once the program quits.
        if (!self || PLRunningScans::exiting()) return;
        auto run = std::make_shared<Run>();
        {
            std::lock_guard lock(self->mutex_);
            self->run_ = run;
            // What a cancelled scan stored is not this scan's.
            self->pending_.clear();
            self->pendingUnreadable_.clear();
        }
        self->setState(PLTaskStatus::running);
        PLLog::debug("start task");

        self->addScanner(run, rawValue(PLJunkGroupType::dmg), "dmgCache end task",
                         [](PLCleanupTask& task, PLJunkScanCompletion complete) {
                             task.dmgCache_.startWithComplete(task.path(), task.scopes(), std::move(complete));
                         });
        self->addScanner(run, rawValue(PLJunkGroupType::xcode), "xcodeCache end task",
                         [](PLCleanupTask& task, PLJunkScanCompletion complete) {
                             task.xcodeCache_.startWithComplete(task.path(), complete);
                         });
        self->addScanner(run, rawValue(PLJunkGroupType::browser), "browserCache end task",
                         [](PLCleanupTask& task, PLJunkScanCompletion complete) {
                             task.browserCache_.startWith(task.path(), complete);
                         });
        self->addScanner(run, rawValue(PLJunkGroupType::trash), "trashCache end task",
                         [](PLCleanupTask& task, PLJunkScanCompletion complete) {
                             task.trashCache_.startWith(task.path(), complete);
                         });
        self->addScanner(run, rawValue(PLJunkGroupType::logs), "logsCache end task",
                         [](PLCleanupTask& task, PLJunkScanCompletion complete) {
                             task.logsCache_.startWith(task.path(), complete);
                         });
        self->addScanner(run, rawValue(PLJunkGroupType::cache), "applicationCache end task",
                         [](PLCleanupTask& task, PLJunkScanCompletion complete) {
                             PLLog::debug("applicationCache start task");
                             task.applicationCache_.startWith(task.path(), std::move(complete));
                         });

        // Registered after all six entries, so it cannot run before the last scanner completed.
        run->group.notify(dispatch::mainQueue(), [weakSelf, run] {
            auto task = weakSelf.lock();
            if (!task || run->cancelled) return;
            {
                // A newer start took over: that scan publishes and finishes.
                std::lock_guard lock(task->mutex_);
                if (task->run_ != run) return;
            }
            std::cout << "All tasks are done, back to main thread" << std::endl;
            PLLog::debug("end task");
            task->publishResults();
            task->handleAllTasksCompleted();
        });
    });
}

namespace {

// Leaves a scan's group once: when the scanner completes, or when its operation goes unrun
// (cancelled before it began, or dropped at exit), so the group always empties.
class GroupTicket {
public:
    explicit GroupTicket(dispatch::Group group) : group_(std::move(group)) { group_.enter(); }
    ~GroupTicket() { leave(); }
    GroupTicket(const GroupTicket&) = delete;
    GroupTicket& operator=(const GroupTicket&) = delete;
    void leave() {
        if (!left_.exchange(true)) group_.leave();
    }

private:
    dispatch::Group group_;
    std::atomic<bool> left_{false};
};

}  // namespace

void PLCleanupTask::addScanner(const std::shared_ptr<Run>& run, std::uint64_t key, const char* endMessage,
                               std::function<void(PLCleanupTask& task, PLJunkScanCompletion complete)> start) {
    auto ticket = std::make_shared<GroupTicket>(run->group);
    std::weak_ptr<PLCleanupTask> weakSelf = weak_from_this();
    queue().addOperation([weakSelf, run, ticket, key, endMessage, start = std::move(start)]() mutable {
        auto self = weakSelf.lock();
        if (!self) return;
        start(*self, [weakSelf, run, ticket, key, endMessage](PLJunkItemList items, PLUnreadablePlaces unreadable) {
            if (auto task = weakSelf.lock()) {
                task->scannerCompleted(run, key, endMessage, std::move(items), std::move(unreadable));
                releaseOnMainQueue(std::move(task));
            }
            // Left after the store, so the main-queue block sees every list.
            ticket->leave();
        });
        releaseOnMainQueue(std::move(self));
    });
}

void PLCleanupTask::scannerCompleted(const std::shared_ptr<Run>& run, std::uint64_t key, const char* endMessage,
                                     PLJunkItemList items, PLUnreadablePlaces unreadable) {
    PLLog::debug(endMessage);
    for (const auto& place : unreadable) PLLog::info("cannot read " + place.path.string() + ": " + place.error.description());
    std::lock_guard lock(mutex_);
    // A cancelled scan's scanners may end after a newer start: their lists are not its.
    if (run != run_ || run->cancelled) return;
    pending_[key] = std::move(items);
    pendingUnreadable_[key] = std::move(unreadable);
}

void PLCleanupTask::publishResults() {
    std::lock_guard lock(mutex_);
    for (auto& [key, items] : pending_) results_[key] = std::move(items);
    for (auto& [key, places] : pendingUnreadable_) unreadable_[key] = std::move(places);
    pending_.clear();
    pendingUnreadable_.clear();
}

void PLCleanupTask::handleAllTasksCompleted() { setState(PLTaskStatus::finished); }

void PLCleanupTask::cancleTask() {
    {
        std::lock_guard lock(mutex_);
        if (run_) run_->cancelled = true;
    }
    queue().cancelAllOperations();
    // A walk of the whole computer can take minutes: it must not go on for a scan nobody awaits.
    dmgCache_.stop();
}

std::vector<std::shared_ptr<PLAuthScopeObjct>> PLCleanupTask::authDirPaths() {
    const std::filesystem::path folder = path();
    // The location is a path, taken as it is; only an absolute one names a folder.
    if (folder.empty() || !folder.is_absolute()) return {};
    return {std::make_shared<PLAuthScopeObjct>(folder, PLAuthWeight::optional)};
}

bool PLCleanupTask::shouldAuthDirByUser(const std::filesystem::path& url) {
    if (!PLMacroDefines::isAppStoreVersion()) return false;
    return !PLFilePermission::hasAcquiredUserPermissionForPath(url.string());
}

void PLCleanupTask::authDirCancelByUser(const std::shared_ptr<PLAuthScopeObjct>& scope) {
    std::cout << "authDirCancelByUser：" << scope->path.string() << std::endl;
    if (auto delegate = authDelegate()) delegate->taskAuthed(scope->authed);
}

void PLCleanupTask::authDirSucess(const std::shared_ptr<PLAuthScopeObjct>& scope) {
    std::cout << "authDirSucess：" << scope->path.string() << std::endl;
    if (auto delegate = authDelegate()) delegate->taskAuthed(scope->authed);
}
