/*
 * Runs the large-file scan and the cleanup of its results, through one manager that is shared
 * program-wide or made with create(). A scan is queued to a utility queue, asks for access to the
 * target, runs the scanning task to its end, then replays the results as paced progress before the
 * completion callback; the atomic scanning_ flag admits one scan at a time until endScan clears
 * it. Cleanup deletes the checked entries one by one, each only while it is still the regular file
 * the scan recorded. A forced pass hands the entries that failed to a remover, then rechecks every
 * one. Callbacks and the task sit under mutex_; the stop flags are read between items.
 */
#include "KXPelorin/CoreServices/BigFile/bigFileOperationManager.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "KXPelorin/CoreServices/AppleScript/PLAppleScript.h"
#include "KXPelorin/CoreServices/BigFile/PLLargeFileScanningResultEntry.h"
#include "KXPelorin/CoreServices/BigFile/PLLargeFileScanningTask.h"
#include "KXPelorin/CoreServices/Permission/PLFilePermission.h"
#include "KXPelorin/CoreServices/Tasks/PLRunningScans.h"
#include "KXPelorinLib/File/SimpleCoreFile.h"
#include "KXPelorin/Utils/Tools/PLRemovalReason.h"
#include "PLLib/Extension/StringExtension.h"
#include "PLLib/Logs/PLLog.h"
#include "Platform/Clock.h"
#include "Platform/Dispatch.h"
#include "Platform/Elevator.h"
#include "Platform/ExitHolds.h"
#include "Platform/SafeRemoval.h"
#include "Platform/UniqueFd.h"

