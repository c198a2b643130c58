#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "KXPelorin/CoreServices/Cleaner/PLBaseCategoryItem.h"
#include "KXPelorin/CoreServices/Cleaner/PLJunkScanner.h"
#include "Platform/FileManager.h"
#include "Platform/RemoteMounts.h"

// The junk scanners' folder listings and their largest-first sort. Holds no state of its own:
// make one per call, or one per scan that notes where it could not look. Symbolic links inside
// a listed folder are listed as themselves and never followed, so no listing leaves the folder
// it was asked for. Another machine's mount point in a listed folder is left out, never looked
// up (our mount table, read as text once per search, names them).
class PLCleanSearch {
public:
    // A search result: each entry once; the set's order means nothing to callers.
    using URLSet = std::set<std::filesystem::path>;
    using ItemList = std::vector<std::shared_ptr<PLBaseCategoryItem>>;

    // One folder's direct entries, as listed under the folder's resolved path.
    struct Enumerator {
        std::filesystem::path folder;
        std::vector<std::filesystem::path> entries;
    };

    PLCleanSearch() = default;
    // Every place the listings (and existsAt) could not read, a missing one aside, is added to
    // `unreadable`, which must outlive the search.
    explicit PLCleanSearch(PLUnreadablePlaces& unreadable) : unreadable_(&unreadable) {}
    virtual ~PLCleanSearch() = default;

    // Whether anything is at `path`, its last component not followed. A place that cannot be
    // looked at (a folder above it without rights) counts as absent and is noted as unreadable.
    bool existsAt(const std::filesystem::path& path);

    // The direct entries of the folder at `path` (its own symbolic links resolved), without
    // names starting with "." when skipHiddenFiles. Nothing when the folder cannot be listed;
    // the error goes to the console unless the path contains "com.apple" or "Cloud".
    virtual std::optional<Enumerator> getEnumeratorWithPath(const std::string& path, bool skipHiddenFiles);

    // The folder's direct entries of every kind.
    virtual URLSet searchFile(const std::string& path, bool skipHiddenFiles = true);

    // The same entries, in name order, each with its own attributes (a link's, not its target's),
    // read relative to the open folder: one system call per entry instead of a path lookup each.
    // Paths are kept as text: a listing of thousands of entries parses none of them.
    struct Entry {
        std::string path;  // the folder's resolved path, "/", the name
        std::string name;
        platform::FileAttributes attributes;
    };
    std::vector<Entry> searchFileWithAttributes(const std::string& path, bool skipHiddenFiles = true);
    // The entries of a folder that a listing gave (its path holds no link): not resolved again.
    std::vector<Entry> searchFileWithAttributes(const Entry& folder, bool skipHiddenFiles = true);

    // Every file within `depth` levels, every folder at that level as one entry, and every
    // folder above it that yields nothing as one entry. Lowers the caller's depth by one,
    // unless the path is empty or the depth negative.
    virtual URLSet searchFile(const std::string& path, long& depth, bool skipHiddenFiles);

    // A new list, largest first (a category by totalSize, a sub-item by size); equal sizes keep
    // their order.
    virtual ItemList descSortedArrayItems(const ItemList& items);

    // The one largest-first sort of the junk lists: each size read once (sub-items may still be
    // loading theirs, and the order must stay consistent); equal sizes keep their order.
    template <class Item, class SizeOf>
    static std::vector<Item> largestFirst(std::vector<Item> items, SizeOf sizeOf) {
        std::vector<std::pair<std::uint64_t, std::size_t>> keyed;
        keyed.reserve(items.size());
        for (std::size_t i = 0; i < items.size(); ++i) keyed.emplace_back(sizeOf(items[i]), i);
        std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        std::vector<Item> sorted;
        sorted.reserve(items.size());
        for (const auto& entry : keyed) sorted.push_back(std::move(items[entry.second]));
        return sorted;
    }
    static ItemList largestFirst(ItemList items);

    // True when `base`/`relative` is reached without passing through a symbolic link, so a
    // listing there stays inside the folder being scanned.
    static bool reachableWithoutLinks(const std::filesystem::path& base, const std::filesystem::path& relative);

    // Adds a place that could not be read, unless it is noted already or the error says it is
    // missing (nothing there is not a place that could not be read).
    void noteUnreadable(const std::filesystem::path& path, const platform::Error& error);

private:
    std::vector<Entry> listResolved(const std::string& folder, const std::string& asked, bool skipHiddenFiles,
                                    bool noFollow);
    // The names to leave out of the listing of `folder`, spelled as the kernel spells it; null when none.
    const std::set<std::string, std::less<>>* remoteMountsIn(const std::filesystem::path& folder);

    PLUnreadablePlaces* unreadable_ = nullptr;
    std::optional<platform::RemoteMounts> remote_;
};
