#pragma once

#include <cstdint>
#include <optional>

// The kinds of an application's files, in the order the detail shows their groups.
enum class PLRelatedFileType : std::int64_t {
    binary = 0,  // the application bundle itself and merged copies of it
    preference = 1,
    applicationSupport = 2,
    logs = 3,
    others = 4,
};

// No case for any other raw value.
inline std::optional<PLRelatedFileType> PLRelatedFileTypeFromRaw(std::int64_t raw) {
    if (raw < 0 || raw > 4) return std::nullopt;
    return static_cast<PLRelatedFileType>(raw);
}
