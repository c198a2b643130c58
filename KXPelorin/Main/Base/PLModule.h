#pragma once

#include <optional>

// The key of a page of the main window. Raw value 0 has no name: only the page host's own lookup
// reads it, as the overview page; no list row carries it.
enum class PLModule : int {
    overview = 1,
    cleaner = 2,
    uninstall = 3,
    bigfile = 4,
    duplicatedfile = 5,
};

// 0 to 5; nullopt for any other raw value.
std::optional<PLModule> PLModuleFromRawValue(int rawValue);
inline int PLModuleRawValue(PLModule module) { return static_cast<int>(module); }
