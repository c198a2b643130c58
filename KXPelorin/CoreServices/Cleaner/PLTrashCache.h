#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "KXPelorin/CoreServices/Cleaner/PLCategorySubItem.h"
#include "KXPelorin/CoreServices/Cleaner/PLJunkScanner.h"
#include "Platform/Error.h"
#include "Platform/FileManager.h"

// An entry of the Trash as the scan listed it: besides the entry itself, what its information
// file was (nothing: it had none), so that only that very entry is ever erased.
class PLTrashEntryItem : public PLCategorySubItem {
public:
    void setPath(std::string path) override;
    std::optional<platform::ItemIdentity> informationIdentity() const;

private:
    mutable std::mutex informationMutex_;
    std::optional<platform::ItemIdentity> information_;
};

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

    // Removes one listed entry through the Trash itself, so its information file goes with it, only
    // while the entry and its information file are what the scan saw ("changed since the scan"
    // otherwise). Fails for anything that is not a direct entry of the Trash folder.
    static platform::Result<void> removeEntry(const PLCategorySubItem& entry);
    // Removes what moves and erases whose processes ended left in the Trash under private names,
    // which are never listed; a running process's stays.
    static void removeLeftovers();

private:
    std::mutex mutex_;
    std::filesystem::path trashPaths_;
    bool computed_ = false;
};
