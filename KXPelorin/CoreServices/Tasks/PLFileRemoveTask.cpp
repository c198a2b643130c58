/*
 * Removes a list of files either through a script helper (moving to the Trash or deleting) or
 * directly through the file manager, then reports the outcome as a task exception. startTask sets
 * the task ready, waits for authorization, marks it running and picks one path from the build and
 * the stored remove types; each path does its work off the main queue, paces progress reports onto
 * the main queue, posts the removed paths and calls the completion on the main queue. The
 * completion stores the exception and finishes the task. The task's settings are read and written
 * under fieldsMutex_, and a keep-alive reference holds the task through every queued block.
 */
#include "PLFileRemoveTask.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <set>
#include <string>
#include <utility>

#include "KXPelorin/CoreServices/AppleScript/PLAppleScript.h"
#include "KXPelorin/CoreServices/Permission/PLAuthScopeObjct.h"
#include "KXPelorin/CoreServices/Permission/PLAuthTask.h"
#include "KXPelorin/CoreServices/Permission/PLFilePermission.h"
#include "KXPelorin/CoreServices/Tasks/PLFileInterface.h"
#include "KXPelorin/CoreServices/Tasks/PLTaskException.h"
#include "PLLib/Logs/PLLog.h"
#include "PLLib/Utility/PLFilePaths.h"
#include "PLLib/Utility/PLMacroDefines.h"
#include "Platform/Clock.h"
#include "Platform/Dispatch.h"
#include "Platform/Error.h"
#include "Platform/ExitHolds.h"
#include "Platform/FileManager.h"
#include "Platform/NotificationCenter.h"
#include "Platform/Trash.h"
#include "Platform/UserScriptTask.h"

namespace dispatch = platform::dispatch;

