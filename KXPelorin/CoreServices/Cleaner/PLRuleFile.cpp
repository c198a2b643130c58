#include "KXPelorin/CoreServices/Cleaner/PLRuleFile.h"

#include <fstream>
#include <iostream>
#include <sstream>

#include "PLLib/Logs/PLLog.h"
#include "Platform/Bundle.h"

std::optional<nlohmann::json> PLRuleFile::load(const std::string& name) {
    auto bundle = platform::Bundle::main();
    auto file = bundle ? bundle->pathForResource(name, "json", "Rules") : std::nullopt;
    if (!file) {
        report("JSON file not found");
        return std::nullopt;
    }

    std::ifstream in(*file, std::ios::binary);
    std::stringstream text;
    if (in.is_open()) text << in.rdbuf();
    if (!in.is_open() || in.bad()) {
        report("Error while reading the JSON file: " + file->string() + " cannot be read");
        return std::nullopt;
    }
    nlohmann::json document;
    try {
        document = nlohmann::json::parse(text.str());
    } catch (const nlohmann::json::exception& error) {
        report(std::string("Error while reading the JSON file: ") + error.what());
        return std::nullopt;
    }
    if (!document.is_object()) {
        report("Error while reading the JSON file: the top level is not an object");
        return std::nullopt;
    }
    return document;
}

void PLRuleFile::report(const std::string& line) {
    std::cout << line << std::endl;
    PLLog::error(line);
}
