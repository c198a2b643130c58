/*
 * Translates GroupType values to their raw texts and back through one fixed table, searching it
 * linearly in each direction.
 */
#include "KXPelorin/CoreServices/Cleaner/PLJunkGroupType.h"

#include <array>
#include <utility>

namespace {

// Each of the eight enumerators appears exactly once, so the two lookups invert each other:
// "browsers" gives GroupType::browsers and back.
constexpr std::array<std::pair<GroupType, std::string_view>, 8> kGroupTypes{{
    {GroupType::xcode, "xcode"},
    {GroupType::application, "application"},
    {GroupType::cache, "cache"},
    {GroupType::dmg, "dmg"},
    {GroupType::logs, "logs"},
    {GroupType::browsers, "browsers"},
    {GroupType::trash, "trash"},
    {GroupType::mail, "mail"},
}};

}  // namespace

std::string_view rawValue(GroupType type) {
    for (const auto& [value, raw] : kGroupTypes) {
        if (value == type) return raw;
    }
    // Reached only for a value outside the table, such as one cast from an integer; the caller
    // gets an empty view.
    return {};
}

std::optional<GroupType> groupTypeFromRaw(std::string_view raw) {
    for (const auto& [value, text] : kGroupTypes) {
        if (text == raw) return value;
    }
    return std::nullopt;
}