namespace {

// One display frame at 60 per second; every paced progress step sleeps this long.
constexpr double kFrame = 1.0 / 60.0;
// All paced progress of one run fits in this many frames (two seconds).
constexpr std::size_t kFrameBudget = 120;
// One file never takes longer than the unscaled second.
constexpr std::size_t kFramesPerFileLimit = 61;
// The script path reports 0/120 to 120/120, so 121 reports with 120 one-frame sleeps, about two
// seconds.
constexpr std::size_t kScriptProgressSteps = 120;

void sleepOneFrame() { platform::Clock::current().sleepFor(platform::seconds(kFrame)); }

// Frames of progress for each file of a list of `count`: the whole run stays within the budget;
// beyond 120 files a file gets one report and no pause.
std::size_t framesPerFile(std::size_t count) {
    // An empty list has no files to pace, so no frames and no division by zero.
    if (count == 0) return 0;
    // Worked values: 1 file gets min(61, 120) = 61 frames, 3 files get 40 each, 120 files get 1,
    // and 200 files get 120/200 = 0, which the file-manager path treats as an immediate report.
    return std::min(kFramesPerFileLimit, kFrameBudget / count);
}

// Takes everything after the last slash, so "/Applications/X.app" gives "X.app"; a path with no
// slash comes back whole.
std::string fileNameOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// What the user reads for a failure: 513 is a missing permission, anything else names its
// domain and code.
std::string failureText(const platform::Error& error, const std::string& path = {}) {
    if (error.isPermissionDenied()) {
        if (path.empty()) return "You don’t have permission to access this item.";
        return "“" + fileNameOf(path) + "” couldn’t be removed because you don’t have permission to access it.";
    }
    // The removal's own reason in words: "changed since the scan", a mount left in place.
    if (const auto reason = platform::removalReason(error)) {
        if (path.empty()) return "The item couldn’t be removed: " + *reason + ".";
        return "“" + fileNameOf(path) + "” couldn’t be removed: " + *reason + ".";
    }
    // The fallback when the error is neither a permission denial nor one with a removal reason:
    // the domain and numeric code are shown as they are.
    return "The operation couldn’t be completed. (" + error.domain + " error " + std::to_string(error.code) + ".)";
}

// Keeps one entry per list slot, with an empty path for a null file, so indexes stay aligned with
// the list and with the script's results.
std::vector<std::string> pathsOf(const PLFileRemoveTask::FileList& list) {
    std::vector<std::string> paths;
    paths.reserve(list.size());
    for (const auto& file : list) paths.push_back(file ? file->filePath() : std::string());
    return paths;
}

// The scan's record of each file; empty when it saw nothing of any, so a list made without a
// scan is handed over as it always was.
std::vector<std::optional<platform::removal::Record>> recordsOf(const PLFileRemoveTask::FileList& list) {
    std::vector<std::optional<platform::removal::Record>> records;
    records.reserve(list.size());
    bool any = false;
    for (const auto& file : list) {
        records.push_back(file ? file->scanRecord() : std::nullopt);
        any = any || records.back();
    }
    // An empty result tells removeFilesByScript to use the script calls that take no records.
    if (!any) records.clear();
    return records;
}

std::string describeList(const std::vector<std::string>& items) {
    std::string text = "[";
    // Produces a log string such as ["a", "b"]; the items are not escaped.
    for (std::size_t i = 0; i < items.size(); ++i) text += (i ? ", \"" : "\"") + items[i] + "\"";
    return text + "]";
}

bool endsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The application bundles of the list that the run removed: their processes are to end.
std::vector<std::string> removedBundles(const PLFileRemoveTask::FileList& list,
                                        const std::shared_ptr<PLTaskException>& exception) {
    // Failed files are matched by object identity, not by path, so only the exact objects the
    // exception lists are skipped.
    std::set<const PLFileInterface*> failed;
    if (exception && exception->failedFiles())
        for (const auto& file : *exception->failedFiles()) failed.insert(file.get());
    std::vector<std::string> bundles;
    for (const auto& file : list) {
        if (!file || failed.count(file.get())) continue;
        const std::string path = file->filePath();
        // Only paths ending in ".app" count as application bundles; every other removed file is
        // ignored here.
        if (endsWith(path, ".app")) bundles.push_back(path);
    }
    return bundles;
}

void postFilesRemoved(const std::vector<std::string>& paths) {
    // Nothing is posted when no file was removed; otherwise the notification carries the paths
    // under the "files" key.
    if (paths.empty()) return;
    platform::Array files;
    for (const auto& path : paths) files.emplace_back(path);
    platform::NotificationCenter::defaultCenter().post(PLMacroDefines::NotificationName().TaskForFilesRemoved, nullptr,
                                                       platform::Dict{{"files", platform::Value(std::move(files))}});
}

// The bookkeeping of one file-manager run, shared by its per-file steps.
struct RunState {
    // Shared through a shared_ptr so the concurrent per-file workers and the later main-queue
    // completion all see the same state; because the lock is held during each file's paced sleeps,
    // progress from parallel workers is reported one file at a time and never goes backwards.
    std::mutex lock;  // guards everything below; held through each file's paced progress
    std::vector<PLTaskException::FailedFile> failures;
    std::size_t processed = 0;
    double progress = 0.0;
};

// removeFailed for these failures: the last one recorded gives the description and the error.
std::shared_ptr<PLTaskException> removeFailedException(std::vector<PLTaskException::FailedFile> failures) {
    // Callers only pass a non-empty list; back() on an empty one would be undefined.
    const auto& last = failures.back();
    auto exception = std::make_shared<PLTaskException>(
        PLTaskErrorCode::removeFailed, failureText(last.error, last.file ? last.file->filePath() : std::string()));
    exception->setError(last.error);
    exception->setFailures(std::move(failures));
    return exception;
}

}  // namespace

std::optional<PLWebSiteFileRemoveType> PLWebSiteFileRemoveTypeFromRaw(std::int64_t raw) {
    // Only raw values 0 through 2 map to a website remove type; anything else gives no value.
    if (raw < 0 || raw > 2) return std::nullopt;
    return static_cast<PLWebSiteFileRemoveType>(raw);
}

std::optional<PLAppStoreFileRemoveType> PLAppStoreFileRemoveTypeFromRaw(std::int64_t raw) {
    // Only 0 and 1 are accepted for the App Store remove type.
    if (raw < 0 || raw > 1) return std::nullopt;
    return static_cast<PLAppStoreFileRemoveType>(raw);
}

