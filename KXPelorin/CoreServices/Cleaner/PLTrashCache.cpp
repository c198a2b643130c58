#include "KXPelorin/CoreServices/Cleaner/PLTrashCache.h"

#include <cerrno>
#include <memory>
#include <system_error>

#include "KXPelorin/CoreServices/Cleaner/PLCategorySubItem.h"
#include "KXPelorin/CoreServices/Cleaner/PLCleanSearch.h"
#include "KXPelorin/CoreServices/Permission/PLFilePermission.h"
#include "KXPelorin/CoreServices/Tasks/PLFileObject.h"
#include "PLLib/Logs/PLLog.h"
#include "PLLib/Utility/PLFilePaths.h"
#include "Platform/FileManager.h"
#include "Platform/Trash.h"

namespace fs = std::filesystem;

void PLTrashEntryItem::setPath(std::string path) {
    // Read before the entry's own: should the name be trashed anew between the two looks, the two
    // records disagree and nothing is erased.
    std::optional<platform::ItemIdentity> information;
    const fs::path file = platform::Trash::informationFile(fs::path(path).filename().string());
    if (!file.empty()) {
        if (auto identity = platform::FileManager::defaultManager().identityOfItem(file)) information = *identity;
    }
    {
        std::lock_guard lock(informationMutex_);
        information_ = information;
    }
    PLCategorySubItem::setPath(std::move(path));
}

std::optional<platform::ItemIdentity> PLTrashEntryItem::informationIdentity() const {
    std::lock_guard lock(informationMutex_);
    return information_;
}

fs::path PLTrashCache::trashPaths() {
    std::lock_guard lock(mutex_);
    if (!computed_) {
        trashPaths_ = PLFilePaths::shared().systemTrash();
        computed_ = true;
    }
    return trashPaths_;
}

void PLTrashCache::startWith(const std::string& path, const PLJunkScanCompletion& complete) {
    PLFilePermission::beginAccessingPath(path);
    const fs::path trash = trashPaths();
    PLUnreadablePlaces unreadable;
    PLCleanSearch search(unreadable);
    if (!search.existsAt(trash)) {
        PLFilePermission::endAccessingPath(path);
        if (complete) complete({}, std::move(unreadable));
        return;
    }

    removeLeftovers();
    PLJunkItemList items;
    for (const auto& entry : search.searchFile(trash.string(), false)) {
        // A move or an erase under way: its process finishes with it.
        if (platform::Trash::isPrivateName(entry.filename().string())) continue;
        auto item = std::make_shared<PLTrashEntryItem>();
        item->setPath(entry.string());
        item->setIcon(PLFileObject(entry.string()).fileIcon());
        item->setName(entry.filename().string());
        item->setSelected(true);
        items.push_back(std::move(item));
    }
    PLFilePermission::endAccessingPath(path);

    auto sorted = PLCleanSearch().descSortedArrayItems(items);
    if (complete) complete(std::move(sorted), std::move(unreadable));
}

platform::Result<void> PLTrashCache::removeEntry(const PLCategorySubItem& item) {
    const fs::path entry(item.path());
    const fs::path folder = platform::Trash::filesFolder();
    // The entry's own name, with the folder it lies in resolved, must be a direct child of the Trash.
    const bool inTrash = !folder.empty() && entry.has_filename() &&
                         platform::FileManager::resolvedPath(entry.parent_path()) ==
                             platform::FileManager::resolvedPath(folder);
    if (!inTrash) {
        return platform::Error::fromErrno(ENOENT, "not an entry of the Trash: " + item.path());
    }
    const auto scanned = item.scannedIdentity();
    const auto* listed = dynamic_cast<const PLTrashEntryItem*>(&item);
    // Without what the scan saw of it, it cannot be told from another entry of that name.
    if (!scanned || !listed) {
        return platform::removalError({platform::removal::Status::changed, 0, {}}, entry);
    }
    return platform::Trash::eraseListed(entry.filename().string(), *scanned, listed->informationIdentity());
}

void PLTrashCache::removeLeftovers() {
    if (auto removed = platform::Trash::removeAbandoned(); !removed)
        PLLog::warning("Cannot remove what an ended move left in the Trash: " + removed.error().description());
}
