#include "KXPelorin/CoreServices/Cleaner/PLApplicationCache.h"

#include <algorithm>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "KXPelorin/CoreServices/Cleaner/PLCategoryItem.h"
#include "KXPelorin/CoreServices/Cleaner/PLCategorySubItem.h"
#include "KXPelorin/CoreServices/Cleaner/PLCleanSearch.h"
#include "KXPelorin/CoreServices/Permission/PLFilePermission.h"
#include "KXPelorin/CoreServices/Tasks/PLFileObject.h"
#include "PLLib/Logs/PLLog.h"
#include "PLLib/Utility/PLFilePaths.h"
#include "Platform/Layout.h"
#include "Platform/LinkTarget.h"
#include "Platform/RemoteMounts.h"
#include "Platform/ScanFolders.h"

namespace fs = std::filesystem;

namespace {

// The caches folder of one container, relative to the container folder.
fs::path containerCaches() {
    return platform::Layout::kind() == platform::LayoutKind::macos ? fs::path("Data/Library/Caches") : fs::path("cache");
}

// The path with every link resolved (the part that exists); none when resolving could ask another
// machine: a share whose server is gone never answers.
std::optional<fs::path> resolvedLocally(const fs::path& path) {
    auto target = platform::followLocally(path);
    if (target.remote) return std::nullopt;
    return std::move(target.path);
}

// The folders the browser scanner lists; an entry that is one of them, or holds one, is its.
// One that lies in the folder being listed is spelt also as the listing spells its entries, from
// `listedAs`: a folder reached through a link onto a share is never resolved here, yet its
// listing gives the resolved names.
std::vector<fs::path> browserFolders(const fs::path& listed, const fs::path& listedAs) {
    auto& paths = PLFilePaths::shared();
    std::vector<fs::path> folders;
    for (const fs::path& folder : {paths.safariCache(), paths.safariLibrary(), paths.chromeCache(),
                                   paths.chromeDefault(), paths.firefoxCache()}) {
        if (folder.empty()) continue;
        folders.push_back(folder.lexically_normal());
        if (const auto resolved = resolvedLocally(folder)) folders.push_back(*resolved);
        if (!listedAs.empty() && platform::ScanFolders::isAtOrInside(folder, listed))
            folders.push_back((listedAs / folder.lexically_normal().lexically_relative(listed.lexically_normal())).lexically_normal());
    }
    return folders;
}

// Compared as the entry itself and as what it resolves to, so a browser folder reached through
// a link is still recognised. A listing's entry lies in its folder's resolved path already: only
// a link has anything left to resolve. A link that may lead onto a share is judged by its own name:
// listed here, only the link itself can go, never what it leads to.
bool ownedByBrowserScanner(const PLCleanSearch::Entry& listed, const std::vector<fs::path>& browsers) {
    const fs::path entry = listed.path;
    const fs::path candidates[] = {entry, listed.attributes.isSymlink() ? resolvedLocally(entry).value_or(entry) : entry};
    return std::any_of(browsers.begin(), browsers.end(), [&](const fs::path& browser) {
        return std::any_of(std::begin(candidates), std::end(candidates),
                           [&](const fs::path& candidate) { return platform::ScanFolders::isAtOrInside(browser, candidate); });
    });
}

int processorCount() {
    const unsigned count = std::thread::hardware_concurrency();
    return count == 0 ? 1 : static_cast<int>(count);
}

}  // namespace

PLApplicationCache::PLApplicationCache()
    : queue_(std::make_unique<platform::dispatch::OperationQueue>(processorCount())) {}

