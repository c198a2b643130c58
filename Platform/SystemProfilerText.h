#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "Value.h"

namespace platform::profiler {

// Texts read from firmware, drivers and monitors end up in a property list: invalid UTF-8 and
// control characters each become U+FFFD, so one odd byte never spoils the document.
std::string cleanText(std::string_view text);
// Cleans every text of the value, dictionary keys included.
void cleanTexts(Value& value);

std::string trimmed(std::string_view text);

// A sysfs or procfs attribute without its surrounding white space; absent when it cannot be
// read or holds nothing.
std::optional<std::string> readAttribute(const std::filesystem::path& path);
std::optional<std::int64_t> readInteger(const std::filesystem::path& path, int base = 10);

// Firmware fill-ins that name nothing ("To Be Filled By O.E.M.", "Default string" …) and blanks.
bool isPlaceholder(std::string_view text);
// A DMI attribute under <root>/sys/class/dmi/id, absent when unreadable or a placeholder.
std::optional<std::string> dmiAttribute(const std::filesystem::path& root, const std::string& name);

// The properties ("E:" lines) of a device in udev's database, <root>/run/udev/data/<id>.
std::map<std::string, std::string> udevProperties(const std::filesystem::path& root, const std::string& deviceId);

// Byte counts as the profiler writes them: "16 GB", "15.5 GB", "512 MB" (units of 1024).
std::string memorySize(std::int64_t bytes);

}  // namespace platform::profiler
