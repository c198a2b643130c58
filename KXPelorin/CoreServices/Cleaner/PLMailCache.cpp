#include "KXPelorin/CoreServices/Cleaner/PLMailCache.h"

#include <memory>
#include <string>
#include <system_error>
#include <utility>

#include "KXPelorin/CoreServices/Cleaner/PLCategorySubItem.h"
#include "KXPelorin/CoreServices/Cleaner/PLCleanSearch.h"
#include "KXPelorin/CoreServices/Tasks/PLFileObject.h"
#include "PLLib/Extension/NSFileManagerExtension.h"
#include "PLLib/Utility/PLFilePaths.h"
#include "Platform/Layout.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kMailDownloads = "Containers/com.apple.mail/Data/Library/Mail Downloads";
constexpr const char* kMailboxes = "Mail/V10";

bool isRealFolder(const fs::path& entry) {
    std::error_code ec;
    return fs::is_directory(fs::symlink_status(entry, ec));
}

}  // namespace

std::vector<fs::path> PLMailCache::paths() {
    std::lock_guard lock(mutex_);
    if (!built_) {
        // The real Library folder; the linux layout has none, and then neither folder exists.
        const fs::path library = PLFilePaths::shared().userLibraryURL();
        paths_ = {platform::Layout::derive(library, kMailDownloads), platform::Layout::derive(library, kMailboxes)};
        built_ = true;
    }
    return paths_;
}

void PLMailCache::startWith(const PLJunkScanCompletion& complete) {
    const auto folders = paths();
    PLJunkItemList result;
    PLUnreadablePlaces unreadable;
    PLCleanSearch search(unreadable);
    for (std::size_t index = 0; index < folders.size(); ++index) {
        const fs::path& folder = folders[index];
        if (folder.empty() || !folder.is_absolute()) continue;
        // Downloads are disposable copies; the mailboxes are the user's mail and stay unticked.
        const bool selected = index == 0;
        for (const auto& entry : search.searchFile(folder.string(), true)) {
            // An entry that vanished, a file, or a link (which could lead out of the folder)
            // has nothing to list; the other entries still count.
            if (!isRealFolder(entry)) continue;
            for (const auto& inner : search.searchFile(entry.string(), false)) {
                std::error_code ec;
                if (fs::is_symlink(fs::symlink_status(inner, ec))) continue;
                auto item = std::make_shared<PLCategorySubItem>();
                item->setPath(inner.string());
                item->setIcon(PLFileObject(inner.string()).fileIcon());
                item->setSize(NSFileManagerExtension::pl_diskSizeAtPath(inner.string()));
                item->setName(inner.filename().string());
                item->setSelected(selected);
                result.push_back(std::move(item));
            }
        }
    }
    auto sorted = PLCleanSearch().descSortedArrayItems(result);
    if (complete) complete(std::move(sorted), std::move(unreadable));
}