std::shared_ptr<PLFileRemoveTask> PLFileRemoveTask::task() {
    // The shared_ptr is allocated and never deleted, so the shared instance survives static
    // destruction; it is created once, on first call.
    static auto* const instance = new std::shared_ptr<PLFileRemoveTask>(std::make_shared<PLFileRemoveTask>());
    return *instance;
}

std::optional<PLFileRemoveTask::FileList> PLFileRemoveTask::files() const {
    std::lock_guard guard(fieldsMutex_);
    return files_;
}

void PLFileRemoveTask::setFiles(std::optional<FileList> files) {
    std::lock_guard guard(fieldsMutex_);
    files_ = std::move(files);
}

bool PLFileRemoveTask::accessOnlyIgnoreAuth() const {
    std::lock_guard guard(fieldsMutex_);
    return accessOnlyIgnoreAuth_;
}

void PLFileRemoveTask::setAccessOnlyIgnoreAuth(bool ignore) {
    std::lock_guard guard(fieldsMutex_);
    accessOnlyIgnoreAuth_ = ignore;
}

PLWebSiteFileRemoveType PLFileRemoveTask::websiteRemoveType() const {
    std::lock_guard guard(fieldsMutex_);
    return websiteRemoveType_;
}

void PLFileRemoveTask::setWebsiteRemoveType(PLWebSiteFileRemoveType type) {
    std::lock_guard guard(fieldsMutex_);
    websiteRemoveType_ = type;
}

PLAppStoreFileRemoveType PLFileRemoveTask::appStoreRemoveType() const {
    std::lock_guard guard(fieldsMutex_);
    return appStoreRemoveType_;
}

void PLFileRemoveTask::setAppStoreRemoveType(PLAppStoreFileRemoveType type) {
    std::lock_guard guard(fieldsMutex_);
    appStoreRemoveType_ = type;
}

std::vector<std::shared_ptr<PLAuthScopeObjct>> PLFileRemoveTask::authDirPaths() {
    return {std::make_shared<PLAuthScopeObjct>(PLFilePaths::shared().userHome(), PLAuthWeight::optional)};
}

// Asks the user only when access-only mode is off and no user permission has yet been recorded for
// this path.
bool PLFileRemoveTask::shouldAuthDirByUser(const std::filesystem::path& url) {
    if (accessOnlyIgnoreAuth()) return false;
    return !PLFilePermission::hasAcquiredUserPermissionForPath(url.string());
}

void PLFileRemoveTask::authDirCancelByUser(const std::shared_ptr<PLAuthScopeObjct>& scope) {
    // A cancelled authorization ends the task at once with authCancelled, without touching any
    // file.
    const std::string description = "authDirCancelByUser：" + (scope ? scope->path.string() : std::string());
    setTaskException(std::make_shared<PLTaskException>(PLTaskErrorCode::authCancelled, description));
    setState(PLTaskStatus::finished);
    std::printf("%s\n", description.c_str());
    std::fflush(stdout);
}

void PLFileRemoveTask::authDirSucess(const std::shared_ptr<PLAuthScopeObjct>& scope) {
    std::printf("authDirSucess：%s\n", scope ? scope->path.c_str() : "");
    std::fflush(stdout);
}

// Empty when the task is not owned by a shared_ptr; otherwise each queued block holds this to keep
// the task alive until it runs.
std::shared_ptr<PLFileRemoveTask> PLFileRemoveTask::keepAlive() { return weak_from_this().lock(); }

void PLFileRemoveTask::startTask() {
    // With no file list set, the state stays ready and no completion ever runs.
    setState(PLTaskStatus::ready);
    const auto list = files();
    if (!list) return;
    auto keep = keepAlive();
    // The completion captures keep, so the task lives until the exception is stored and the state
    // is finished.
    Completion done = [this, keep](std::shared_ptr<PLTaskException> exception) {
        setTaskException(std::move(exception));
        setState(PLTaskStatus::finished);
    };
    PLAuthTask::authorizationForTask(*this, [this, &list, &done] {
        setState(PLTaskStatus::running);
        // Builds that are not the App Store version always take the script-helper path chosen by
        // websiteRemoveType; App Store builds use the file manager, trashing or deleting.
        if (!PLMacroDefines::isAppStoreVersion())
            removeFilesForWebsite(*list, done);
        else if (appStoreRemoveType() == PLAppStoreFileRemoveType::trashItem)
            removeFilesByTrashItem(*list, done);
        else
            removeFilesByRemoveItem(*list, done);
    });
}

