#include "KXPelorin/CoreServices/Cleaner/PLCleanerRule.h"

#include <fstream>
#include <iostream>
#include <map>
#include <sstream>

#include <nlohmann/json.hpp>

#include "PLLib/Logs/PLLog.h"
#include "Platform/Bundle.h"

namespace {

using Json = nlohmann::json;
using ListMap = std::map<std::string, std::vector<std::string>>;

// Console first (where these messages have always gone), then the log so a broken rule file
// leaves a trace in the user's report.
void report(const std::string& line) {
    std::cout << line << std::endl;
    PLLog::error(line);
}

// An object whose every value is an array of texts; anything else is not a rule section.
std::optional<ListMap> listMap(const Json& object, const char* key) {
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
    if (it == section.end()) return std::nullopt;
    return it->second;
}

}  // namespace

PLCleanerRule::PLCleanerRule() { load(); }

void PLCleanerRule::load() {
    auto bundle = platform::Bundle::main();
    auto file = bundle ? bundle->pathForResource("PLCleanerRule", "json", "Rules") : std::nullopt;
    if (!file) {
        report("JSON file not found");
        return;
    }

    std::ifstream in(*file, std::ios::binary);
    std::stringstream text;
    if (in.is_open()) text << in.rdbuf();
    if (!in.is_open() || in.bad()) {
        report("Error while reading the JSON file: " + file->string() + " cannot be read");
        return;
    }
    Json document;
    try {
        document = Json::parse(text.str());
    } catch (const Json::exception& error) {
        report(std::string("Error while reading the JSON file: ") + error.what());
        return;
    }
    if (!document.is_object()) {
        report("Error while reading the JSON file: the top level is not an object");
        return;
    }

    auto browseCache = document.find("browseCache");
    if (browseCache == document.end() || !browseCache->is_object()) {
        report("Unexpected structure in the JSON file: no \"browseCache\" object");
        return;
    }
    auto chrome = listMap(*browseCache, "chrome");
    auto safari = listMap(*browseCache, "safari");
    auto logs = listMap(document, "logs");
    if (!chrome || !safari || !logs) {
        report("Unexpected structure in the JSON file: \"chrome\", \"safari\" and \"logs\" must map names to lists of texts");
        return;
    }

    chromeExcludeList_ = excludeList(*chrome);
    safariExcludeList_ = excludeList(*safari);
    logExcludeList_ = excludeList(*logs);
}
