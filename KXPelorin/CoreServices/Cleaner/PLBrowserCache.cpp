/*
 * Builds one category per browser and fills it from that browser's known folders. The rule, the
 * browser list and the categories are created on first use and kept. A setter called before the
 * first scan therefore replaces what would have been built. Each scan empties the same categories,
 * then collects entries for every browser through one shared PLCleanSearch. Entries from profile
 * folders are filtered against the rule's lists, and the rest are sorted by size and appended to
 * the browser's category.
 */
#include "KXPelorin/CoreServices/Cleaner/PLBrowserCache.h"

#include <algorithm>
#include <set>
#include <system_error>

#include "KXPelorin/CoreServices/Cleaner/PLCategorySubItem.h"
#include "KXPelorin/CoreServices/Cleaner/PLCleanSearch.h"
#include "KXPelorin/CoreServices/Permission/PLFilePermission.h"
#include "KXPelorin/CoreServices/Tasks/PLFileObject.h"
#include "PLLib/Utility/PLFilePaths.h"
#include "Platform/Bundle.h"

namespace fs = std::filesystem;

namespace {

using WebType = PLBrowserCache::WebType;

struct Folder {
    fs::path path;
    // A profile folder holds the user's own data: only what the rule names as cache leaves it.
    bool isProfile;
};

// Safari and Chrome each have a cache folder and a profile folder, while Firefox has only a cache
// folder. The paths come from the shared path table and may not exist, so generateFilesArray skips
// missing ones.
std::vector<Folder> foldersOf(WebType type) {
    auto& paths = PLFilePaths::shared();
    switch (type) {
    case WebType::safari: return {{paths.safariCache(), false}, {paths.safariLibrary(), true}};
    case WebType::chrome: return {{paths.chromeCache(), false}, {paths.chromeDefault(), true}};
    case WebType::firefox: return {{paths.firefoxCache(), false}};
    }
    return {};
}

std::string iconName(WebType type) {
    switch (type) {
    case WebType::safari: return "icon_cleaner_safari";
    case WebType::chrome: return "icon_cleaner_chrome";
    case WebType::firefox: return "icon_cleaner_firefox";
    }
    return {};
}

// The application's own image when it ships one, else the theme's browser icon.
PLFileIcon categoryIcon(WebType type) {
    // Starts with no file and the theme name. svg is tried before png, and the first resource
    // found is used.
    PLFileIcon icon{{}, "web-browser"};
    if (auto bundle = platform::Bundle::main()) {
        for (const char* extension : {"svg", "png"}) {
            if (auto file = bundle->pathForResource(iconName(type), extension, "Images")) {
                icon.file = *file;
                break;
            }
        }
    }
    return icon;
}

// An absent list names nothing, so in that case every profile entry is skipped.
bool named(const PLCleanerRule::List& list, const std::string& name) {
    return list && std::find(list->begin(), list->end(), name) != list->end();
}

}  // namespace

std::string PLBrowserCache::rawValue(WebType type) {
    switch (type) {
    case WebType::safari: return "com.apple.Safari";
    case WebType::chrome: return "com.google.Chrome";
    case WebType::firefox: return "org.mozilla.firefox";
    }
    return {};
}

std::optional<PLBrowserCache::WebType> PLBrowserCache::webType(const std::string& raw) {
    // Reverse lookup of rawValue; an unknown identifier gives no type.
    for (WebType type : {WebType::safari, WebType::chrome, WebType::firefox}) {
        if (rawValue(type) == raw) return type;
    }
    return std::nullopt;
}

PLCleanerRule& PLBrowserCache::rule() {
    if (!rule_) rule_ = std::make_unique<PLCleanerRule>();
    return *rule_;
}

std::map<std::string, std::string>& PLBrowserCache::browserList() {
    if (!browserList_) {
        // Built only when no list has been set. A list given to setBrowserList, even an empty one,
        // is kept.
        browserList_ = std::map<std::string, std::string>{{rawValue(WebType::safari), "Safari"},
                                                          {rawValue(WebType::chrome), "Chrome"},
                                                          {rawValue(WebType::firefox), "Firefox"}};
    }
    return *browserList_;
}

