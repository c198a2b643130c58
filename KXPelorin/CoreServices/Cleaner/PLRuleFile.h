#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

// The junk cleaner's JSON rule files, Rules/<name>.json in the main bundle.
class PLRuleFile {
public:
    // The file's top-level object. A missing file, one that cannot be read, invalid JSON or a top
    // level that is no object gives nothing, after report() has said why.
    static std::optional<nlohmann::json> load(const std::string& name);
    // To the console, where these lines have always gone, and to the log for the user's report.
    static void report(const std::string& line);
};
