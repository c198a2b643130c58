/*
 * Builds the cleaner's group list from the cleanerConfig rule file. The whole "list" array is
 * checked first, and any entry that is not an object is reported and gives an empty list, so a
 * partial list is never returned. Only then is one PLCleanerGroup made per entry, in file order,
 * from its key, title, icon and stateValue.
 */
#include "KXPelorin/CoreServices/Cleaner/PLCleanerFilter.h"

#include <cstdint>
#include <string>

#include "KXPelorin/CoreServices/Cleaner/PLRuleFile.h"

namespace {

using Json = nlohmann::json;

// An absent or non-text member gives an empty string, so "title": 5 yields a blank title rather
// than a failure.
std::string textMember(const Json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return {};
    return it->get<std::string>();
}

// Only a whole number selects; true, 1.0 or "1" do not.
CheckState selectFlagOf(const Json& object) {
    auto it = object.find("stateValue");
    if (it == object.end() || !it->is_number_integer()) return CheckState::off;
    if (it->is_number_unsigned()) return it->get<std::uint64_t>() != 0 ? CheckState::on : CheckState::off;
    return it->get<std::int64_t>() != 0 ? CheckState::on : CheckState::off;
}

}  // namespace

std::vector<PLCleanerGroup> PLCleanerFilter::groups() const {
    auto loaded = PLRuleFile::load("cleanerConfig");
    if (!loaded) return {};
    const Json& document = *loaded;

    auto list = document.find("list");
    if (list == document.end() || !list->is_array()) {
        PLRuleFile::report("Error while reading the JSON file: \"list\" is not an array");
        return {};
    }
    // This pass only validates; building waits until every entry is known to be an object.
    for (const auto& entry : *list) {
        if (!entry.is_object()) {
            PLRuleFile::report("Error while reading the JSON file: an entry of \"list\" is not an object");
            return {};
        }
    }

    std::vector<PLCleanerGroup> groups;
    groups.reserve(list->size());
    for (const auto& entry : *list) {
        PLCleanerGroup group;
        // setKey also derives the group's type and, when the type has one, its description.
        group.setKey(textMember(entry, "key"));
        group.setTitle(textMember(entry, "title"));
        group.setIcon(textMember(entry, "icon"));
        group.setSelectFlag(selectFlagOf(entry));
        groups.push_back(std::move(group));
    }
    return groups;
}
