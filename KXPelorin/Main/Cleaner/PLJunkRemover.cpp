/*
 * Default removal backend for the junk page. Each method forwards to the platform file manager,
 * the script helpers, PLFilePermission or PLTrashCache, and a few check the path directly with
 * lstat. removeListedItem and identityNow together decide which identity a listed file is compared
 * against when it is removed. beginAccess and endAccess are meant to be paired around a run of
 * removals in one folder.
 */
#include "KXPelorin/Main/Cleaner/PLJunkRemover.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "KXPelorin/CoreServices/AppleScript/PLAppleScript.h"
#include "KXPelorin/CoreServices/Cleaner/PLCategorySubItem.h"
#include "KXPelorin/CoreServices/Cleaner/PLTrashCache.h"
#include "KXPelorin/CoreServices/Permission/PLFilePermission.h"
#include "Platform/FileManager.h"

platform::Result<void> PLJunkRemover::removeItem(const std::string& path) {
    return platform::FileManager::defaultManager().removeItem(path);
}

namespace {

// A program writing the file between the fresh look and the removal makes it "changed" once more:
// a few more looks, then it stays.
constexpr int kGrownFileAttempts = 3;

}  // namespace

platform::Result<void> PLJunkRemover::removeListedItem(const PLCategorySubItem& item, bool grownFileGoes) {
    auto& files = platform::FileManager::defaultManager();
    const auto scanned = item.scannedIdentity();
    // Without the grown-file option, without a scanned identity, or for a folder, the removal
    // makes one comparison against what the scan saw.
    if (!grownFileGoes || !scanned || scanned->isFolder()) return files.removeItem(item.path(), scanned);
    for (int attempt = 1;; ++attempt) {
        // Each attempt takes the identity afresh, so a file written after the scan still matches
        // while its device and inode stay the same.
        auto removed = files.removeItem(item.path(), identityNow(item));
        // The loop stops on success, on any error other than "changed", or at the third attempt,
        // and returns that attempt's result. For example, two "changed" results followed by a
        // success return the success from attempt 3.
        if (removed || attempt == kGrownFileAttempts ||
            !platform::isRemovalError(removed.error(), platform::removal::Status::changed))
            return removed;
    }
}

std::optional<platform::ItemIdentity> PLJunkRemover::identityNow(const PLCategorySubItem& item) {
    const auto scanned = item.scannedIdentity();
    if (!scanned || scanned->isFolder()) return scanned;
    struct stat st {};
    // If the path cannot be read now, the scanned identity is kept and the removal compares
    // against it.
    if (::lstat(item.path().c_str(), &st) != 0) return scanned;
    const auto now = platform::ItemIdentity::of(st);
    // A different file now at the same path keeps the scanned identity, so the new file is
    // compared against what the scan saw and not against itself.
    if (now.type != scanned->type || now.device != scanned->device || now.inode != scanned->inode) return scanned;
    return now;
}

void PLJunkRemover::beginAccess(const std::string& folder) { PLFilePermission::beginAccessingPath(folder); }

void PLJunkRemover::endAccess(const std::string& folder) { PLFilePermission::endAccessingPath(folder); }

bool PLJunkRemover::ownedByAnotherUser(const std::string& path) {
    struct stat st {};
    // A path that cannot be read counts as not owned by another user.
    if (::lstat(path.c_str(), &st) != 0) return false;
    // Root-owned items are not counted here, so only another ordinary user's items answer true.
    return st.st_uid != ::getuid() && st.st_uid != 0;
}

bool PLJunkRemover::needsElevation(const PLCategorySubItem& item) {
    // A root owner recorded on the item asks for elevation even when the file manager reports the
    // path as deletable.
    return item.isRootOwner() || !platform::FileManager::defaultManager().isDeletable(item.path());
}

bool PLJunkRemover::removeWithScript(const std::vector<std::string>& paths, ScriptCompletion completion) {
    // "remove_files": each path answers for itself, none when the script failed as a whole.
    return PLAppleScript::removeFilesWithResults(paths, std::move(completion));
}

bool PLJunkRemover::removeListedWithScript(const std::vector<std::string>& paths,
                                           const std::vector<std::optional<platform::ItemIdentity>>& identities,
                                           ScriptCompletion completion) {
    return PLAppleScript::removeScannedFilesWithResults(paths, identities, std::move(completion));
}

platform::Result<void> PLJunkRemover::eraseTrashEntry(const PLCategorySubItem& entry) {
    return PLTrashCache::removeEntry(entry);
}

void PLJunkRemover::removeTrashLeftovers() { PLTrashCache::removeLeftovers(); }

bool PLJunkRemover::isGone(const std::string& path) {
    struct stat st {};
    // Only ENOENT counts as gone; any other lstat failure, such as EACCES, does not.
    return ::lstat(path.c_str(), &st) != 0 && errno == ENOENT;
}
