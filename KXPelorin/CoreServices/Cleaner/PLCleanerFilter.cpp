#include "KXPelorin/CoreServices/Cleaner/PLCleanerFilter.h"

#include <cstdint>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "PLLib/Logs/PLLog.h"
#include "Platform/Bundle.h"

namespace {

using Json = nlohmann::json;

// The console, where these lines have always gone, and the log for the user's report.
void report(const std::string& line) {
    std::cout << line << std::endl;
    PLLog::error(line);
}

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
    auto bundle = platform::Bundle::main();
    auto file = bundle ? bundle->pathForResource("cleanerConfig", "json", "Rules") : std::nullopt;
    if (!file) {
        report("JSON file not found");
        return {};
    }

    std::ifstream in(*file, std::ios::binary);
    std::stringstream text;
    if (in.is_open()) text << in.rdbuf();
    if (!in.is_open() || in.bad()) {
        report("Error while reading the JSON file: " + file->string() + " cannot be read");
        return {};
    }
    Json document;
    try {
        document = Json::parse(text.str());
    } catch (const Json::exception& error) {
        report(std::string("Error while reading the JSON file: ") + error.what());
        return {};
    }
    if (!document.is_object()) {
        report("Error while reading the JSON file: the top level is not an object");
        return {};
    }

    auto list = document.find("list");
    if (list == document.end() || !list->is_array()) {
        report("Error while reading the JSON file: \"list\" is not an array");
        return {};
    }
    for (const auto& entry : *list) {
        if (!entry.is_object()) {
            report("Error while reading the JSON file: an entry of \"list\" is not an object");
            return {};
        }
    }

    std::vector<PLCleanerGroup> groups;
    groups.reserve(list->size());
    for (const auto& entry : *list) {
        PLCleanerGroup group;
        group.setKey(textMember(entry, "key"));
        group.setTitle(textMember(entry, "title"));
        group.setIcon(textMember(entry, "icon"));
        group.setSelectFlag(selectFlagOf(entry));
        groups.push_back(std::move(group));
    }
    return groups;
}
