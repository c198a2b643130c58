/*
 * Finds files above a size threshold below a chosen folder, either through a metadata index query
 * or by walking the tree, depending on which folder was chosen. start() blocks its caller on a
 * per-run semaphore until the run is released by its finish, stop(), reset() or the task's
 * destruction. Each start's state lives in a Run object, and run_ names the current one so that
 * results of a run that was stopped or replaced are dropped. Both ways of scanning end in
 * finishLocked, which stores the entries and unreadable-folder figures under propertiesMutex_,
 * while run_ and the status change under the task's lock.
 */
#include "KXPelorin/CoreServices/BigFile/PLLargeFileScanningTask.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "KXPelorin/CoreServices/BigFile/PLLargeFileEntryBuilder.h"
#include "KXPelorin/CoreServices/BigFile/PLLargeFileScanningResultEntry.h"
#include "KXPelorin/CoreServices/BigFile/PLLargeFileWalker.h"
#include "KXPelorinLib/File/SimpleCoreFile.h"
#include "PLLib/Logs/PLLog.h"
#include "Platform/Layout.h"
#include "Platform/MetadataQuery.h"
#include "Platform/RemoteMounts.h"
#include "Platform/ScanFolders.h"
#include "Platform/UniqueFd.h"

namespace {

namespace fs = std::filesystem;
using platform::Layout;

// An empty text gives an empty path, which start reports as ENOENT. Otherwise the home redirection
// is removed and the path standardized before "/" is mapped.
fs::path normalTarget(const std::string& text) {
    if (text.empty()) return {};
    fs::path path = SimpleCoreFile::standardizedPathFromString(SimpleCoreFile::removeHomeRedirectionFromString(text));
    // The picker's "/" is the disk root, which lies under the system root like every other place.
    return path == "/" ? Layout::systemRoot().lexically_normal() : path;
}

bool isInside(const fs::path& path, const fs::path& folder) { return platform::ScanFolders::isAtOrInside(path, folder); }

std::string dateText(const std::optional<platform::Date>& date) {
    // Whole seconds only, with any fraction truncated; an absent date prints "(null)".
    return date ? std::to_string(static_cast<long long>(date->secondsSince1970)) : "(null)";
}

void logEntry(std::size_t index, const PLLargeFileScanningResultEntry& entry) {
    // The line is built inside a callable handed to the log, not at the call.
    PLLog::debug([&] {
        return "[" + std::to_string(index) + "] name: " + entry.fileName() + ", path: " + entry.filePath() +
               ", size: " + std::to_string(entry.fileSize()) + ", created: " + dateText(entry.fileCreationDate()) +
               ", modified: " + dateText(entry.fileModificationDate()) + ", type: " + std::to_string(entry.fileType());
    });
}

}  // namespace

// The state of one start. It is shared by the task and the queued work, so it outlives the task
// when that work still holds it.
struct PLLargeFileScanningTask::Run {
    fs::path target;
    // The target, resolved when the run started (a walk adds the homes it walks besides).
    std::vector<platform::removal::ScanRoot> roots;
    std::vector<fs::path> homes;  // the users' homes, walked wherever they lie below the target
    // The run's work holds the queue, so the task may go (even from inside that work) without
    // waiting for it.
    std::shared_ptr<platform::dispatch::OperationQueue> queue;
    // Atomic because the walk reads it on the queue's thread while stop, reset or the destructor
    // set it under the task's lock.
    std::atomic<bool> cancelled{false};
    bool released = false;  // under the task's lock
    platform::dispatch::Semaphore semaphore;
    std::shared_ptr<platform::MetadataQuery> query;
    platform::ObserverToken finished;
    platform::ObserverToken progress;

    // Each run releases its start() once, whichever of its end, stop or reset comes first.
    void release() {
        // Returns at once on a second call, so the single wait in start is signalled exactly once.
        if (released) return;
        released = true;
        semaphore.signal();
    }
};

PLLargeFileScanningTask::PLLargeFileScanningTask()
    : SimpleTask("PLLargeFileScanningTask"), excluded_(defaultExcluded()), isRoot_(::geteuid() == 0) {
    setStatus(ready);
}

PLLargeFileScanningTask::~PLLargeFileScanningTask() {
    // Releases a start that is still waiting and cancels the run's work, which then finds the task
    // gone through its weak pointer.
    std::lock_guard guard(lock());
    abandonRunLocked();
}

std::uint64_t PLLargeFileScanningTask::querySizeThreshold() const {
    std::lock_guard guard(propertiesMutex_);
    return querySizeThreshold_;
}