void PLFileRemoveTask::removeFilesForWebsite(const FileList& list, Completion done) {
    // Applications whose bundle went are quit, even when another file of the run failed.
    Completion wrapped = [list, done](std::shared_ptr<PLTaskException> exception) {
        // Apps are quit on full success or on a partial removeFailed, but not when the script
        // failed as a whole, since then no file's outcome is known.
        if (!exception || exception->code() == PLTaskErrorCode::removeFailed) {
            const auto bundles = removedBundles(list, exception);
            if (!bundles.empty()) PLAppleScript::terminateApps(bundles, nullptr);
        }
        done(std::move(exception));
    };
    switch (websiteRemoveType()) {
        case PLWebSiteFileRemoveType::viaCombine:
            removeFilesViaCombine(list, std::move(wrapped));
            break;
        case PLWebSiteFileRemoveType::viaFinder:
            removeFilesViaFinder(list, std::move(wrapped));
            break;
        case PLWebSiteFileRemoveType::none:
            // The unwrapped completion is passed, so with no method nothing is removed and no app
            // is terminated.
            finishWithNoMethod(list, std::move(done));
            break;
    }
}

void PLFileRemoveTask::finishWithNoMethod(const FileList& list, Completion done) {
    // Every file of the list is reported as failed with this one error.
    platform::Error error{platform::kCocoaErrorDomain, 3328, "no removal method is selected"};
    std::vector<PLTaskException::FailedFile> failures;
    for (const auto& file : list) failures.push_back({file, error});
    auto exception = std::make_shared<PLTaskException>(PLTaskErrorCode::removeFailed, failureText(error));
    exception->setFailures(std::move(failures));
    exception->setError(std::move(error));
    PLLog::info("⚡️文件移除失败: no removal method is selected");
    // The completion is still delivered asynchronously on the main queue, as on every other path.
    dispatch::mainQueue()->async([done = std::move(done), exception] { done(exception); });
}

void PLFileRemoveTask::removeFilesViaCombine(const FileList& list, Completion done) {
    removeFilesByScript(list, std::move(done), false);
}

void PLFileRemoveTask::removeFilesViaFinder(const FileList& list, Completion done) {
    removeFilesByScript(list, std::move(done), true);
}

