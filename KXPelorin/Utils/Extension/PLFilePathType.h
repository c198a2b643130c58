#pragma once

#include <cstdint>
#include <optional>

// The kind of a scan location in the location picker, stored by raw value.
enum class PLFilePathType : std::int64_t {
    root = 0,    // the start-up disk, "/"
    home = 1,    // the user's home folder
    finder = 2,  // a folder chosen in the open panel
};

// No case for a raw value outside 0…2.
inline std::optional<PLFilePathType> PLFilePathTypeFromRaw(std::int64_t raw) {
    if (raw < 0 || raw > 2) return std::nullopt;
    return static_cast<PLFilePathType>(raw);
}