void PLLargeFileScanningTask::setQuerySizeThreshold(std::uint64_t bytes) {
    std::lock_guard guard(propertiesMutex_);
    querySizeThreshold_ = bytes;
}

std::string PLLargeFileScanningTask::queryTargetDirectory() const {
    std::lock_guard guard(propertiesMutex_);
    return queryTargetDirectory_;
}

void PLLargeFileScanningTask::setQueryTargetDirectory(std::string path) {
    std::lock_guard guard(propertiesMutex_);
    queryTargetDirectory_ = std::move(path);
}

PLLargeFileScanningTask::EntryList PLLargeFileScanningTask::queryResults() const {
    std::lock_guard guard(propertiesMutex_);
    return queryResults_;
}

void PLLargeFileScanningTask::setQueryResults(EntryList results) {
    std::lock_guard guard(propertiesMutex_);
    queryResults_ = std::move(results);
}

std::vector<std::string> PLLargeFileScanningTask::excluded() const {
    std::lock_guard guard(propertiesMutex_);
    return excluded_;
}

void PLLargeFileScanningTask::setExcluded(std::vector<std::string> folders) {
    std::lock_guard guard(propertiesMutex_);
    excluded_ = std::move(folders);
}

void PLLargeFileScanningTask::setProgressCallback(std::function<void(const std::string&)> callback) {
    std::lock_guard guard(propertiesMutex_);
    progressCallback_ = std::move(callback);
}

std::shared_ptr<platform::dispatch::OperationQueue> PLLargeFileScanningTask::queryQueue() {
    std::lock_guard guard(lock());
    // Made on first use and then kept, so every run uses the same queue.
    if (!queryQueue_) queryQueue_ = std::make_shared<platform::dispatch::OperationQueue>(1);
    return queryQueue_;
}

std::optional<platform::Error> PLLargeFileScanningTask::failure() const {
    std::lock_guard guard(propertiesMutex_);
    return failure_;
}

std::size_t PLLargeFileScanningTask::unreadableFolderCount() const {
    std::lock_guard guard(propertiesMutex_);
    return unreadableCount_;
}

std::vector<std::string> PLLargeFileScanningTask::unreadableFolders() const {
    std::lock_guard guard(propertiesMutex_);
    return unreadable_;
}

fs::path PLLargeFileScanningTask::usersFolder() {
    // "/Users" under a macos layout and "/home" otherwise, each placed under the layout's root.
    return Layout::underRoot(Layout::kind() == platform::LayoutKind::macos ? "/Users" : "/home");
}

std::vector<std::string> PLLargeFileScanningTask::defaultExcluded() {
    std::vector<std::string> folders;
    // Each folder is normalised and added once; an empty folder is skipped.
    auto add = [&](const fs::path& folder) {
        const std::string text = folder.lexically_normal().string();
        if (!folder.empty() && std::find(folders.begin(), folders.end(), text) == folders.end()) folders.push_back(text);
    };
    for (const auto& folder : Layout::scanExcludedFolders()) add(folder);
    for (auto location : {platform::Location::userApplicationsURL, platform::Location::userLibraryURL})
        add(SimpleCoreFile::removeHomeRedirectionFromUrl(Layout::location(location)));
    return folders;
}

std::vector<fs::path> PLLargeFileScanningTask::neverEntered() {
    std::vector<fs::path> folders;
    // Each pseudo file system is listed as it is and, when the layout's root places it elsewhere,
    // also at that place.
    for (const char* folder : {"/proc", "/sys", "/dev", "/run"}) {
        folders.emplace_back(folder);
        const fs::path underRoot = Layout::underRoot(folder);
        if (underRoot != folders.back()) folders.push_back(underRoot);
    }
    return folders;
}

PLLargeFileScanningTask::Mode PLLargeFileScanningTask::modeForTarget(const fs::path& target) {
    const fs::path path = target.lexically_normal();
    // The disk root, the system root and any folder inside the users folder use the index; any
    // other target, e.g. a folder on a mounted disk, is walked.
    if (path == "/" || path == Layout::systemRoot().lexically_normal()) return Mode::index;
    return isInside(path, usersFolder()) ? Mode::index : Mode::walk;
}

bool PLLargeFileScanningTask::isInExcludedList(const std::string& text) const {
    // The comparison is lexical, so a link that leads into an excluded folder is not caught here.
    const fs::path path = fs::path(text).lexically_normal();
    for (const auto& folder : excluded())
        if (!folder.empty() && isInside(path, fs::path(folder).lexically_normal())) return true;
    return isInOtherUsersLibrary(path);
}

