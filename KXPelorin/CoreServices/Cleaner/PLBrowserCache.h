#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KXPelorin/CoreServices/Cleaner/PLCategoryItem.h"
#include "KXPelorin/CoreServices/Cleaner/PLCleanSearch.h"
#include "KXPelorin/CoreServices/Cleaner/PLCleanerRule.h"
#include "KXPelorin/CoreServices/Cleaner/PLJunkScanner.h"

// Lists the caches of Safari, Chrome and Firefox, one category per browser. Everything in a
// browser's cache folders is offered; from a browser's profile folder only the items the rule
// file names as cache (none when the rule file could not be read). Items start unselected.
class PLBrowserCache {
public:
    enum class WebType { safari, chrome, firefox };
    // The browser's bundle identifier.
    static std::string rawValue(WebType type);
    static std::optional<WebType> webType(const std::string& rawValue);

    using Categories = std::vector<std::shared_ptr<PLCategoryItem>>;

    PLBrowserCache() = default;
    virtual ~PLBrowserCache() = default;

    // Scans on the calling thread and calls `complete` once, before returning, with the same
    // three categories (Safari, Chrome, Firefox) on every scan, emptied and refilled.
    virtual void startWith(const std::string& path, const PLJunkScanCompletion& complete);

    // Created on first use and kept.
    PLCleanerRule& rule();
    // Bundle identifier → display name.
    std::map<std::string, std::string>& browserList();
    void setBrowserList(std::map<std::string, std::string> list) { browserList_ = std::move(list); }
    // One per browser of browserList, built on first use.
    Categories& categories();
    void setCategories(Categories categories) { categories_ = std::move(categories); }

private:
    // Adds the browser's items from `folders` to its category, largest first; `search` notes
    // what it could not read.
    void generateFilesArray(const std::vector<std::filesystem::path>& folders, WebType type, PLCleanSearch& search);

    std::unique_ptr<PLCleanerRule> rule_;
    std::optional<std::map<std::string, std::string>> browserList_;
    std::optional<Categories> categories_;
};
