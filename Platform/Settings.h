#pragma once

#include <cstdint>
#include <string>

#include "Value.h"

namespace platform {

// Build settings: the flat JSON file KXPelorin/Resources/Settings.json embedded at build time,
// each key overridable by the environment variable KXP_SETTING_<KEY> (read on every call).
class Settings {
public:
    static std::string string(const std::string& key, const std::string& fallback = {});
    static std::int64_t integer(const std::string& key, std::int64_t fallback = 0);
    static double number(const std::string& key, double fallback = 0);
    static bool has(const std::string& key);
    // The embedded values, without overrides.
    static const Dict& embedded();
};

}  // namespace platform
