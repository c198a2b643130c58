/*
 * Converts a raw integer to a page key, accepting only 0 to 5.
 */
#include "PLModule.h"

std::optional<PLModule> PLModuleFromRawValue(int rawValue) {
    if (rawValue < 0 || rawValue > 5) return std::nullopt;
    return static_cast<PLModule>(rawValue);
}
