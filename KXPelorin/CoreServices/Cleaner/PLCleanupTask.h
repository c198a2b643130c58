#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "KXPelorin/CoreServices/Cleaner/PLApplicationCache.h"
#include "KXPelorin/CoreServices/Cleaner/PLBrowserCache.h"
#include "KXPelorin/CoreServices/Cleaner/PLJunkGroupType.h"
#include "KXPelorin/CoreServices/Cleaner/PLJunkScanner.h"
#include "KXPelorin/CoreServices/Cleaner/PLLogsCache.h"
#include "KXPelorin/CoreServices/Cleaner/PLScanDMG.h"
#include "KXPelorin/CoreServices/Cleaner/PLTrashCache.h"
#include "KXPelorin/CoreServices/Cleaner/PLXcodeCaches.h"
#include "KXPelorin/CoreServices/Permission/AuthTaskStatus.h"
#include "KXPelorin/CoreServices/Permission/PLTaskAuth.h"
#include "KXPelorin/CoreServices/Tasks/PLBaseTask.h"
#include "KXPelorin/CoreServices/Tasks/PLRunningScans.h"
#include "KXPelorin/Utils/Extension/PLFilePathType.h"
#include "Platform/Dispatch.h"

// The junk scan: has the scan location authorised, runs the six scanners side by side and
// reports the end to its listeners on the main queue. The scanners' lists are collected as
// they complete and published into `results` whole, on the main queue, right before
// taskFinished.
//
// Create it with std::make_shared: queued work holds it weakly and ends quietly once it is gone.
class PLCleanupTask : public PLBaseTask, public PLTaskAuth, public std::enable_shared_from_this<PLCleanupTask> {
public:
    // Keyed by PLJunkGroupType raw value: 1 caches, 2 logs, 4 disk images, 8 browsers,
    // 16 Trash, 32 Xcode.
    using Results = std::map<std::uint64_t, PLJunkItemList>;
    // The places each scanner could not read, by the same keys.
    using UnreadablePlaces = std::map<std::uint64_t, PLUnreadablePlaces>;

    PLCleanupTask();
    ~PLCleanupTask() override;

    // The scan location: authorised before the scan and held open by each scanner; it does not
    // choose what is searched.
    std::string path() const;
    void setPath(std::string path);

    std::shared_ptr<AuthTaskStatus> authDelegate() const;
    void setAuthDelegate(std::shared_ptr<AuthTaskStatus> delegate);

    // Only on the main queue does it change: each finished scan replaces every key at once.
    Results results() const;
    void setResults(Results results);
    // Published with `results`: after a finished scan every key is there, most with no place.
    UnreadablePlaces unreadablePlaces() const;
    PLUnreadablePlaces unreadablePlaces(PLJunkGroupType group) const;

    bool isCancelled() const { return isCancelled_; }

    // Where the disk-image search looks: the whole computer for root, else the real home
    // folder. Empty until scannType is first assigned.
    PLSearchScopes scopes() const;
    PLFilePathType scannType() const;
    void setScannType(PLFilePathType type);

    // Returns at once; taskReady and taskStart come on the calling (authorising) thread,
    // taskFinished on the main queue once all six scanners completed.
    void startTask() override;
    void handleAllTasksCompleted();
    // Operations not begun never run; the disk-image search stops, the other running scanners go
    // on to their end. The cancelled scan never finishes and publishes nothing; a scan started
    // afterwards runs on its own and finishes.
    void cancleTask();

    // PLTaskAuth.
    std::vector<std::shared_ptr<PLAuthScopeObjct>> authDirPaths() override;
    bool shouldAuthDirByUser(const std::filesystem::path& url) override;
    void authDirCancelByUser(const std::shared_ptr<PLAuthScopeObjct>& scope) override;
    void authDirSucess(const std::shared_ptr<PLAuthScopeObjct>& scope) override;

    PLScanDMG& dmgCache() { return dmgCache_; }
    PLXcodeCaches& xcodeCache() { return xcodeCache_; }
    PLBrowserCache& browserCache() { return browserCache_; }
    PLTrashCache& trashCache() { return trashCache_; }
    PLLogsCache& logsCache() { return logsCache_; }
    PLApplicationCache& applicationCache() { return applicationCache_; }

    // Created on first use: one operation per processor at most.
    platform::dispatch::OperationQueue& queue();

private:
    // One scan: its own group, so the scanners of a cancelled scan never hold up a later one.
    struct Run {
        platform::dispatch::Group group;
        std::atomic<bool> cancelled{false};
    };

    void addScanner(const std::shared_ptr<Run>& run, std::uint64_t key, const char* endMessage,
                    std::function<void(PLCleanupTask& task, PLJunkScanCompletion complete)> start);
    void scannerCompleted(const std::shared_ptr<Run>& run, std::uint64_t key, const char* endMessage,
                          PLJunkItemList items, PLUnreadablePlaces unreadable);
    void publishResults();

    mutable std::mutex mutex_;
    std::string path_;
    std::shared_ptr<AuthTaskStatus> authDelegate_;
    Results results_;
    UnreadablePlaces unreadable_;
    // The lists of the scan under way, published whole at its end.
    Results pending_;
    UnreadablePlaces pendingUnreadable_;
    PLSearchScopes scopes_;
    PLFilePathType scannType_ = PLFilePathType::home;
    bool isCancelled_ = false;

    // The scan under way (the latest start).
    std::shared_ptr<Run> run_;
    // Quitting cancels the scan.
    PLRunningScans::Registration exitRegistration_;

    PLScanDMG dmgCache_;
    PLXcodeCaches xcodeCache_;
    PLBrowserCache browserCache_;
    PLTrashCache trashCache_;
    PLLogsCache logsCache_;
    PLApplicationCache applicationCache_;

    // Last, so that it is gone (its running operations waited for) before the scanners.
    std::once_flag queueOnce_;
    std::unique_ptr<platform::dispatch::OperationQueue> queue_;
};
