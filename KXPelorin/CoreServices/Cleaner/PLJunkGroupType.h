#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The kinds of junk, one bit each: the keys of the cleanup task's results and of the page's
// groups. Any other value is carried as it is.
enum class PLJunkGroupType : std::uint64_t {
    cache = 1,    // system and application caches
    logs = 2,     // system and application logs
    dmg = 4,      // disk images and installer packages
    browser = 8,  // browser caches, cookies and history
    trash = 16,   // files in the Trash
    xcode = 32,   // Xcode's intermediate build data and indexes
    mail = 64,    // no scanner delivers it
};

constexpr std::uint64_t rawValue(PLJunkGroupType type) { return static_cast<std::uint64_t>(type); }

// The string-keyed kinds of the alternative group model.
enum class GroupType { xcode, application, cache, dmg, logs, browsers, trash, mail };

std::string_view rawValue(GroupType type);
// Exactly the raw texts; no case for any other text.
std::optional<GroupType> groupTypeFromRaw(std::string_view raw);