void PLFileRemoveTask::removeFilesByScript(const FileList& list, Completion done, bool viaFinder) {
    auto keep = keepAlive();
    // A removal under way ends before the program does: held until the script has been asked, which
    // holds the exit from then on until its answer is read.
    auto removing = std::make_shared<const dispatch::ExitHold>();
    // The hold's name gives the action, the item count and the helper, e.g. "the removal of 3
    // items through the script helper".
    dispatch::nameExitHold(*removing, std::string(viaFinder ? "the move to the Trash" : "the removal") + " of " +
                                          std::to_string(list.size()) + " items through the script helper");
    // The script is started from a background queue, and the captured hold stays alive until this
    // block ends.
    dispatch::globalQueue()->async([this, keep, list, done = std::move(done), viaFinder, removing] {
        const auto paths = pathsOf(list);
        PLLog::info(std::string(viaFinder ? "🚀 ViaFinder 移除......" : "🚀 ViaCombine 移除......") +
                    describeList(paths));

        auto answer = [this, keep, list, done, viaFinder](platform::UserScriptTask::ItemResults results,
                                                          std::optional<platform::Error> error) {
            // Each file's outcome is known unless the script failed as a whole.
            const bool answered = results.size() == list.size() && (!results.empty() || !error);
            // A missing or mismatched result count without an error gets a synthesized one, so the
            // failure branch below always has an error to dereference.
            if (!answered && !error)
                error = platform::Error{platform::kUserScriptTaskErrorDomain, EPROTO, "the script gave no answer"};
            // Here, not on the main queue: at quit the main loop has ended, and the exit waits for this.
            if (answered)
                PLLog::info("⏳文件移除操作完成，失败 " +
                            std::to_string(std::count_if(results.begin(), results.end(),
                                                         [](const auto& result) { return result.has_value(); })) +
                            " 个");
            else
                PLLog::info("⏳文件移除操作完成: " + error->description());
            if (answered) {
                // Paced progress runs only when each file's outcome is known; a whole-script
                // failure skips straight to the completion.
                for (std::size_t i = 0; i <= kScriptProgressSteps; ++i) {
                    const double value = static_cast<double>(i) / kScriptProgressSteps;
                    dispatch::mainQueue()->async([this, keep, value] { listenTaskProgress(value); });
                    if (i < kScriptProgressSteps) sleepOneFrame();
                }
            }
            // Results are moved into the main-queue block, which turns them into removed paths and
            // failures.
            dispatch::mainQueue()->async([list, results = std::move(results), error, done, viaFinder, answered] {
                if (!answered) {
                    const std::string description = failureText(*error);
                    // A script failed as a whole is scriptFailed, not removeFailed, and records no
                    // per-file failures.
                    auto exception = std::make_shared<PLTaskException>(PLTaskErrorCode::scriptFailed, description);
                    exception->setError(*error);
                    if (viaFinder) PLLog::info("⚡️文件移除失败:" + description);
                    done(std::move(exception));
                    return;
                }
                std::vector<std::string> removed;
                std::vector<PLTaskException::FailedFile> failures;
                for (std::size_t i = 0; i < list.size(); ++i) {
                    // A result holding an error marks that file failed; an empty result means it
                    // was removed.
                    if (results[i])
                        failures.push_back({list[i], *results[i]});
                    else
                        removed.push_back(list[i] ? list[i]->filePath() : std::string());
                }
                // Removed paths are posted before the completion runs, also when some files
                // failed.
                postFilesRemoved(removed);
                if (failures.empty()) {
                    if (viaFinder) PLLog::info("👌文件移除成功");
                    done(nullptr);
                    return;
                }
                auto exception = removeFailedException(std::move(failures));
                if (viaFinder) PLLog::info("⚡️文件移除失败:" + exception->desc());
                done(std::move(exception));
            });
        };

        const auto records = recordsOf(list);
        bool started = false;
        // Record-aware calls are used only when at least one file carries a scan record.
        if (records.empty())
            started = viaFinder ? PLAppleScript::removeFilesViaFinderWithResults(paths, answer)
                                : PLAppleScript::removeFilesWithResults(paths, answer);
        else
            started = viaFinder ? PLAppleScript::removeRecordedFilesViaFinderWithResults(paths, records, answer)
                                : PLAppleScript::removeRecordedFilesWithResults(paths, records, answer);
        // A script that cannot be installed never answers; the run must still finish.
        if (!started)
            answer({}, platform::Error{platform::kUserScriptTaskErrorDomain, 127,
                                       "the removal script could not be installed or started"});
    });
}

void PLFileRemoveTask::removeFilesByTrashItem(const FileList& list, Completion done) {
    removeFilesByFileManager(list, std::move(done), true);
}

void PLFileRemoveTask::removeFilesByRemoveItem(const FileList& list, Completion done) {
    removeFilesByFileManager(list, std::move(done), false);
}

