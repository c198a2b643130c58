#pragma once

#include <filesystem>
#include <mutex>
#include <string>

#include "KXPelorin/CoreServices/Cleaner/PLJunkScanner.h"
#include "Platform/Error.h"

// Lists what lies in the user's Trash: one selected sub-item per direct entry (hidden ones
// too), largest first. Links in the Trash are listed as themselves and never followed.
class PLTrashCache {
public:
    PLTrashCache() = default;

    // The user's Trash folder (PLFilePaths systemTrash), computed on first use and kept; empty
    // when the layout has none.
    std::filesystem::path trashPaths();

    // Scans on the calling thread and calls `complete` once, before returning.
    void startWith(const std::string& path, const PLJunkScanCompletion& complete);

    // Removes one listed entry through the Trash itself, so its information file goes with it.
    // Fails for anything that is not a direct entry of the Trash folder.
    static platform::Result<void> removeEntry(const std::string& entryPath);

private:
    std::mutex mutex_;
    std::filesystem::path trashPaths_;
    bool computed_ = false;
};