void PLApplicationCache::startWith(const std::string& path, PLJunkScanCompletion complete) {
    struct Shared {
        std::mutex mutex;
        PLJunkItemList items;
        PLUnreadablePlaces unreadable;
    };
    auto shared = std::make_shared<Shared>();
    auto append = [shared](PLJunkItemList found, PLUnreadablePlaces unreadable) {
        std::lock_guard lock(shared->mutex);
        shared->items.insert(shared->items.end(), found.begin(), found.end());
        shared->unreadable.insert(shared->unreadable.end(), unreadable.begin(), unreadable.end());
    };
    // The listings use nothing of the scanner, so a scan always completes, whatever becomes of it.
    auto group = group_;

    group.enter();
    queue_->addOperation([path, append, group]() mutable {
        PLLog::debug("nonsandbox cache start");
        PLFilePermission::beginAccessingPath(path);
        PLUnreadablePlaces unreadable;
        PLCleanSearch search(unreadable);
        PLJunkItemList found = featchSubItems(PLFilePaths::shared().userCaches(), search);
        PLFilePermission::endAccessingPath(path);
        append(std::move(found), std::move(unreadable));
        PLLog::debug("nonsandbox cache end");
        group.leave();
    });
    group.enter();
    queue_->addOperation([path, append, group]() mutable {
        PLLog::debug("sandbox cache start");
        PLFilePermission::beginAccessingPath(path);
        PLUnreadablePlaces unreadable;
        PLCleanSearch search(unreadable);
        PLJunkItemList found = featchSandboxSubItems(PLFilePaths::shared().sandboxContainer(), search);
        PLFilePermission::endAccessingPath(path);
        append(std::move(found), std::move(unreadable));
        PLLog::debug("sandbox cache end");
        group.leave();
    });
    group.notify(platform::dispatch::mainQueue(), [shared, complete = std::move(complete)] {
        PLJunkItemList sorted;
        PLUnreadablePlaces unreadable;
        {
            std::lock_guard lock(shared->mutex);
            sorted = PLCleanSearch().descSortedArrayItems(shared->items);
            unreadable = std::move(shared->unreadable);
        }
        if (complete) complete(std::move(sorted), std::move(unreadable));
    });
}

PLJunkItemList PLApplicationCache::featchSubItems(const fs::path& folder, PLCleanSearch& search) {
    PLJunkItemList items;
    if (!search.existsAt(folder)) return items;
    auto entries = search.searchFileWithAttributes(folder.string(), true);
    if (entries.empty()) return items;
    const auto browsers = browserFolders(folder, fs::path(entries.front().path).parent_path());
    for (auto& entry : entries) {
        if (ownedByBrowserScanner(entry, browsers)) continue;
        PLFileObject file(entry.path);
        auto item = std::make_shared<PLCategorySubItem>();
        item->setPath(std::move(entry.path), entry.attributes);
        item->setIcon(file.fileIcon());
        item->setName(std::move(entry.name));
        item->setDisplayName(file.displayName());
        item->setSelected(true);
        items.push_back(std::move(item));
    }
    return items;
}

PLJunkItemList PLApplicationCache::featchSandboxSubItems(const fs::path& containers, PLCleanSearch& search) {
    PLJunkItemList result;
    if (!search.existsAt(containers)) return result;
    const fs::path relative = containerCaches();
    // Listed containers are spelled as the kernel spells them, as our mount table does: a caches
    // folder on another machine's mount is passed before anything on the way there is looked up.
    const auto remote = platform::RemoteMounts::below("/");
    for (const fs::path& container : search.searchFile(containers.string(), true)) {
        if (remote.passesOnTheWayFrom(container, relative)) continue;
        if (!PLCleanSearch::reachableWithoutLinks(container, relative)) continue;
        const fs::path caches = container / relative;
        std::error_code ec;
        if (!search.existsAt(caches) || !fs::is_directory(fs::symlink_status(caches, ec))) continue;
        PLJunkItemList found = featchSubItems(caches, search);
        if (found.empty()) continue;
        if (found.size() == 1) {
            result.push_back(found.front());
            continue;
        }
        auto category = std::make_shared<PLCategoryItem>();
        category->setIcon(PLFileIcon{{}, "folder"});
        category->setName(container.filename().string());
        category->setIsExpand(true);
        category->setConfirmIsExpanded(true);
        for (auto& item : found) category->addSubItem(std::static_pointer_cast<PLCategorySubItem>(item));
        result.push_back(std::move(category));
    }
    return result;
}
