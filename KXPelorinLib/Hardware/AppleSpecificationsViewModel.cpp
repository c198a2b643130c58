/*
 * Reads the running system's identity from os-release files and the kernel release under a root
 * given by the caller, so any directory tree can stand in for /, and keeps version-to-name tables
 * as pure functions. osReleaseValue is the one reader of os-release; osType, osVersion,
 * osDescription and systemVersion build on it. systemVersion falls back to the kernel release when
 * VERSION_ID does not begin with a number. The model specifier comes from the DMI product name
 * file.
 */
#include "AppleSpecificationsViewModel.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <fstream>
#include <string_view>

namespace fs = std::filesystem;

namespace {

// Removes surrounding blanks, tabs and line ends; text made only of these gives an empty string.
std::string trim(std::string_view text) {
    const auto begin = text.find_first_not_of(" \t\r\n");
    if (begin == std::string_view::npos) return {};
    const auto end = text.find_last_not_of(" \t\r\n");
    return std::string(text.substr(begin, end - begin + 1));
}

// Shell-style: "double quotes" with backslash escapes, 'single quotes' taken as they are.
std::string unquote(const std::string& value) {
    // Single quotes are only stripped, so 'a\b' gives a\b.
    if (value.size() >= 2 && value.front() == '\'' && value.back() == '\'') return value.substr(1, value.size() - 2);
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
        std::string text;
        for (std::size_t i = 1; i + 1 < value.size(); ++i) {
            // A backslash takes the next character as it is, so "a\"b" gives a"b; a backslash
            // right before the closing quote is kept.
            if (value[i] == '\\' && i + 2 < value.size()) ++i;
            text += value[i];
        }
        return text;
    }
    // Unquoted or unbalanced text comes back unchanged.
    return value;
}

// Up to three leading dot-separated numbers, padded with zeros; empty when the text does not
// begin with a number. Leading zeros go ("04" is 4).
std::string threePartVersion(std::string_view text) {
    std::array<unsigned long, 3> parts{};
    std::size_t count = 0;
    std::size_t at = 0;
    // Reads at most three numbers: for "22.04.1-rc" the parts are 22, 4 and 1, reading stops at
    // the dash, and the result is "22.4.1".
    while (count < parts.size() && at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) {
        unsigned long value = 0;
        while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) {
            // Each part is capped at 999999999, so a long run of digits cannot overflow.
            value = std::min<unsigned long>(value * 10 + static_cast<unsigned long>(text[at] - '0'), 999'999'999);
            ++at;
        }
        parts[count++] = value;
        // Stops at the first character after a number that is not a dot, so "5.15-generic" yields
        // 5 and 15, padded to "5.15.0".
        if (at >= text.size() || text[at] != '.') break;
        ++at;
    }
    if (count == 0) return {};
    return std::to_string(parts[0]) + "." + std::to_string(parts[1]) + "." + std::to_string(parts[2]);
}

}  // namespace

AppleSpecificationsViewModel& AppleSpecificationsViewModel::sharedInstance() {
    static AppleSpecificationsViewModel instance;
    return instance;
}

std::optional<std::string> AppleSpecificationsViewModel::osReleaseValue(const std::string& key, const fs::path& root) {
    // usr/lib/os-release is read only when etc/os-release cannot be opened.
    for (const auto* file : {"etc/os-release", "usr/lib/os-release"}) {
        std::ifstream in(root / file);
        if (!in) continue;
        for (std::string line; std::getline(in, line);) {
            const auto equal = line.find('=');
            // Keys are compared after trimming, and the first matching line wins; a line without
            // '=' is skipped.
            if (equal == std::string::npos || trim(std::string_view(line).substr(0, equal)) != key) continue;
            return unquote(trim(std::string_view(line).substr(equal + 1)));
        }
        return std::nullopt;  // the first file that exists is the whole answer
    }
    return std::nullopt;
}

std::string AppleSpecificationsViewModel::osType(const fs::path& root) {
    // An empty NAME falls through to PRETTY_NAME; if both are empty or absent, the result is
    // "Linux".
    for (const auto* key : {"NAME", "PRETTY_NAME"})
        if (auto value = osReleaseValue(key, root); value && !value->empty()) return *value;
    return "Linux";
}

std::string AppleSpecificationsViewModel::osVersion(const fs::path& root) {
    return osReleaseValue("VERSION_ID", root).value_or(std::string());
}

std::string AppleSpecificationsViewModel::osName(const fs::path&) {
    return {};
}

std::string AppleSpecificationsViewModel::osDescription(const fs::path& root) {
    std::string text;
    // Since osName is empty here, NAME="Example" with VERSION_ID="1.0" gives "Example 1.0".
    for (const auto& part : {osType(root), osName(root), osVersion(root)}) {
        const std::string piece = trim(part);
        if (piece.empty()) continue;
        if (!text.empty()) text += ' ';
        text += piece;
    }
    return text;
}

std::string AppleSpecificationsViewModel::systemVersion(const fs::path& root) {
    // VERSION_ID is used when it begins with a number; when it is missing or begins with anything
    // else, the kernel release is tried.
    if (auto version = threePartVersion(trim(osVersion(root))); !version.empty()) return version;
    std::ifstream in(root / "proc/sys/kernel/osrelease");
    std::string release;
    if (!in || !std::getline(in, release)) return {};
    return threePartVersion(trim(release));
}

std::string AppleSpecificationsViewModel::osType(long major, long minor) {
    // Majors other than 10 get the same family as 10.12 and later; within 10, minors below 8 and
    // minors 8 to 11 get the two older family names.
    if (major != 10) return "macOS";
    if (minor < 8) return "Mac OS X";
    if (minor <= 11) return "OS X";
    return "macOS";
}

std::string AppleSpecificationsViewModel::osName(long major, long minor) {
    static const std::array<const char*, 16> tens = {
        "Cheetah",       "Puma",      "Jaguar",   "Panther",    "Tiger",  "Leopard",     "Snow Leopard", "Lion",
        "Mountain Lion", "Mavericks", "Yosemite", "El Capitan", "Sierra", "High Sierra", "Mojave",       "Catalina"};
    switch (major) {
        case 10:
            // The minor indexes the table directly, so 10.0 is the first entry and 10.15 the last;
            // minors outside 0 to 15 give empty text.
            return minor >= 0 && minor < static_cast<long>(tens.size()) ? tens[static_cast<std::size_t>(minor)] : "";
        case 11:
            return "Big Sur";
        case 12:
            return "Monterey";
        case 13:
            return "Ventura";
        case 14:
            return "Sonoma";
        default:
            return "";
    }
}

std::string AppleSpecificationsViewModel::osVersion(long major, long minor, long patch) {
    // No padding or checks: (10, 15, 7) gives "10.15.7".
    return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
}

std::string AppleSpecificationsViewModel::modelSpecifier(const fs::path& root) {
    // Only the first line is used, trimmed; a missing or unreadable file gives empty text.
    std::ifstream in(root / "sys/devices/virtual/dmi/id/product_name");
    std::string line;
    if (!in || !std::getline(in, line)) return {};
    return trim(line);
}
