#include "KXPelorin/CoreServices/Cleaner/PLCleanSearch.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <iostream>
#include <system_error>

#include "KXPelorin/CoreServices/Cleaner/PLCategoryItem.h"
#include "Platform/FileManager.h"
#include "Platform/SafeRemoval.h"
#include "Platform/UniqueFd.h"

namespace {

// Read off the text: this runs for every listed entry.
bool isHiddenName(const std::filesystem::path& entry) {
    const std::string& text = entry.native();
    const auto slash = text.rfind('/');
    const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
    return start < text.size() && text[start] == '.';
}

void reportListingError(const std::filesystem::path& folder, const std::string& description) {
    const std::string text = folder.string();
    // System and cloud folders refuse listing routinely; their errors are noise.
    if (text.find("com.apple") != std::string::npos || text.find("Cloud") != std::string::npos) return;
    std::cout << "❎ error :" << description << std::endl;
}

// The folder's own links resolved, as the listings report their entries.
std::filesystem::path resolvedFolder(const std::string& path) { return platform::FileManager::resolvedPath(path); }

std::uint64_t sortSize(const std::shared_ptr<PLBaseCategoryItem>& item) {
    if (!item) return 0;
    if (auto category = std::dynamic_pointer_cast<PLCategoryItem>(item)) return category->totalSize();
    return item->size();
}

}  // namespace

void PLCleanSearch::noteUnreadable(const std::filesystem::path& path, const platform::Error& error) {
    // Nothing there is not a place that could not be read.
    if (error.domain == platform::kCocoaErrorDomain && error.code == platform::kFileNoSuchFileErrorCode) return;
    if (error.domain == platform::kPosixErrorDomain && error.code == ENOTDIR) return;
    if (!unreadable_) return;
    const bool noted = std::any_of(unreadable_->begin(), unreadable_->end(),
                                   [&](const PLUnreadablePlace& place) { return place.path == path; });
    if (!noted) unreadable_->push_back({path, error});
}

bool PLCleanSearch::existsAt(const std::filesystem::path& path) {
    if (path.empty()) return false;
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) return true;
    noteUnreadable(path, platform::Error::fromErrno(errno, "cannot look at " + path.string()));
    return false;
}

