/*
 * Parses INI-style key files into a map from group to key to raw value. `read` loads the whole
 * file and hands the text to `parse`. `parse` walks it line by line, tracking the current group.
 * Lookups through `string` resolve escapes only when a value is asked for; `boolean` builds on
 * `string`.
 */
#include "KXPelorin/CoreServices/Uninstaller/Flatpak/PLKeyFile.h"

#include <fstream>
#include <sstream>

namespace {

// Trims only spaces and tabs; `parse` drops a trailing CR itself.
std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// Maps \s, \n, \t and \r; any other escaped character is kept as itself, so "\\\\" gives "\\". A
// lone trailing backslash is kept. For example, "a\sb" gives "a b".
std::string unescaped(const std::string& value) {
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\\' || i + 1 == value.size()) {
            out += value[i];
            continue;
        }
        switch (value[++i]) {
            case 's': out += ' '; break;
            case 'n': out += '\n'; break;
            case 't': out += '\t'; break;
            case 'r': out += '\r'; break;
            default: out += value[i]; break;
        }
    }
    return out;
}

}  // namespace

PLKeyFile PLKeyFile::read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // An unreadable file gives an empty key file, whose lookups all return nothing.
    if (!in) return {};
    std::ostringstream text;
    text << in.rdbuf();
    return parse(text.str());
}

PLKeyFile PLKeyFile::parse(const std::string& text) {
    PLKeyFile file;
    std::istringstream in(text);
    std::map<std::string, std::string>* group = nullptr;
    for (std::string line; std::getline(in, line);) {
        // Handles CRLF line ends.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::string content = trimmed(line);
        // A line is a comment only when '#' is its first non-blank character.
        if (content.empty() || content.front() == '#') continue;
        if (content.front() == '[') {
            // A broken header clears the current group, so the keys after it are skipped until a
            // valid header appears.
            if (content.back() != ']') {
                group = nullptr;
                continue;
            }
            // A repeated header reopens the same group, whose keys are merged.
            group = &file.groups_[content.substr(1, content.size() - 2)];
            continue;
        }
        const auto equals = content.find('=');
        // Keys before any header, and lines without '=', are ignored.
        if (!group || equals == std::string::npos) continue;
        const std::string key = trimmed(content.substr(0, equals));
        // `emplace` keeps an existing key, so the first occurrence wins; a value may be empty.
        if (!key.empty()) group->emplace(key, trimmed(content.substr(equals + 1)));
    }
    return file;
}

std::optional<std::string> PLKeyFile::string(const std::string& group, const std::string& key) const {
    const auto found = groups_.find(group);
    if (found == groups_.end()) return std::nullopt;
    const auto value = found->second.find(key);
    if (value == found->second.end()) return std::nullopt;
    return unescaped(value->second);
}

bool PLKeyFile::boolean(const std::string& group, const std::string& key) const {
    const auto value = string(group, key);
    // Only "true" or "1" count as true; a missing key is false.
    return value && (*value == "true" || *value == "1");
}
