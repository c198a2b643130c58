#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "KXPelorin/CoreServices/Cleaner/PLJunkScanner.h"
#include "Platform/Dispatch.h"
#include "Platform/MetadataQuery.h"
#include "Platform/NotificationCenter.h"

// Where the disk-image search looks: the local computer or the user's home folder.
using PLSearchScopes = std::vector<platform::MetadataSearchScope>;

// Finds disk images and installer packages (kinds of the extension table) with one metadata
// query, skipping hidden folders, the Trash and pseudo filesystems, and delivers them as
// unselected sub-items, largest first. Only the running user's own files are offered, never one a
// running program holds open or a loop device is backed by, nor in the linux layout a virtual
// machine's disk.
//
// No operation waits for the query: the scan starts it and returns, and whatever ends it (the end
// of its gathering, a stop, a newer start) completes the scan. A waiting operation would hold a
// pool thread for work queued behind it, which never runs once the program is exiting.
class PLScanDMG {
public:
    // `kernelRoot` holds the kernel's proc/ and sys/ folders ("/" on a running system).
    explicit PLScanDMG(std::filesystem::path kernelRoot = "/");
    // Ends a scan under way without completing it and waits for the queue's short operations.
    ~PLScanDMG();
    PLScanDMG(const PLScanDMG&) = delete;
    PLScanDMG& operator=(const PLScanDMG&) = delete;

    // Created on first use and reused by every scan.
    platform::MetadataQuery& query();
    std::shared_ptr<platform::dispatch::OperationQueue> queryQueue();

    // Returns at once; `complete` runs later on the query queue, once per start. An empty scope
    // list searches the whole computer.
    void startWithComplete(const std::string& path, const PLSearchScopes& scopes, PLJunkScanCompletion complete);

    // Ends the query once its first gathering is done, and completes the scan.
    void onQueryDidFinishGathering(const platform::Notification& notification);

    // Ends the scan under way: its query stops (or never starts) and the scan completes with
    // nothing (nobody waits for its list, and what was found so far was never checked for use).
    // The next start searches afresh.
    void stop();

    // Largest first; equal sizes keep their order.
    PLJunkItemList descSortedArrayItems(const PLJunkItemList& items);

private:
    // One start: its completion is its own, so a scan ended late never answers a newer start.
    struct Scan {
        std::string path;
        PLJunkScanCompletion complete;
    };
    // What the query held when it stopped for a scan.
    struct Found {
        std::vector<platform::MetadataItem> results;
        std::vector<platform::MetadataUnreadableFolder> unreadable;
        bool stopped = false;  // ended by stop(), not by the end of its gathering
    };

    void scan(const std::shared_ptr<Scan>& scan, const PLSearchScopes& scopes);
    // Under mutex_, with the query stopped: takes the waiting scan and what its query found.
    std::shared_ptr<Scan> takeWaitingLocked(Found& found);
    void complete(const Scan& scan, Found found);

    const std::filesystem::path kernelRoot_;
    std::mutex mutex_;
    std::unique_ptr<platform::MetadataQuery> query_;
    std::shared_ptr<platform::dispatch::OperationQueue> queryQueue_;
    platform::ObserverToken finishObserver_;
    std::shared_ptr<Scan> waiting_;  // started its query and not yet completed
    bool stopped_ = false;           // stop() came after the last start
};
