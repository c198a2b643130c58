#pragma once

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
// running program holds open, nor in the linux layout a virtual machine's disk.
class PLScanDMG {
public:
    PLScanDMG();
    // Releases a scan still waiting and waits for it to complete.
    ~PLScanDMG();
    PLScanDMG(const PLScanDMG&) = delete;
    PLScanDMG& operator=(const PLScanDMG&) = delete;

    // Created on first use and reused by every scan.
    platform::MetadataQuery& query();
    std::shared_ptr<platform::dispatch::OperationQueue> queryQueue();

    // Returns at once; `complete` runs later on the query queue. An empty scope list searches
    // the whole computer.
    void startWithComplete(const std::string& path, const PLSearchScopes& scopes, PLJunkScanCompletion complete);

    // Ends the query once its first gathering is done.
    void onQueryDidFinishGathering(const platform::Notification& notification);

    // Ends the scan under way: its query stops (or never starts) and the scan completes with what
    // was found so far. The next start searches afresh.
    void stop();

    // Largest first; equal sizes keep their order.
    PLJunkItemList descSortedArrayItems(const PLJunkItemList& items);

private:
    void scan(const std::string& path, const PLSearchScopes& scopes);

    std::mutex mutex_;
    std::unique_ptr<platform::MetadataQuery> query_;
    PLJunkScanCompletion completed_;
    std::shared_ptr<platform::dispatch::OperationQueue> queryQueue_;
    platform::ObserverToken finishObserver_;
    bool stopped_ = false;  // stop() came after the last start
};
