#pragma once

#include <cstdint>
#include <optional>

// The junk-cleaner page's scan state.
enum class PLCleanerStatus : std::int64_t {
    idle = 0,      // no result shown
    scanning = 1,  // the cleanup task has started
    scanned = 2,   // the result is shown
    status3 = 3,   // valid, never set
    status4 = 4,   // valid, never set
};

// No case outside 0…4.
inline std::optional<PLCleanerStatus> PLCleanerStatusFromRaw(std::int64_t raw) {
    if (raw < 0 || raw > 4) return std::nullopt;
    return static_cast<PLCleanerStatus>(raw);
}