bool PLLargeFileScanningTask::isInOtherUsersLibrary(const fs::path& path) const {
    // Every user's Library and Applications, for a super-user whose own home may lie elsewhere.
    if (!isRoot_ || Layout::kind() != platform::LayoutKind::macos) return false;
    const fs::path users = usersFolder();
    if (!isInside(path, users)) return false;
    const fs::path below = path.lexically_relative(users);
    auto part = below.begin();
    // Needs at least a user folder and one more component below the users folder. For example,
    // ann/Library/x checks "Library" and returns true, while plain ann returns false.
    if (part == below.end() || ++part == below.end()) return false;
    const bool excludedFolder = *part == "Library" || *part == "Applications";
    if (excludedFolder) PLLog::info("isInExcludedList subdir:" + part->string() + " path:" + path.string());
    return excludedFolder;
}

std::vector<fs::path> PLLargeFileScanningTask::excludedPaths() const {
    std::vector<fs::path> paths;
    for (const auto& folder : excluded())
        if (!folder.empty()) paths.push_back(fs::path(folder).lexically_normal());
    return paths;
}

bool PLLargeFileScanningTask::isOutsideScan(const fs::path& path, const fs::path& target,
                                            const std::vector<fs::path>& homes) const {
    // The pseudo file systems are left out even when the chosen target lies inside them.
    for (const auto& folder : neverEntered())
        if (isInside(path, folder)) return true;
    // The chosen folder is walked wherever it lies; below it, the excluded folders are not,
    // but for the users' homes inside them.
    return platform::ScanFolders::leavesOut(path, target, excludedPaths(), homes) || isInOtherUsersLibrary(path);
}

