#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "KXPelorinLib/Task/SimpleTask.h"
#include "Platform/Dispatch.h"
#include "Platform/Error.h"
#include "Platform/NotificationCenter.h"

class PLLargeFileScanningResultEntry;

namespace platform {
class MetadataQuery;
}

// Finds every file of at least the size threshold under one target folder. The disk root and the
// users' folders are searched with the metadata query, largest first; any other folder is walked.
// Neither way follows links, enters /proc, /sys, /dev or /run, or reports from the excluded
// folders. start() blocks its caller until the run has ended; stop() and reset() release it at
// once. Make it with std::make_shared.
class PLLargeFileScanningTask : public SimpleTask, public std::enable_shared_from_this<PLLargeFileScanningTask> {
public:
    using Entry = std::shared_ptr<PLLargeFileScanningResultEntry>;
    using EntryList = std::vector<Entry>;
    enum class Mode { index, walk };

    static constexpr std::uint64_t kSizeThreshold = 50'000'000;

    PLLargeFileScanningTask();
    ~PLLargeFileScanningTask() override;

    std::uint64_t querySizeThreshold() const;
    void setQuerySizeThreshold(std::uint64_t bytes);
    std::string queryTargetDirectory() const;
    void setQueryTargetDirectory(std::string path);
    // The entries of the current or last run.
    EntryList queryResults() const;
    void setQueryResults(EntryList results);
    std::vector<std::string> excluded() const;
    void setExcluded(std::vector<std::string> folders);
    // Called while the index search gathers, with the last path found so far.
    void setProgressCallback(std::function<void(const std::string&)> callback);
    // Where the search runs and reports; one run at a time.
    std::shared_ptr<platform::dispatch::OperationQueue> queryQueue();
    // The program runs as the super-user (effective user 0).
    bool isRoot() const { return isRoot_; }
    void setIsRoot(bool root) { isRoot_ = root; }

    // False at once, with failure() set, when the target is missing or cannot be read, or the task
    // is not ready; true after a run, also one that stop() or reset() ended.
    bool start();
    bool stop();
    void reset();

    // Whole path components: "/usrdata" is not inside "/usr". As the super-user in the `macos`
    // layout, every user's Library and Applications folders count as excluded too.
    bool isInExcludedList(const std::string& path) const;

    // Why the last start() returned false.
    std::optional<platform::Error> failure() const;
    // Folders the last run could not read: how many, and the first few by path.
    std::size_t unreadableFolderCount() const;
    std::vector<std::string> unreadableFolders() const;

    static Mode modeForTarget(const std::filesystem::path& target);
    // The folder that holds the users' homes: "/Users" (`macos`) or "/home" (`linux`) under the
    // system root.
    static std::filesystem::path usersFolder();
    // The layout's system folders no scan enters, then the user's Library and Applications folders
    // where the layout has them.
    static std::vector<std::string> defaultExcluded();
    // /proc, /sys, /dev and /run, the real ones and those under the system root.
    static std::vector<std::filesystem::path> neverEntered();

    void onQueryDidFinishGathering(const platform::Notification& notification);
    void onQueryGatheringProgress(const platform::Notification& notification);

private:
    struct Run;
    void startIndexSearch(const std::shared_ptr<Run>& run, const std::filesystem::path& target);
    void startWalk(const std::shared_ptr<Run>& run, const std::filesystem::path& target);
    void finishWalk(const std::shared_ptr<Run>& run, EntryList entries, std::size_t unreadableCount,
                    std::vector<std::string> unreadable);
    // Under lock(): ends the current run, if any, and releases its start().
    void abandonRunLocked();
    void finishLocked(const std::shared_ptr<Run>& run, EntryList entries, std::size_t unreadableCount,
                      std::vector<std::string> unreadable);
    // Whether the scan of `target` leaves a found path out.
    bool isOutsideScan(const std::filesystem::path& path, const std::filesystem::path& target,
                       const std::vector<std::filesystem::path>& homes) const;
    bool isInOtherUsersLibrary(const std::filesystem::path& path) const;
    std::vector<std::filesystem::path> excludedPaths() const;

    mutable std::mutex propertiesMutex_;
    std::uint64_t querySizeThreshold_ = kSizeThreshold;
    std::string queryTargetDirectory_;
    EntryList queryResults_;
    std::vector<std::string> excluded_;
    std::function<void(const std::string&)> progressCallback_;
    std::optional<platform::Error> failure_;
    std::size_t unreadableCount_ = 0;
    std::vector<std::string> unreadable_;

    // The rest is guarded by lock().
    std::shared_ptr<platform::dispatch::OperationQueue> queryQueue_;
    std::shared_ptr<Run> run_;
    std::atomic<bool> isRoot_;
};
