#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

// The junk cleaner's rule lists, read once from the bundle resource Rules/PLCleanerRule.json.
// An absent list (the file missing, unreadable or of another shape) differs from an empty one;
// the scanners give each state its own meaning.
class PLCleanerRule {
public:
    using List = std::optional<std::vector<std::string>>;

    // Loads the main bundle's rule file at once; a failed load leaves every list absent.
    PLCleanerRule();

    // Names of Safari library items that count as cache.
    const List& safariExcludeList() const { return safariExcludeList_; }
    void setSafariExcludeList(List list) { safariExcludeList_ = std::move(list); }
    // Names of Chrome profile items that count as cache.
    const List& chromeExcludeList() const { return chromeExcludeList_; }
    void setChromeExcludeList(List list) { chromeExcludeList_ = std::move(list); }
    // Path fragments of sandbox containers whose logs are left alone.
    const List& logExcludeList() const { return logExcludeList_; }
    void setLogExcludeList(List list) { logExcludeList_ = std::move(list); }

private:
    void load();

    List safariExcludeList_;
    List chromeExcludeList_;
    List logExcludeList_;
};