bool PLLargeFileScanningTask::start() {
    PLLog::debug("start");
    auto setFailure = [this](platform::Error error) {
        std::lock_guard guard(propertiesMutex_);
        failure_ = std::move(error);
    };
    std::shared_ptr<Run> run;
    // The target is looked up before the task's lock is taken: on a share that stopped answering
    // the lookup waits, and stop() (Quit) must not wait with it.
    const std::string text = queryTargetDirectory();
    const fs::path target = normalTarget(text);
    // Opening the folder checks that it is readable before the task changes status; the descriptor
    // closes when start returns.
    platform::UniqueFd folder(target.empty() ? -1 : ::open(target.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.ok()) {
        // errno is read first, before any other call can change it.
        const int err = target.empty() ? ENOENT : errno;
        PLLog::debug("returning NO: inaccessible queryTargetDirectory: \"" + text + "\"");
        setFailure(platform::Error::fromErrno(err, "cannot read " + text));
        return false;
    }
    auto root = platform::removal::ScanRoot::of(target.string());
    auto homes = platform::ScanFolders::userHomes();
    {
        std::lock_guard guard(lock());
        // The base start fails unless the task is ready, e.g. while another run is still in
        // progress.
        if (!SimpleTask::start()) {
            PLLog::debug("returning NO: failed to change task status");
            setFailure(platform::Error{platform::kPosixErrorDomain, EBUSY, "the scan task is not ready"});
            return false;
        }
        {
            // Clears what the previous run reported, so failure() and the unreadable figures
            // describe only this run.
            std::lock_guard properties(propertiesMutex_);
            failure_.reset();
            unreadableCount_ = 0;
            unreadable_.clear();
        }
        PLLog::debug("size threshold: " + std::to_string(querySizeThreshold()) + " bytes");
        PLLog::debug("target directory: " + target.string());

        run = std::make_shared<Run>();
        run->target = target;
        run->homes = std::move(homes);
        run->roots.push_back(std::move(root));
        run->queue = queryQueue();
        // run_ is set before the work is queued, so the completion paths can match this run.
        run_ = run;
        if (modeForTarget(target) == Mode::index)
            startIndexSearch(run, target);
        else
            startWalk(run, target);
    }
    // The wait happens without the lock, because finishWalk, onQueryDidFinishGathering, stop and
    // reset all take it before they release the run.
    run->semaphore.wait();
    // Outside the lock: removing an observer waits for a call of it that may want the lock.
    run->finished.reset();
    run->progress.reset();
    PLLog::debug("start end");
    return true;
}

void PLLargeFileScanningTask::startIndexSearch(const std::shared_ptr<Run>& run, const fs::path& target) {
    PLLog::debug("start prepare start query");
    run->query = std::make_shared<platform::MetadataQuery>();
    const void* sender = run->query.get();
    // The observers and the queued start hold only a weak pointer, so they do not keep the task
    // alive.
    std::weak_ptr<PLLargeFileScanningTask> weak = weak_from_this();
    auto& center = platform::NotificationCenter::defaultCenter();
    run->finished = platform::ObserverToken(
        center, center.addObserver(
                    platform::MetadataQuery::didFinishGatheringNotification,
                    [weak](const platform::Notification& n) {
                        if (auto self = weak.lock()) self->onQueryDidFinishGathering(n);
                    },
                    sender));
    run->progress = platform::ObserverToken(
        center, center.addObserver(
                    platform::MetadataQuery::gatheringProgressNotification,
                    [weak](const platform::Notification& n) {
                        if (auto self = weak.lock()) self->onQueryGatheringProgress(n);
                    },
                    sender));

    platform::MetadataPredicate predicate;
    predicate.minimumSize = querySizeThreshold();
    run->query->setPredicate(std::move(predicate));
    run->query->setSortDescriptors({{platform::MetadataSortDescriptor::Key::fsSize, false}});
    run->query->setSearchScopes({platform::MetadataSearchScope::inFolder(target)});
    // The pseudo file systems and the user's excluded folders are given to the query. Results are
    // still filtered again when gathering finishes.
    std::vector<fs::path> excludedFolders = neverEntered();
    for (const auto& folder : excluded())
        if (!folder.empty()) excludedFolders.emplace_back(folder);
    run->query->setExcludedFolders(std::move(excludedFolders));
    run->query->setOperationQueue(run->queue);
    run->queue->addOperation([weak, run] {
        auto self = weak.lock();
        if (!self) return;
        std::lock_guard guard(self->lock());
        // A stop or reset between queueing and running leaves the query unstarted.
        if (self->run_ == run && !run->released) run->query->startQuery();
    });
}

void PLLargeFileScanningTask::startWalk(const std::shared_ptr<Run>& run, const fs::path& target) {
    PLLargeFileWalker::Options options;
    options.threshold = querySizeThreshold();
    options.excluded = excludedPaths();
    // The never-entered folders are matched by device and inode rather than by path; any folder
    // that cannot be stat'ed is not matched.
    for (const auto& folder : neverEntered()) {
        struct stat info {};
        if (::stat(folder.c_str(), &info) == 0) options.neverEntered.insert({info.st_dev, info.st_ino});
    }
    std::weak_ptr<PLLargeFileScanningTask> weak = weak_from_this();
    run->queue->addOperation([weak, run, target, options = std::move(options)] {
        // Read here, off the caller's thread: one mount table for every start of the run.
        const auto passed = platform::RemoteMounts::below(target);
        // The chosen folder, then the users' homes that its excluded folders would hide; a home
        // reached only through another machine's mount point is passed with it.
        std::vector<fs::path> starts{target};
        // A copy: the homes are added to this walk's builder without changing the run.
        auto roots = run->roots;
        for (const auto& home : platform::ScanFolders::homesBelowExcluded(target, options.excluded, run->homes)) {
            // A home that lies past another machine's mount point is not walked on its own.
            if (passed.passesOnTheWayTo(home)) continue;
            starts.push_back(home);
            roots.push_back(platform::removal::ScanRoot::of(home.string()));
        }
        PLLargeFileWalker::Outcome outcome;
        for (const auto& start : starts) {
            // Each start gets a fresh walker, and the parts are merged; the builder below drops a
            // file met twice by its inode.
            auto part = PLLargeFileWalker(options).walk(start, passed, run->cancelled);
            outcome.found.insert(outcome.found.end(), part.found.begin(), part.found.end());
            outcome.unreadableCount += part.unreadableCount;
            outcome.unreadableFolders.insert(outcome.unreadableFolders.end(), part.unreadableFolders.begin(),
                                             part.unreadableFolders.end());
        }
        // Sorting gives a fixed order to the entries and to the listed folders. The list is then
        // cut to kUnreadableListed, while the count keeps the full total.
        std::sort(outcome.found.begin(), outcome.found.end());
        std::sort(outcome.unreadableFolders.begin(), outcome.unreadableFolders.end());
        if (outcome.unreadableFolders.size() > PLLargeFileWalker::kUnreadableListed)
            outcome.unreadableFolders.resize(PLLargeFileWalker::kUnreadableListed);
        auto self = weak.lock();
        // A cancelled run or a destroyed task stores nothing; the stop, reset or destructor that
        // cancelled it has already released start.
        if (!self || run->cancelled) return;
        PLLargeFileEntryBuilder builder(options.threshold, Layout::systemRoot(), std::move(roots));
        EntryList entries;
        for (const auto& path : outcome.found)
            if (auto entry = builder.entryFor(path)) entries.push_back(std::move(entry));
        self->finishWalk(run, std::move(entries), outcome.unreadableCount, outcome.unreadableFolders);
    });
}

void PLLargeFileScanningTask::finishWalk(const std::shared_ptr<Run>& run, EntryList entries,
                                         std::size_t unreadableCount, std::vector<std::string> unreadable) {
    std::lock_guard guard(lock());
    // Results of a run that was replaced or already released are dropped.
    if (run_ != run || run->released) return;
    finishLocked(run, std::move(entries), unreadableCount, std::move(unreadable));
}

void PLLargeFileScanningTask::onQueryDidFinishGathering(const platform::Notification& notification) {
    std::lock_guard guard(lock());
    const auto run = run_;
    // Ignores a notice when no run is current, when the run was released, or when the notice comes
    // from a query other than this run's.
    if (!run || run->released || notification.object != run->query.get()) return;
    // Only a query that has gathered: a late notice of an earlier query at the same address finds
    // this one not yet started.
    if (!run->query->isStarted() || run->query->isGathering()) return;
    // The query is stopped before its results are read.
    run->query->stopQuery();
    PLLargeFileEntryBuilder builder(querySizeThreshold(), Layout::systemRoot(), run->roots);
    EntryList entries;
    for (const auto& item : run->query->results()) {
        const fs::path path = item.path.lexically_normal();
        // The index may return paths outside the target or in excluded folders, so each path is
        // checked again here as the walk would.
        if (!isInside(path, run->target) || isOutsideScan(path, run->target, run->homes)) continue;
        if (auto entry = builder.entryFor(path)) entries.push_back(std::move(entry));
    }
    const auto unreadable = run->query->unreadableFolders();
    std::vector<std::string> listed;
    // At most kUnreadableListed paths are listed, while the count passed is the full number.
    for (std::size_t i = 0; i < unreadable.size() && i < PLLargeFileWalker::kUnreadableListed; ++i)
        listed.push_back(unreadable[i].path.string());
    finishLocked(run, std::move(entries), unreadable.size(), std::move(listed));
}

void PLLargeFileScanningTask::onQueryGatheringProgress(const platform::Notification& notification) {
    std::function<void(const std::string&)> callback;
    {
        std::lock_guard guard(propertiesMutex_);
        // The callback is copied under the mutex and called after it is released, so the callback
        // may use the task's property accessors.
        callback = progressCallback_;
    }
    const auto* query = static_cast<const platform::MetadataQuery*>(notification.object);
    if (!callback || !query) return;
    const auto results = query->results();
    // Reports the path of the latest result gathered so far.
    if (!results.empty()) callback(results.back().path.string());
}

void PLLargeFileScanningTask::finishLocked(const std::shared_ptr<Run>& run, EntryList entries,
                                           std::size_t unreadableCount, std::vector<std::string> unreadable) {
    // The entries are logged with indices starting at 1.
    for (std::size_t i = 0; i < entries.size(); ++i) logEntry(i + 1, *entries[i]);
    {
        std::lock_guard properties(propertiesMutex_);
        // The results are stored before the run is released, so start's caller sees them when
        // start returns.
        queryResults_ = std::move(entries);
        unreadableCount_ = unreadableCount;
        unreadable_ = std::move(unreadable);
    }
    setStatus(stopped);
    setResult(1);
    run->release();
}

void PLLargeFileScanningTask::abandonRunLocked() {
    if (!run_) return;
    // The flag stops a walk in progress, stopping the query ends a gathering, and clearing run_
    // makes any late finish of this run a no-op.
    run_->cancelled = true;
    if (run_->query) run_->query->stopQuery();
    run_->release();
    run_.reset();
}

bool PLLargeFileScanningTask::stop() {
    std::lock_guard guard(lock());
    PLLog::debug("stop");
    if (!SimpleTask::stop()) {
        PLLog::debug("returning NO: failed to change task status");
        return false;
    }
    abandonRunLocked();
    // A stopped scan keeps no results.
    setQueryResults({});
    return true;
}

void PLLargeFileScanningTask::reset() {
    std::lock_guard guard(lock());
    SimpleTask::reset();
    abandonRunLocked();
    {
        std::lock_guard properties(propertiesMutex_);
        // The target and every result are cleared, so the next start needs a new target; without
        // one it fails with ENOENT.
        queryTargetDirectory_.clear();
        queryResults_.clear();
        failure_.reset();
        unreadableCount_ = 0;
        unreadable_.clear();
    }
    setStatus(ready);
}
