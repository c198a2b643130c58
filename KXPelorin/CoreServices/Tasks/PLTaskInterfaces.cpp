/*
 * Converts raw integers to task status and error code, returning nothing outside each enum's
 * declared range.
 */
#include "KXPelorin/CoreServices/Tasks/PLTaskInterfaces.h"

std::optional<PLTaskStatus> PLTaskStatusFromRaw(std::int64_t raw) {
    if (raw < 0 || raw > 2) return std::nullopt;
    return static_cast<PLTaskStatus>(raw);
}

std::optional<PLTaskErrorCode> PLTaskErrorCodeFromRaw(std::int64_t raw) {
    if (raw < 0 || raw > 4) return std::nullopt;
    return static_cast<PLTaskErrorCode>(raw);
}