std::optional<PLCleanSearch::Enumerator> PLCleanSearch::getEnumeratorWithPath(const std::string& path,
                                                                             bool skipHiddenFiles) {
    const std::filesystem::path folder = resolvedFolder(path);

    auto names = platform::FileManager::defaultManager().contentsOfDirectory(folder);
    if (!names) {
        reportListingError(folder, names.error().description());
        noteUnreadable(path, names.error());
        return std::nullopt;
    }
    Enumerator enumerator{folder, {}};
    enumerator.entries.reserve(names->size());
    // One open folder for every entry's look, not one lookup of the folder per entry.
    const platform::UniqueFd dir(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    const auto* remote = remoteMountsIn(folder);
    for (const auto& name : *names) {
        if (skipHiddenFiles && isHiddenName(name)) continue;
        if (remote && remote->count(name.native())) continue;
        // What is mounted below a scanned folder is another file system's, never junk of this one.
        if (dir.ok() && platform::removal::isMountPoint(dir.get(), name.c_str())) continue;
        enumerator.entries.push_back(folder / name);
    }
    return enumerator;
}

PLCleanSearch::URLSet PLCleanSearch::searchFile(const std::string& path, bool skipHiddenFiles) {
    URLSet found;
    if (path.empty()) return found;
    auto enumerator = getEnumeratorWithPath(path, skipHiddenFiles);
    if (!enumerator) return found;
    for (auto& entry : enumerator->entries) {
        if (skipHiddenFiles && isHiddenName(entry)) continue;
        // Listed in name order, which is the set's order for entries of one folder.
        found.insert(found.end(), std::move(entry));
    }
    return found;
}

std::vector<PLCleanSearch::Entry> PLCleanSearch::searchFileWithAttributes(const std::string& path,
                                                                          bool skipHiddenFiles) {
    if (path.empty()) return {};
    return listResolved(resolvedFolder(path).string(), path, skipHiddenFiles, false);
}

std::vector<PLCleanSearch::Entry> PLCleanSearch::searchFileWithAttributes(const Entry& folder, bool skipHiddenFiles) {
    if (!folder.attributes.isDirectory()) return {};
    // Replaced by a link since it was listed: not followed out of the folder being scanned.
    return listResolved(folder.path, folder.path, skipHiddenFiles, true);
}

std::vector<PLCleanSearch::Entry> PLCleanSearch::listResolved(const std::string& folder, const std::string& asked,
                                                             bool skipHiddenFiles, bool noFollow) {
    std::vector<Entry> found;
    auto cannotRead = [&](int error, const std::string& where) {
        return platform::Error::fromErrno(error, "cannot read \"" + where + "\"");
    };
    const platform::UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (noFollow ? O_NOFOLLOW : 0)));
    if (!dir.ok()) {
        // A listed folder that became a link since is gone from where it was seen.
        if (noFollow && errno == ELOOP) return found;
        const auto error = cannotRead(errno, folder);
        reportListingError(folder, error.description());
        noteUnreadable(asked, error);
        return found;
    }
    std::vector<std::string> names;
    if (const int error = platform::removal::listNames(dir.get(), names)) {
        noteUnreadable(asked, cannotRead(error, folder));
        if (names.empty()) return found;
    }
    std::sort(names.begin(), names.end());
    found.reserve(names.size());
    std::string prefix = folder;
    if (prefix.empty() || prefix.back() != '/') prefix += '/';
    bool entryUnreadable = false;
    const auto* remote = remoteMountsIn(folder);
    for (auto& name : names) {
        if (skipHiddenFiles && name.front() == '.') continue;
        if (remote && remote->count(name)) continue;
        platform::FileAttributes attributes;
        if (const int error = platform::attributesOfEntry(dir.get(), name.c_str(), attributes)) {
            // An entry that vanished since the listing is simply gone; any other failure leaves
            // part of the folder unknown.
            if (!entryUnreadable && error != ENOENT) {
                entryUnreadable = true;
                noteUnreadable(asked, cannotRead(error, prefix + name));
            }
            continue;
        }
        // What is mounted below a scanned folder is another file system's, never junk of this one.
        if (attributes.isMountPoint) continue;
        found.push_back({prefix + name, std::move(name), attributes});
    }
    return found;
}

const std::set<std::string, std::less<>>* PLCleanSearch::remoteMountsIn(const std::filesystem::path& folder) {
    // A listing spells its entries from its folder's resolved path, the kernel's spelling: judged
    // from "/", every mount point is passed by the listing of the folder that holds it, and a
    // folder that is itself a share is listed as asked.
    if (!remote_) remote_ = platform::RemoteMounts::below("/");
    return remote_->namesIn(folder);
}

PLCleanSearch::URLSet PLCleanSearch::searchFile(const std::string& path, long& depth, bool skipHiddenFiles) {
    URLSet found;
    if (path.empty() || depth < 0) return found;
    auto enumerator = getEnumeratorWithPath(path, skipHiddenFiles);
    depth -= 1;
    if (depth < 0 || !enumerator) return found;

    auto& files = platform::FileManager::defaultManager();
    for (const auto& entry : enumerator->entries) {
        // The entry itself, never what a link points to: a link is listed, not entered.
        auto attributes = files.attributesOfItem(entry, false);
        if (!attributes) continue;
        if (!attributes->isDirectory()) {
            found.insert(entry);
            continue;
        }
        long subDepth = depth;
        URLSet below = searchFile(entry.string(), subDepth, skipHiddenFiles);
        if (below.empty()) {
            found.insert(entry);
        } else {
            found.insert(below.begin(), below.end());
        }
    }
    return found;
}

PLCleanSearch::ItemList PLCleanSearch::descSortedArrayItems(const ItemList& items) { return largestFirst(items); }

PLCleanSearch::ItemList PLCleanSearch::largestFirst(ItemList items) { return largestFirst(std::move(items), sortSize); }

bool PLCleanSearch::reachableWithoutLinks(const std::filesystem::path& base, const std::filesystem::path& relative) {
    auto isLink = [](const std::filesystem::path& path) {
        std::error_code ec;
        return std::filesystem::is_symlink(std::filesystem::symlink_status(path, ec));
    };
    std::filesystem::path current = base;
    if (isLink(current)) return false;
    for (const auto& part : relative) {
        current /= part;
        if (isLink(current)) return false;
    }
    return true;
}
