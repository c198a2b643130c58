#pragma once

#include <filesystem>
#include <mutex>
#include <vector>

#include "KXPelorin/CoreServices/Cleaner/PLJunkScanner.h"

// Lists the entries two levels below the Mail application's downloads folder and its "Mail/V10"
// folder as one flat list of selected sub-items, largest first. The mailboxes themselves (the
// V10 entries) are offered unselected: they hold the user's mail. Links are never followed.
class PLMailCache {
public:
    PLMailCache() = default;
    virtual ~PLMailCache() = default;

    // The two Mail folders under the user's Library, built on first use and kept; empty
    // entries where the layout has no Library folder.
    virtual std::vector<std::filesystem::path> paths();

    // Scans on the calling thread and calls `complete` once, before returning.
    virtual void startWith(const PLJunkScanCompletion& complete);

private:
    std::mutex mutex_;
    std::vector<std::filesystem::path> paths_;
    bool built_ = false;
};