void PLFileRemoveTask::removeFilesByFileManager(const FileList& list, Completion done, bool toTrash) {
    // Created before the background block so every per-file worker and the final main-queue block
    // share one state.
    auto run = std::make_shared<RunState>();
    auto keep = keepAlive();
    dispatch::globalQueue()->async([this, keep, list, done = std::move(done), toTrash, run] {
        // A removal under way ends before the program does.
        const dispatch::ExitHold removing;
        dispatch::nameExitHold(removing, std::string(toTrash ? "the move to the Trash" : "the removal") + " of " +
                                             std::to_string(list.size()) + " items");
        const std::size_t count = list.size();
        // Computed once for the whole run from the list size; see framesPerFile for the values.
        const std::size_t frames = framesPerFile(count);
        PLAuthTask::accessingForTask(*this, [&] {
            // The count read below relies on concurrentPerform returning only after every index
            // has run.
            dispatch::concurrentPerform(count, [&](std::size_t index) {
                const auto& file = list[index];
                // A null file is tried with an empty path, and any failure is recorded against the
                // null entry.
                const std::string path = file ? file->filePath() : std::string();
                PLLog::info((toTrash ? "🚀 Foundation ByTrashItem  移除......" : "🚀 Foundation 移除......") + path);
                // From the folder its scan started at, and only while it is still what the scan saw,
                // when a scan listed it.
                const auto record = file ? file->scanRecord() : std::nullopt;
                auto& manager = platform::FileManager::defaultManager();
                platform::Result<void> removed;
                if (toTrash) {
                    // With a scan record the removal also checks the item against what the scan
                    // saw; without one only the path is used.
                    auto trashed = record ? platform::Trash::trash(path, *record) : platform::Trash::trash(path);
                    if (!trashed) removed = trashed.error();
                } else {
                    removed = record ? manager.removeItem(path, *record) : manager.removeItem(path);
                }
                if (!removed) {
                    {
                        // Failures are appended under the lock because several workers may fail at
                        // the same time.
                        std::lock_guard guard(run->lock);
                        run->failures.push_back({file, removed.error()});
                    }
                    PLLog::info("🔺" + path + " - 移除失败 :【 " + failureText(removed.error(), path) + " 】");
                } else {
                    PLLog::info((toTrash ? "🍉 Foundation ByTrashItem 移除成功......" : "🍉 Foundation 移除成功......") +
                                path);
                }

                std::lock_guard guard(run->lock);
                // Processed counts up under the lock, so the target rises by 1/count per finished
                // file, whatever order the workers finish in: with 4 files the targets are 0.25,
                // 0.5, 0.75 and 1.0.
                const double target = static_cast<double>(++run->processed) / static_cast<double>(count);
                const double start = run->progress;
                // With zero frames, for lists over 120 files, each file gives one report at its
                // target and no sleep.
                if (frames == 0) {
                    run->progress = target;
                    dispatch::mainQueue()->async([this, keep, target] { listenTaskProgress(target); });
                    return;
                }
                // Frames F give F reports from the previous progress to the target inclusive, each
                // followed by a frame's sleep; with F = 1 the only report is the target itself.
                const std::size_t steps = frames - 1;
                for (std::size_t i = 0; i <= steps; ++i) {
                    // Worked: start 0.25, target 0.5 and 40 frames give steps of 0.25/39 from 0.25
                    // up to exactly 0.5.
                    const double value = steps == 0 ? target : start + (target - start) * i / steps;
                    run->progress = value;
                    dispatch::mainQueue()->async([this, keep, value] { listenTaskProgress(value); });
                    sleepOneFrame();
                }
            });
        });

        std::size_t failedCount = 0;
        {
            std::lock_guard guard(run->lock);
            failedCount = run->failures.size();
        }
        PLLog::info("⏳文件移除操作完成，失败 " + std::to_string(failedCount) + " 个");

        // Runs on the main queue after all workers finished; the lock is released before posting
        // and calling done, so neither runs while it is held.
        dispatch::mainQueue()->async([list, done, run] {
            std::unique_lock guard(run->lock);
            std::set<std::string> failedPaths;
            for (const auto& failure : run->failures)
                failedPaths.insert(failure.file ? failure.file->filePath() : std::string());
            std::vector<std::string> removed;
            for (const auto& path : pathsOf(list))
                if (!failedPaths.count(path)) removed.push_back(path);
            std::shared_ptr<PLTaskException> exception;
            // The exception describes the last recorded failure; with no failures done receives
            // null.
            if (!run->failures.empty()) exception = removeFailedException(run->failures);
            guard.unlock();
            postFilesRemoved(removed);
            done(std::move(exception));
        });
    });
}