PLBrowserCache::Categories& PLBrowserCache::categories() {
    if (!categories_) {
        Categories built;
        // Keyed by identifier, which puts Safari, Chrome and Firefox in that order.
        for (const auto& [bundleId, displayName] : browserList()) {
            // Every category starts expanded and confirmed expanded. An identifier that webType
            // does not know keeps the default icon.
            auto category = std::make_shared<PLCategoryItem>();
            category->setName(displayName);
            category->setBundleId(bundleId);
            category->setIsExpand(true);
            category->setConfirmIsExpanded(true);
            if (auto type = webType(bundleId)) category->setIcon(categoryIcon(*type));
            built.push_back(std::move(category));
        }
        categories_ = std::move(built);
    }
    return *categories_;
}

void PLBrowserCache::startWith(const std::string& path, const PLJunkScanCompletion& complete) {
    // Emptying first lets every scan reuse the same category objects without piling up items from
    // earlier scans.
    for (const auto& category : categories()) category->removeAllSubItems();

    // Access to the given path spans the scans of all three browsers, and their unreadable places
    // collect in one list.
    PLFilePermission::beginAccessingPath(path);
    PLUnreadablePlaces unreadable;
    PLCleanSearch search(unreadable);
    // Cache and profile folders are passed together; generateFilesArray tells them apart by
    // matching against foldersOf again.
    for (WebType type : {WebType::safari, WebType::chrome, WebType::firefox}) {
        std::vector<fs::path> folders;
        for (const auto& folder : foldersOf(type)) folders.push_back(folder.path);
        generateFilesArray(folders, type, search);
    }
    PLFilePermission::endAccessingPath(path);

    // The list holds the same category objects that the next scan will empty and refill.
    complete(PLJunkItemList(categories().begin(), categories().end()), std::move(unreadable));
}

void PLBrowserCache::generateFilesArray(const std::vector<fs::path>& folders, WebType type, PLCleanSearch& search) {
    // A folder counts as a profile only when it matches a profile entry of foldersOf; any other
    // folder passed in is treated as a cache folder.
    const auto known = foldersOf(type);
    std::set<fs::path> seen;
    std::vector<std::shared_ptr<PLCategorySubItem>> found;
    for (const fs::path& folder : folders) {
        if (!search.existsAt(folder)) continue;
        const bool profile = std::any_of(known.begin(), known.end(),
                                         [&](const Folder& k) { return k.isProfile && k.path == folder; });
        for (const fs::path& entry : search.searchFile(folder.string(), true)) {
            // A path returned from two folders is listed once.
            if (!seen.insert(entry).second) continue;
            // For Safari and Chrome this creates the rule on the first entry, even one from a
            // cache folder. Firefox never creates it.
            if (type != WebType::firefox) rule();
            if (profile) {
                // From a profile folder, only entries whose exact file name appears on the
                // browser's exclude list are kept.
                const auto& list = type == WebType::safari ? rule().safariExcludeList() : rule().chromeExcludeList();
                if (!named(list, entry.filename().string())) continue;
            }
            auto item = std::make_shared<PLCategorySubItem>();
            item->setPath(entry.string());
            item->setIcon(PLFileObject(entry.string()).fileIcon());
            item->setName(entry.filename().string());
            item->setSelected(false);
            found.push_back(std::move(item));
        }
    }

    // Orders by the size each item holds at this point.
    found = PLCleanSearch::largestFirst(std::move(found), [](const auto& item) { return item->size(); });

    const std::string bundleId = rawValue(type);
    auto& all = categories();
    // Matched by bundle identifier. If a category list set by hand lacks this browser, its items
    // are dropped without notice.
    auto category = std::find_if(all.begin(), all.end(), [&](const auto& c) { return c->bundleId() == bundleId; });
    if (category == all.end()) return;
    for (const auto& item : found) (*category)->addSubItem(item);
}
