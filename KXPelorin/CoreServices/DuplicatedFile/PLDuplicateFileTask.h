#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "KXPelorin/CoreServices/Permission/PLTaskAuth.h"
#include "KXPelorin/CoreServices/Tasks/PLBaseTask.h"
#include "Platform/Clock.h"
#include "Platform/Dispatch.h"
#include "Platform/Error.h"
#include "Platform/FileManager.h"

class PLDirectoryInfo;
class PLFileInfo;
class PLFileInterface;

// Finds groups of identical files and of identical whole folders below one location: the
// outermost duplicate folders first, then the duplicate files outside them. Only identical
// content counts: files share a group when their sizes, first-MiB digests and (beyond one MiB)
// whole-content digests agree; folders when every entry agrees by name, kind and content. One
// file or folder reached by two paths (hard links, bind mounts) is one object, never its own copy.
// Below the location the scan leaves out the system folders, pseudo file systems and, unless the
// location lies on one, remote file systems; the mount points of other machines' file systems that
// our mount table names below the location are passed by name, never looked up, wherever it lies.
// startTask runs on the main thread; the work runs on a global queue; the finished groups arrive
// on the main queue. A location that cannot be read finishes with an exception; a second start
// while a scan runs is refused.
class PLDuplicateFileTask : public PLBaseTask,
                            public PLTaskAuth,
                            public std::enable_shared_from_this<PLDuplicateFileTask> {
public:
    using Group = std::vector<std::shared_ptr<PLFileInterface>>;
    using Groups = std::vector<Group>;
    using Completion = std::function<void(Groups, std::optional<platform::Error>)>;
    using StringSet = std::unordered_set<std::string>;
    using Config = std::map<std::string, std::map<std::string, std::vector<std::string>>>;

    PLDuplicateFileTask();
    ~PLDuplicateFileTask() override;

    std::string path() const;
    void setPath(std::string path);
    // Absent until the first scan has finished; the groups of the last finished scan.
    std::optional<Groups> results() const;
    void setResults(std::optional<Groups> results);
    // True from an accepted start until its finish has been reported.
    bool isScanning() const { return scanning_.load() || starting_.load(); }

    // PLTaskAuth: the location, optional.
    std::vector<std::shared_ptr<PLAuthScopeObjct>> authDirPaths() override;
    bool shouldAuthDirByUser(const std::filesystem::path& url) override;
    void authDirCancelByUser(const std::shared_ptr<PLAuthScopeObjct>& scope) override;
    void authDirSucess(const std::shared_ptr<PLAuthScopeObjct>& scope) override;

    // The exclusion resource Resources/Rules/PLDuplicateFileTask.json, read once per task.
    Config config();
    // Each computed once per task. "~" at the start of a folder path is the home folder,
    // "/Users" the folder holding it.
    const StringSet& exclude_folderPaths();
    const StringSet& exclude_folderNames();
    const StringSet& exclude_extensions();
    const StringSet& exclude_fileNames();

    // Advances the progress value every `interval` calls by that share of `ratio`; with
    // `outloop` it sets the value to `ratio`. Reports the value in every case.
    void batchProgress(std::int64_t& basis, double& value, std::int64_t interval, std::int64_t total, double ratio,
                       bool outloop);
    // Steps of a stage with `count` items between two advances.
    static std::int64_t stepInterval(std::size_t count);

    // A repeating three-second timer on a global queue that runs `excute` at once and at each tick.
    void startTimer(std::function<void()> excute);
    void stopTimer();

    // Starts a scan of path(); returns at once. Does nothing while a scan runs.
    void startTask() override;

    // Hands the scan to a worker, which opens and judges the location first: this thread never
    // looks the location up. `completion` runs once, on the main queue, with the error when the
    // location cannot be read. Refused, with an error for the completion, while another scan runs
    // or when no shared_ptr owns the task (queued work keeps it alive through one).
    void searchDuplicateFileOrDirs(Completion completion);

private:
    struct Scan;
    // Opens the location and records it as the walk's first folder; the error when it cannot be read.
    std::optional<platform::Error> openLocation(Scan& scan);
    void startProgressTimer(const std::shared_ptr<Scan>& scan);
    // The stages, in order; each only narrows what the one before passed on.
    void runStages(const std::shared_ptr<Scan>& scan);
    void walk(Scan& scan);
    void shapeFolders(Scan& scan);
    void digestFolders(Scan& scan);
    void groupOutermostFolders(Scan& scan);
    void groupFiles(Scan& scan);

    void finishScan(Groups groups, std::optional<platform::Error> failure);
    std::shared_ptr<PLDuplicateFileTask> keepAlive();
    const StringSet& excludeSet(const std::string& key, std::once_flag& once, StringSet& set);
    void stopTimerOf(const std::weak_ptr<Scan>& scan);

    mutable std::mutex fieldsMutex_;
    std::string path_;
    std::optional<Groups> results_;
    // A scan runs from searchDuplicateFileOrDirs until its completion is called; a start waits
    // for the folder authorisation.
    std::atomic<bool> scanning_{false};
    std::atomic<bool> starting_{false};

    const platform::FileManager& fileManager_;
    platform::dispatch::QueuePtr loadQueue_;
    // Guards the parsed configuration, the scan's shared tables and the progress reports.
    std::mutex lock_;
    std::unordered_map<std::string, std::shared_ptr<PLDirectoryInfo>> dirCaches_;
    std::optional<Config> _config;
    bool configParsed_ = false;
    std::once_flag folderPathsOnce_, folderNamesOnce_, extensionsOnce_, fileNamesOnce_;
    StringSet folderPaths_, folderNames_, extensions_, fileNames_;
    platform::Clock::MonoTime startTime_;
    std::mutex timerMutex_;
    std::shared_ptr<platform::dispatch::Timer> timer_;
    // The scan whose timer runs; a late tick of an older scan must not stop a newer one's timer.
    std::weak_ptr<Scan> timerScan_;
};