namespace {

namespace fs = std::filesystem;
using Entry = bigFileOperationManager::Entry;

// The replay of a scan's results is spread over about 80 ms: with 250 entries the step is 2, and
// each of the 125 reports sleeps 2 × 80,000 / 250 = 640 µs.
constexpr double kScanReplayMicroseconds = 80'000;
// A cleanup's progress is paced over about half a second the same way; with 3 entries each report
// sleeps 166,666 µs.
constexpr double kCleanPauseMicroseconds = 500'000;

std::mutex sharedMutex;
std::shared_ptr<bigFileOperationManager> sharedInstance;

// About one hundred steps a run: every step-th index and the last.
std::uint64_t stepFor(std::uint64_t total) { return total < 100 ? 1 : total / 100; }

// What is at an entry's path now, compared with the file the scan saw.
struct Inspection {
    // same: a regular file with the scan's identity and size; gone: nothing at the path; changed:
    // something else there, a link included; failed: it could not be looked at.
    enum class State { same, gone, changed, failed } state = State::failed;
    // The file's link count, so a caller can tell whether removing this name frees its space.
    nlink_t links = 0;
    platform::Error error;
};

Inspection inspect(int folder, const char* name, const PLLargeFileScanningResultEntry& entry) {
    Inspection found;
    struct stat info {};
    // AT_SYMLINK_NOFOLLOW looks at the last component itself, so a link now standing at the name
    // is seen as a link and counts as changed.
    if (::fstatat(folder, name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
        found.state = errno == ENOENT ? Inspection::State::gone : Inspection::State::failed;
        found.error = platform::Error::fromErrno(errno, "cannot read " + entry.filePath());
        return found;
    }
    const auto& record = entry.scanRecord();
    // An entry with no scan record is never the same, so it is neither removed nor handed on.
    const bool same = record && S_ISREG(info.st_mode) && record->identity.matches(info) &&
                      static_cast<std::uint64_t>(info.st_size) == entry.fileSize();
    found.state = same ? Inspection::State::same : Inspection::State::changed;
    found.links = info.st_nlink;
    return found;
}

Inspection inspect(const PLLargeFileScanningResultEntry& entry) { return inspect(AT_FDCWD, entry.filePath().c_str(), entry); }

struct Removal {
    Inspection::State state = Inspection::State::failed;  // same: removed
    // True when, just before removal, this was the file's only name.
    bool wasLastName = false;
    platform::Error error;
};

// The folder the path is opened from: the one its scan started at (resolved then), else the
// scanned folder when the file lies below it, else the closest of the user's own folders. No link
// below it is followed.
platform::removal::ScanRoot removalRoot(const PLLargeFileScanningResultEntry& entry, const std::string& scanned,
                                        const fs::path& path) {
    // The record's root is used only when it can resolve this path.
    if (const auto& record = entry.scanRecord(); record && record->root.resolve(path.string())) return record->root;
    std::vector<std::string> roots;
    // E.g. "/Users/a/Movies/" becomes "/Users/a/Movies"; "/" stays as it is, and a relative
    // scanned path is not used.
    std::string folder = fs::path(scanned).lexically_normal().string();
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    if (!folder.empty() && folder.front() == '/') roots.push_back(folder);
    if (const std::string* found = platform::removal::enclosingRoot(roots, path.string())) return {*found, *found};
    return platform::FileManager::removalRootFor(path, {});
}

// Deletes the entry's file for good, and only while it is still the regular file the scan saw.
Removal removeScannedFile(const PLLargeFileScanningResultEntry& entry, const std::string& scanned) {
    using platform::removal::Status;
    Removal removal;
    const fs::path path = fs::path(entry.filePath()).lexically_normal();
    const auto& record = entry.scanRecord();
    // A relative path or an entry without a scan record fails with EINVAL before anything is
    // opened.
    if (!path.is_absolute() || !record) {
        removal.error = platform::Error::fromErrno(EINVAL, "cannot remove " + entry.filePath());
        return removal;
    }
    platform::removal::Outcome opened;
    std::string name;
    // openParent walks from the root to the file's folder and hands back the last component in
    // name; the inspection and the removal both act on that open folder, so the path is not
    // resolved again.
    platform::UniqueFd folder(platform::removal::openParent(removalRoot(entry, scanned, path), path.string(), name, opened));
    if (!folder.ok()) {
        // A folder on the way that is no longer a plain folder means the path is not what was scanned.
        const bool swapped = opened.status == Status::linkInPath || opened.status == Status::notFolderInPath;
        // E.g. a parent folder deleted since the scan gives gone, which the caller counts as
        // cleaned.
        removal.state = opened.status == Status::gone ? Inspection::State::gone
                        : swapped                     ? Inspection::State::changed
                                                      : Inspection::State::failed;
        removal.error = platform::removalError(opened, entry.filePath());
        return removal;
    }
    const Inspection found = inspect(folder.get(), name.c_str(), entry);
    removal.state = found.state;
    removal.error = found.error;
    // Only a file that is still the scanned one is removed; gone and changed go back as they are.
    if (found.state != Inspection::State::same) return removal;
    // The recorded identity goes along, and a changed status from the removal is reported as
    // changed.
    const auto outcome = platform::removal::removeEntry(folder.get(), name, &record->identity);
    if (!outcome.ok()) {
        removal.state = outcome.status == Status::changed ? Inspection::State::changed : Inspection::State::failed;
        removal.error = platform::removalError(outcome, entry.filePath());
        return removal;
    }
    removal.state = outcome.status == Status::gone ? Inspection::State::gone : Inspection::State::same;
    // Taken from the link count before removal: with another hard link left, the blocks stay in
    // use.
    removal.wasLastName = found.links <= 1;
    return removal;
}

// Why a removal left the file, in words: the helpers' own reason, or the reason an errno names.
std::string reasonInWords(const platform::Error& error) {
    const std::string& table = StringExtension::largeFiles();
    // A changed file is known by its removal status or by this exact message text.
    if (platform::isRemovalError(error, platform::removal::Status::changed) ||
        error.message == "failed: changed since the scan")
        return StringExtension::localized("This file has changed since the scan and was not deleted.", table);
    // Refused rights here are the administrator's removal that was not allowed.
    const std::string reason = error.isPermissionDenied()
                                   ? StringExtension::localized("administrator rights were not granted", table)
                                   : PLRemovalReason::text(error);
    return StringExtension::format("%@ %@", {StringExtension::localized("This cleanup failed，", table), reason});
}

std::string failureText(const Removal& removal) {
    const std::string& table = StringExtension::largeFiles();
    // Checked first, so a changed file gets this message even when an error is also set.
    if (removal.state == Inspection::State::changed)
        return StringExtension::localized("This file has changed since the scan and was not deleted.", table);
    // Here a permission error reads as denied access; reasonInWords, used after a forced removal,
    // words it as administrator rights not granted.
    if (removal.error.isPermissionDenied())
        return StringExtension::localized("This cleanup failed and access to the files being cleaned was denied.",
                                          table);
    return reasonInWords(removal.error);
}

// Keeps the empty path, the root and "./" from reaching the handler.
bool isRemovablePath(const std::string& path) { return !path.empty() && path != "/" && path != "./"; }

}  // namespace

std::shared_ptr<bigFileOperationManager> bigFileOperationManager::sharedManager() {
    std::lock_guard lock(sharedMutex);
    // Made on first use; setSharedManager and releaseManager replace or drop it, while callers
    // keep the pointer they already hold.
    if (!sharedInstance) sharedInstance = create();
    return sharedInstance;
}

void bigFileOperationManager::setSharedManager(std::shared_ptr<bigFileOperationManager> manager) {
    std::lock_guard lock(sharedMutex);
    sharedInstance = std::move(manager);
}

void bigFileOperationManager::releaseManager() {
    std::lock_guard lock(sharedMutex);
    sharedInstance.reset();
}

bool bigFileOperationManager::sharedInstanceExists() {
    std::lock_guard lock(sharedMutex);
    return sharedInstance != nullptr;
}

std::shared_ptr<bigFileOperationManager> bigFileOperationManager::create(FileRemover remover) {
    // An empty remover becomes an empty ScannedFileRemover, which the constructor replaces with
    // the script removal.
    if (!remover) return create(ScannedFileRemover());
    // A remover that takes bare paths answers no path on its own.
    return create(ScannedFileRemover([remover = std::move(remover)](const std::vector<std::string>& paths,
                                                                     const std::vector<platform::removal::Record>&,
                                                                     std::function<void(ItemOutcomes)> done) {
        // done gets no outcomes, so each handed file still there afterwards gets the "gave no
        // answer" reason.
        return remover(paths, [done = std::move(done)] { done({}); });
    }));
}

std::shared_ptr<bigFileOperationManager> bigFileOperationManager::create(ScannedFileRemover remover) {
    return std::shared_ptr<bigFileOperationManager>(new bigFileOperationManager(std::move(remover)));
}

bool bigFileOperationManager::removeFilesThroughScript(const std::vector<std::string>& paths,
                                                       std::function<void()> done) {
    return PLAppleScript::removeFilesWithResults(paths, [done = std::move(done)](auto&&...) { done(); });
}

bool bigFileOperationManager::removeScannedFilesThroughScript(const std::vector<std::string>& paths,
                                                              const std::vector<platform::removal::Record>& records,
                                                              std::function<void(ItemOutcomes)> done) {
    return PLAppleScript::removeRecordedFilesWithResults(
        paths, {records.begin(), records.end()},
        [done = std::move(done)](platform::UserScriptTask::ItemResults results, std::optional<platform::Error>) {
            // Only the per-item results are passed on; the overall error is dropped.
            done(std::move(results));
        });
}

bigFileOperationManager::bigFileOperationManager(ScannedFileRemover remover)
    : remover_(remover ? std::move(remover) : ScannedFileRemover(removeScannedFilesThroughScript)) {}

void bigFileOperationManager::setScanComplete(std::function<void()> callback) {
    std::lock_guard lock(mutex_);
    scanComplete_ = std::move(callback);
}

void bigFileOperationManager::setScanProgress(ProgressCallback callback) {
    std::lock_guard lock(mutex_);
    scanProgress_ = std::move(callback);
}

void bigFileOperationManager::setScanCancel(std::function<void()> callback) {
    std::lock_guard lock(mutex_);
    scanCancel_ = std::move(callback);
}

void bigFileOperationManager::setScanFailed(std::function<void(const platform::Error&)> callback) {
    std::lock_guard lock(mutex_);
    scanFailed_ = std::move(callback);
}

void bigFileOperationManager::setCleanComplete(std::function<void()> callback) {
    std::lock_guard lock(mutex_);
    cleanComplete_ = std::move(callback);
}

void bigFileOperationManager::setCleanProgress(ProgressCallback callback) {
    std::lock_guard lock(mutex_);
    cleanProgress_ = std::move(callback);
}

bigFileOperationManager::ProgressCallback bigFileOperationManager::scanProgressCallback() const {
    std::lock_guard lock(mutex_);
    return scanProgress_;
}

bigFileOperationManager::ProgressCallback bigFileOperationManager::cleanProgressCallback() const {
    std::lock_guard lock(mutex_);
    return cleanProgress_;
}

std::function<void()> bigFileOperationManager::scanCompleteCallback() const {
    std::lock_guard lock(mutex_);
    return scanComplete_;
}

std::function<void()> bigFileOperationManager::cleanCompleteCallback() const {
    std::lock_guard lock(mutex_);
    return cleanComplete_;
}

std::shared_ptr<PLLargeFileScanningTask> bigFileOperationManager::task() const {
    std::lock_guard lock(mutex_);
    return scaner_;
}

std::string bigFileOperationManager::scanPath() const {
    std::lock_guard lock(mutex_);
    return scanPath_;
}

void bigFileOperationManager::setScanPath(std::string path) {
    std::lock_guard lock(mutex_);
    scanPath_ = std::move(path);
}

bool bigFileOperationManager::scanBigFile() { return scanBigFileByPath(scanPath()); }

bool bigFileOperationManager::scanBigFileByPath(const std::string& path) {
    bool idle = false;
    // The flag stays set until endScan, so a second request is refused and logged while a scan
    // runs.
    if (!scanning_.compare_exchange_strong(idle, true)) {
        PLLog::info("a large-file scan is running; the request for " + path + " is refused");
        return false;
    }
    std::shared_ptr<PLLargeFileScanningTask> scan;
    {
        std::lock_guard lock(mutex_);
        if (!scaner_) scaner_ = std::make_shared<PLLargeFileScanningTask>();
        scan = scaner_;
    }
    // The task is reset before the new target is set, which also releases a start() still blocked
    // in an earlier run.
    scan->reset();
    scan->setQueryTargetDirectory(
        SimpleCoreFile::removeHomeRedirectionFromString(SimpleCoreFile::standardizedPathFromString(path).string()));
    std::weak_ptr<bigFileOperationManager> weak = weak_from_this();
    // Returns once the scan is queued; the outcome comes through the callbacks. If the manager is
    // gone by then, nothing runs.
    platform::dispatch::globalQueue(platform::dispatch::QoS::utility)->async([weak] {
        if (auto self = weak.lock()) self->scanOnQueue();
    });
    return true;
}

void bigFileOperationManager::scanOnQueue() {
    const std::string target = task()->queryTargetDirectory();
    {
        std::lock_guard lock(mutex_);
        // Kept as the fallback removal root for this scan's entries.
        dstScanPath_ = target;
    }
    bool granted = false;
    // The whole scan runs inside the grant callback; if it was not called by the time accessPath
    // returns, the scan ends as cancelled.
    PLFilePermission::accessPath(
        target, true,
        [&](const PLFilePermission::Url&) {
            granted = true;
            scanBigFileAsync();
        },
        nullptr);
    if (granted) return;
    std::function<void()> cancel;
    {
        std::lock_guard lock(mutex_);
        cancel = scanCancel_;
    }
    endScan(cancel);
}

void bigFileOperationManager::endScan(const std::function<void()>& last) {
    // Cleared before the last callback, so that callback may start another scan.
    scanning_ = false;
    if (last) last();
}

void bigFileOperationManager::reportProgress(const ProgressCallback& callback, const std::string& path,
                                             std::uint64_t index, std::uint64_t total, std::uint64_t step,
                                             double runMicroseconds) {
    // Reports every step-th index and the last; the others return at once without pausing. total
    // is never 0 here, since callers loop from 1 to total.
    if (step != 1 && index % step != 0 && index != total) return;
    if (callback) callback(path, index, total);
    // The pause scales with step / total, so a run sleeps about runMicroseconds in all whatever
    // its size: 350 entries with step 3 give 117 reports of 685 µs each.
    const auto pause = static_cast<std::int64_t>(static_cast<double>(step) * runMicroseconds / static_cast<double>(total));
    platform::Clock::current().sleepFor(std::chrono::microseconds(pause));
}

void bigFileOperationManager::scanBigFileAsync() {
    // Cleared at each start so an earlier stop does not cut this run short.
    isScanStop_ = false;
    // Quitting stops the scan, which would otherwise hold this thread until it ends.
    std::weak_ptr<bigFileOperationManager> weakSelf = weak_from_this();
    const auto exitRegistration = PLRunningScans::add([weakSelf] {
        if (auto self = weakSelf.lock()) self->stopScaningWork();
    });
    // A quit that began before the registration would not call it, so the scan is stopped here at
    // once.
    if (PLRunningScans::exiting()) stopScaningWork();
    const auto scan = task();
    // Blocks until the task's run has ended or stop() or reset() has released it.
    const bool ran = scan->start();
    PLLog::info("bigfile start end");
    if (!ran) {
        std::function<void(const platform::Error&)> failed;
        {
            std::lock_guard lock(mutex_);
            failed = scanFailed_;
        }
        const platform::Error error =
            scan->failure().value_or(platform::Error{platform::kPosixErrorDomain, EBUSY, "the scan could not start"});
        PLLog::error("large-file scan failed: " + error.description());
        endScan([&] {
            // A stopped scan ends without the failure callback.
            if (failed && !isScanStop_) failed(error);
        });
        return;
    }
    const EntryList entries = scan->queryResults();
    const std::uint64_t total = entries.size();
    const std::uint64_t step = stepFor(total);
    // Results are replayed as progress only when a progress callback is set; a stop ends the
    // replay early.
    if (const auto progress = scanProgressCallback()) {
        for (std::uint64_t k = 1; k <= total; ++k) {
            if (isScanStop_) break;
            reportProgress(progress, entries[k - 1]->filePath(), k, total, step, kScanReplayMicroseconds);
        }
    }
    notifyScanComplete();
}

void bigFileOperationManager::notifyScanComplete() {
    const auto complete = scanCompleteCallback();
    endScan([&] {
        // A stopped scan still clears the flag but does not report completion.
        if (!isScanStop_ && complete) complete();
    });
}

bigFileOperationManager::EntryList bigFileOperationManager::dataArray() const {
    const auto scan = task();
    return scan ? scan->queryResults() : EntryList{};
}

bool bigFileOperationManager::isScanNoResult() const { return dataArray().empty(); }

std::optional<platform::Error> bigFileOperationManager::scanError() const {
    const auto scan = task();
    return scan ? scan->failure() : std::nullopt;
}

std::size_t bigFileOperationManager::unreadableFolderCount() const {
    const auto scan = task();
    return scan ? scan->unreadableFolderCount() : 0;
}

std::vector<std::string> bigFileOperationManager::unreadableFolders() const {
    const auto scan = task();
    return scan ? scan->unreadableFolders() : std::vector<std::string>{};
}

bool bigFileOperationManager::isPathAccessible(const std::string& path) {
    return PLFilePermission::accessPath(path, true, nullptr, nullptr);
}

bool bigFileOperationManager::removeBigFile() {
    EntryList checked;
    // The checked entries are picked now, on the caller's thread, before the removal is queued.
    for (const auto& entry : dataArray())
        if (entry->isChecked()) checked.push_back(entry);
    std::weak_ptr<bigFileOperationManager> weak = weak_from_this();
    platform::dispatch::globalQueue(platform::dispatch::QoS::utility)->async([weak, checked] {
        // A removal under way ends before the program does.
        const platform::dispatch::ExitHold removing;
        platform::dispatch::nameExitHold(removing, "the removal of " + std::to_string(checked.size()) + " large files");
        // If the manager is released before the queue runs, the hold is still taken but nothing is
        // removed.
        if (auto self = weak.lock()) self->removeBigFileByArray(checked);
    });
    return true;
}

bool bigFileOperationManager::removeBigFileByArray(const EntryList& entries) {
    isCleanStop_ = false;
    // The counters start over each run; selectedSize_ sums only the entries reached before a stop.
    selectedCount_ = entries.size();
    selectedSize_ = 0;
    cleanedCount_ = 0;
    cleanFailedCount_ = 0;
    cleanedSize_ = 0;
    const std::uint64_t total = entries.size();
    const std::uint64_t step = stepFor(total);
    const auto progress = cleanProgressCallback();
    std::string scanned;
    {
        std::lock_guard lock(mutex_);
        // The folder of the last scan, used when an entry's record cannot resolve its path.
        scanned = dstScanPath_;
    }
    for (std::uint64_t k = 1; k <= total; ++k) {
        if (isCleanStop_) break;
        const auto& entry = entries[k - 1];
        selectedSize_ += entry->fileSize();
        PLFilePermission::beginAccessingPath(entry->filePath());
        const Removal removal = removeScannedFile(*entry, scanned);
        PLFilePermission::endAccessingPath(entry->filePath());
        // A file that was already gone counts as cleaned, so it is not shown as failed.
        const bool removed = removal.state == Inspection::State::same || removal.state == Inspection::State::gone;
        entry->setIsFailed(!removed);
        // Marks the entry as tried, so forceRemoveBigFile can pick out the ones that failed.
        entry->setIsFailedChecked(true);
        if (removed) {
            cleanedCount_ += 1;
            // A file already gone freed nothing now; one with another name left frees nothing yet.
            if (removal.state == Inspection::State::same && removal.wasLastName) cleanedSize_ += entry->fileSize();
        } else {
            PLLog::info("removeBigFileByArray remove failed:" + removal.error.description() + " path:" +
                        entry->filePath() + " localizedDescription:" + removal.error.message);
            // The changed-file message, a denied-access message, or the reason behind the error.
            entry->setFailDesc(failureText(removal));
            cleanFailedCount_ += 1;
        }
        reportProgress(progress, entry->filePath(), k, total, step, kCleanPauseMicroseconds);
    }
    if (!isCleanStop_)
        if (const auto complete = cleanCompleteCallback()) complete();
    return true;
}

bool bigFileOperationManager::forceRemoveBigFile() {
    EntryList failed;
    for (const auto& entry : dataArray())
        if (entry->isFailedChecked() && entry->isFailed()) failed.push_back(entry);
    std::weak_ptr<bigFileOperationManager> weak = weak_from_this();
    platform::dispatch::globalQueue(platform::dispatch::QoS::utility)->async([weak, failed] {
        const platform::dispatch::ExitHold removing;
        platform::dispatch::nameExitHold(removing, "the forced removal of " + std::to_string(failed.size()) + " large files");
        if (auto self = weak.lock()) self->forceRemoveBigFileByArray(failed);
    });
    return true;
}

bool bigFileOperationManager::forceRemoveBigFileByArray(const EntryList& entries) {
    isCleanStop_ = false;
    const std::uint64_t total = entries.size();

    // Only files that are still the ones the scan saw go to the handler, each with what the scan
    // saw of it: the handler removes a regular file only while it still matches. A file already
    // gone frees nothing now.
    struct Attempt {
        bool alreadyGone = false;
        bool wasLastName = false;
        std::optional<std::size_t> handed;  // its place in the handler's list
    };
    // Shared so the handler, which can run after this function returns, still sees the first pass.
    auto attempts = std::make_shared<std::vector<Attempt>>(entries.size());
    std::vector<std::string> paths;
    std::vector<platform::removal::Record> records;
    for (std::size_t i = 0; i < entries.size() && !isCleanStop_; ++i) {
        auto& entry = *entries[i];
        // Entries with an empty path, "/" or "./" are neither handed on nor marked.
        if (!isRemovablePath(entry.filePath())) continue;
        const Inspection found = inspect(entry);
        // Gone entries are noted so the recheck counts them without bytes; entries that could not
        // be inspected keep their old reason.
        if (found.state == Inspection::State::gone) {
            (*attempts)[i].alreadyGone = true;
        } else if (found.state == Inspection::State::same && entry.scanRecord()) {
            (*attempts)[i].wasLastName = found.links <= 1;
            (*attempts)[i].handed = paths.size();
            // paths and records stay in step, and handed holds the index both share.
            paths.push_back(entry.filePath());
            records.push_back(*entry.scanRecord());
        } else if (found.state == Inspection::State::changed) {
            // A changed file is not handed on and keeps this reason unless the recheck finds it
            // gone.
            entry.setFailDesc(failureText({Inspection::State::changed, false, {}}));
        }
    }

    std::weak_ptr<bigFileOperationManager> weak = weak_from_this();
    // Only the first call to the handler runs the recheck, whether it comes from the remover, more
    // than once or late, or from the fallback below.
    auto once = std::make_shared<std::once_flag>();
    auto handler = [weak, entries, attempts, total, once](ItemOutcomes outcomes) {
        std::call_once(*once, [&] {
            auto self = weak.lock();
            if (!self) return;
            PLLog::debug("force removal ended");
            const std::uint64_t step = stepFor(total);
            const auto progress = self->cleanProgressCallback();
            std::uint64_t removedCount = 0, removedBytes = 0;
            for (std::uint64_t k = 1; k <= total; ++k) {
                if (self->isCleanStop_) break;
                const auto& entry = entries[k - 1];
                PLFilePermission::beginAccessingPath(entry->filePath());
                // Every entry is checked again, also those never handed on, so files removed some
                // other way count too.
                const bool gone = inspect(*entry).state == Inspection::State::gone;
                PLFilePermission::endAccessingPath(entry->filePath());
                const auto& attempt = (*attempts)[k - 1];
                if (gone) {
                    entry->setIsFailed(false);
                    entry->setIsFailedChecked(false);
                    removedCount += 1;
                    // Bytes count only for a file that existed at the first pass and had no other
                    // name.
                    if (!attempt.alreadyGone && attempt.wasLastName) removedBytes += entry->fileSize();
                } else if (attempt.handed) {
                    // Its own reason this time, never the hint to shred it once more.
                    const bool answered = *attempt.handed < outcomes.size() && outcomes[*attempt.handed];
                    entry->setFailDesc(reasonInWords(
                        answered ? *outcomes[*attempt.handed]
                                 : platform::Error{platform::kElevatorErrorDomain, 1,
                                                   "the removal with administrator rights gave no answer"}));
                }
                self->reportProgress(progress, entry->filePath(), k, total, step, kCleanPauseMicroseconds);
            }
            if (removedCount > 0) {
                const std::uint64_t failed = self->cleanFailedCount_;
                // Lowers the failure count by the files now gone, never below zero: 5 failed and 7
                // gone give 0, since already-gone entries count as removed too.
                self->cleanFailedCount_ = failed > removedCount ? failed - removedCount : 0;
                self->cleanedCount_ += removedCount;
                self->cleanedSize_ += removedBytes;
            }
            if (!self->isCleanStop_)
                if (const auto complete = self->cleanCompleteCallback()) complete();
        });
    };

    // With nothing to hand over the files are still checked again, and the run completes.
    if (paths.empty() || !remover_(paths, records, handler)) {
        if (!paths.empty()) PLLog::debug("forceRemoveBigFileByArray fail");
        // With no outcomes, each handed file still present gets the no-answer reason.
        handler({});
    }
    return true;
}

void bigFileOperationManager::refreshBigFile() {
    const auto scan = task();
    if (!scan) return;
    EntryList results = scan->queryResults();
    // Walks backwards so erasing an entry leaves the ones still to visit in place.
    for (auto it = results.end(); it != results.begin();) {
        --it;
        const auto entry = *it;
        if (!entry->isChecked()) continue;
        struct stat info {};
        // Only a definite ENOENT drops an entry; any other lstat error keeps it.
        const bool exists = ::lstat(entry->filePath().c_str(), &info) == 0 || errno != ENOENT;
        // Every checked entry has its failure state cleared, whether or not it is kept.
        entry->setIsFailed(false);
        entry->setFailDesc(std::string());
        if (!exists) it = results.erase(it);
    }
    scan->setQueryResults(std::move(results));
}

void bigFileOperationManager::stopScaningWork() {
    isScanStop_ = true;
    // stop() releases the blocked start(), and the scan thread then skips its callbacks.
    if (const auto scan = task()) scan->stop();
}

// Read only between items, so the file being removed is finished first; the forced pass's recheck
// also stops on it.
void bigFileOperationManager::stopCleanWork() { isCleanStop_ = true; }
