#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "KXPelorin/CoreServices/Cleaner/PLCleanSearch.h"
#include "KXPelorin/CoreServices/Cleaner/PLJunkScanner.h"
#include "Platform/Dispatch.h"

// Lists application caches: the entries of the user's caches folder and, per sandbox container,
// the entries of its caches folder (a container with two or more becomes one category). The
// browsers' cache folders are left to the browser scanner so nothing is listed twice.
class PLApplicationCache {
public:
    PLApplicationCache();
    virtual ~PLApplicationCache() = default;

    // Returns at once; `complete` runs once, on the main queue, with the list largest first.
    virtual void startWith(const std::string& path, PLJunkScanCompletion complete);

    platform::dispatch::OperationQueue& queue() { return *queue_; }

private:
    // One folder's direct, non-hidden entries as selected sub-items; `search` notes what it
    // could not read.
    static PLJunkItemList featchSubItems(const std::filesystem::path& folder, PLCleanSearch& search);
    // Every container's caches: a lone entry as itself, more as one category per container.
    static PLJunkItemList featchSandboxSubItems(const std::filesystem::path& containers, PLCleanSearch& search);

    std::unique_ptr<platform::dispatch::OperationQueue> queue_;
    platform::dispatch::Group group_;
};
