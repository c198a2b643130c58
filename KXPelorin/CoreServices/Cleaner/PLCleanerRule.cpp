/*
 * Reads the PLCleanerRule rule file at construction and fills the three exclude lists from the
 * excludeList entry of browseCache.chrome, browseCache.safari and logs. All three sections must
 * parse before any list is written, so a wrong shape is reported and leaves every list absent.
 */
#include "KXPelorin/CoreServices/Cleaner/PLCleanerRule.h"

#include <map>

#include "KXPelorin/CoreServices/Cleaner/PLRuleFile.h"

namespace {

using Json = nlohmann::json;
using ListMap = std::map<std::string, std::vector<std::string>>;

// An object whose every value is an array of texts; anything else is not a rule section.
std::optional<ListMap> listMap(const Json& object, const char* key) {
    // One non-array value or non-text element rejects the whole section: {"excludeList": ["a", 1]}
    // gives nullopt.
    auto it = object.find(key);
    if (it == object.end() || !it->is_object()) return std::nullopt;
    ListMap result;
    for (const auto& [name, value] : it->items()) {
        if (!value.is_array()) return std::nullopt;
        std::vector<std::string> texts;
        for (const auto& element : value) {
            if (!element.is_string()) return std::nullopt;
            texts.push_back(element.get<std::string>());
        }
        result.emplace(name, std::move(texts));
    }
    return result;
}

PLCleanerRule::List excludeList(const ListMap& section) {
    auto it = section.find("excludeList");
    // A valid section without the excludeList key gives an absent list, not an empty one.
    if (it == section.end()) return std::nullopt;
    return it->second;
}

}  // namespace

PLCleanerRule::PLCleanerRule() { load(); }

void PLCleanerRule::load() {
    auto loaded = PLRuleFile::load("PLCleanerRule");
    if (!loaded) return;
    const Json& document = *loaded;

    auto browseCache = document.find("browseCache");
    if (browseCache == document.end() || !browseCache->is_object()) {
        PLRuleFile::report("Unexpected structure in the JSON file: no \"browseCache\" object");
        return;
    }
    auto chrome = listMap(*browseCache, "chrome");
    auto safari = listMap(*browseCache, "safari");
    auto logs = listMap(document, "logs");
    if (!chrome || !safari || !logs) {
        PLRuleFile::report("Unexpected structure in the JSON file: \"chrome\", \"safari\" and \"logs\" must map names to lists of texts");
        return;
    }

    // Reached only when all three sections parsed.
    chromeExcludeList_ = excludeList(*chrome);
    safariExcludeList_ = excludeList(*safari);
    logExcludeList_ = excludeList(*logs);
}
