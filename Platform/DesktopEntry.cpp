/*
 * Reads, edits and writes desktop-entry files made of [group] headers and key=value lines, keeping
 * comments and blank lines where they stand. parse stores each value raw in a Line, with comments
 * and blanks as Lines whose key is empty, either in header_ (before the first group) or in the
 * current group; serialize writes them back in order. Getters unescape on read, and setters escape
 * and then go through setRaw. execLine and execArguments turn an argument list into an Exec value
 * and back, and write replaces the file through a temporary file and a rename.
 */
#include "Platform/DesktopEntry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <sstream>

#include "Platform/UniqueFd.h"

namespace platform {
namespace fs = std::filesystem;

namespace {

bool isKeyCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

// "Name" or "Name[zh_CN]".
bool isValidKey(const std::string& key) {
    // Without '[' the whole key is the base. Example: "Name[zh_CN]" gives base "Name" and locale
    // "zh_CN]".
    std::size_t open = key.find('[');
    std::string base = key.substr(0, open);
    if (base.empty() || !std::all_of(base.begin(), base.end(), isKeyCharacter)) return false;
    if (open == std::string::npos) return true;
    std::string locale = key.substr(open + 1);
    // The rest must be at least one character plus ']' with no other bracket: "Name[]" and
    // "Name[a]b" are both rejected.
    return locale.size() >= 2 && locale.back() == ']' && locale.find_first_of("[]") == locale.size() - 1;
}

bool isBlankOrComment(const std::string& line) {
    auto first = line.find_first_not_of(" \t");
    return first == std::string::npos || line[first] == '#';
}

std::string trim(const std::string& s, const char* what = " \t") {
    auto first = s.find_first_not_of(what);
    if (first == std::string::npos) return {};
    auto last = s.find_last_not_of(what);
    return s.substr(first, last - first + 1);
}

// One escape sequence of a string value; false when `c` does not make one.
bool unescapeCharacter(char c, std::string& out) {
    switch (c) {
        case 's': out += ' '; return true;
        case 'n': out += '\n'; return true;
        case 't': out += '\t'; return true;
        case 'r': out += '\r'; return true;
        case '\\': out += '\\'; return true;
        default: return false;
    }
}

// An unknown escape keeps both characters: "\;" stays "\;", and a trailing backslash is kept as it
// is.
std::string unescape(const std::string& raw) {
    std::string out;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '\\' && i + 1 < raw.size() && unescapeCharacter(raw[i + 1], out)) {
            ++i;
        } else {
            out += raw[i];
        }
    }
    return out;
}

std::string escape(const std::string& value, bool inList) {
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        char c = value[i];
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            // A leading space would be taken for the space around '='.
            case ' ': out += i == 0 ? "\\s" : " "; break;
            // In a list value ';' separates items, so it is escaped there; in a plain string it is
            // an ordinary character.
            case ';':
                out += inList ? "\\;" : ";";
                break;
            default: out += c;
        }
    }
    return out;
}

// "lang_COUNTRY.ENCODING@MODIFIER" → the keys to try, most specific first.
std::vector<std::string> localeCandidates(const std::string& locale) {
    // Example: "sr_RS.UTF-8@latin" gives modifier "latin", then drops ".UTF-8", then splits
    // country "RS" from lang "sr", which yields sr_RS@latin, sr_RS, sr@latin, sr.
    std::string modifier;
    std::string rest = locale;
    if (auto at = rest.find('@'); at != std::string::npos) {
        modifier = rest.substr(at + 1);
        rest.erase(at);
    }
    if (auto dot = rest.find('.'); dot != std::string::npos) rest.erase(dot);
    std::string country;
    if (auto underscore = rest.find('_'); underscore != std::string::npos) {
        country = rest.substr(underscore + 1);
        rest.erase(underscore);
    }
    const std::string& lang = rest;
    // C, POSIX and an empty locale give no candidates, so localeString reads only the unlocalized
    // key.
    if (lang.empty() || lang == "C" || lang == "POSIX") return {};
    std::vector<std::string> candidates;
    if (!country.empty() && !modifier.empty()) candidates.push_back(lang + "_" + country + "@" + modifier);
    if (!country.empty()) candidates.push_back(lang + "_" + country);
    if (!modifier.empty()) candidates.push_back(lang + "@" + modifier);
    candidates.push_back(lang);
    return candidates;
}

// Characters that make an Exec argument need quotes.
bool needsQuotes(const std::string& argument) {
    // An empty argument is quoted so that execArguments reads it back as an empty argument rather
    // than skipping it.
    return argument.empty() || argument.find_first_of(" \t\n\"'\\><~|&;$*?#()`") != std::string::npos;
}

bool isFieldCode(char c) {
    return std::string_view("fFuUdDnNickvm").find(c) != std::string_view::npos;
}

}  // namespace

Result<DesktopEntry> DesktopEntry::read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    // A failed open may leave errno at zero, so ENOENT stands in for an unknown cause.
    if (!in) return Error::fromErrno(errno ? errno : ENOENT, path.string());
    std::ostringstream text;
    text << in.rdbuf();
    auto parsed = parse(text.str());
    if (!parsed)
        return Error{parsed.error().domain, parsed.error().code, path.string() + ": " + parsed.error().message};
    return parsed;
}

Result<DesktopEntry> DesktopEntry::parse(const std::string& text) {
    DesktopEntry entry;
    std::istringstream in(text);
    std::string line;
    int number = 0;
    auto invalid = [&number](const std::string& why) {
        // Every parse error carries the same domain and code; only the message changes, naming the
        // 1-based line and the reason.
        return Error{kCocoaErrorDomain, 259, "line " + std::to_string(number) + ": " + why};
    };
    while (std::getline(in, line)) {
        ++number;
        // A stray carriage return ends no line of its own: every one at the end goes, so what is
        // written reads back the same.
        while (!line.empty() && line.back() == '\r') line.pop_back();
        if (isBlankOrComment(line)) {
            (entry.groups_.empty() ? entry.header_ : entry.groups_.back().lines).push_back({{}, line});
            continue;
        }
        if (line.front() == '[') {
            // "[]" is shorter than three characters and is rejected, as is a line like "[a" that
            // lacks the closing bracket.
            if (line.back() != ']' || line.size() < 3) return invalid("malformed group header");
            std::string name = line.substr(1, line.size() - 2);
            if (name.find_first_of("[]") != std::string::npos) return invalid("malformed group header");
            auto same = [&name](const Group& g) { return g.name == name; };
            if (std::any_of(entry.groups_.begin(), entry.groups_.end(), same)) return invalid("group repeated");
            entry.groups_.push_back({name, {}});
            continue;
        }
        auto equals = line.find('=');
        if (equals == std::string::npos) return invalid("neither a key nor a group");
        if (entry.groups_.empty()) return invalid("key outside a group");
        // The key is trimmed on both sides, but the value loses only its leading spaces and tabs,
        // so trailing whitespace stays part of the raw value.
        std::string key = trim(line.substr(0, equals));
        if (!isValidKey(key)) return invalid("invalid key '" + key + "'");
        Group& group = entry.groups_.back();
        auto sameKey = [&key](const Line& l) { return l.key == key; };
        // A later duplicate is not stored at all, so serialize leaves it out of the rewritten
        // file.
        if (std::any_of(group.lines.begin(), group.lines.end(), sameKey)) continue;  // the first one holds
        std::string value = line.substr(equals + 1);
        auto start = value.find_first_not_of(" \t");
        group.lines.push_back({key, start == std::string::npos ? std::string() : value.substr(start)});
    }
    return entry;
}

// Every line is written with "\n", so a file that lacked a final newline gains one.
std::string DesktopEntry::serialize() const {
    std::string out;
    for (const auto& line : header_) out += line.value + "\n";
    for (const auto& group : groups_) {
        out += "[" + group.name + "]\n";
        for (const auto& line : group.lines)
            out += line.key.empty() ? line.value + "\n" : line.key + "=" + line.value + "\n";
    }
    return out;
}

Result<void> DesktopEntry::write(const fs::path& path) const {
    // The temporary file sits next to the target, so the rename stays on one filesystem and
    // replaces the file in one step; readers see the old file or the new one, never a partial
    // write.
    std::string pattern = path.string() + ".XXXXXX";
    int fd = mkstemp(pattern.data());
    if (fd < 0) return Error::fromErrno(errno, path.string());
    int failure = writeAll(fd, serialize());
    // The permissions are set explicitly because mkstemp creates the file readable only by its
    // owner.
    if (failure == 0 && fchmod(fd, 0644) != 0) failure = errno;
    // Syncing before the rename makes sure the new name never points at contents still waiting to
    // reach the disk.
    if (failure == 0 && fsync(fd) != 0) failure = errno;
    if (close(fd) != 0 && failure == 0) failure = errno;
    if (failure == 0 && rename(pattern.c_str(), path.c_str()) != 0) failure = errno;
    // On any failure the temporary file is removed and the target is left as it was.
    if (failure != 0) {
        unlink(pattern.c_str());
        return Error::fromErrno(failure, path.string());
    }
    return {};
}

std::vector<std::string> DesktopEntry::groups() const {
    std::vector<std::string> names;
    for (const auto& group : groups_) names.push_back(group.name);
    return names;
}

// Comment and blank lines are skipped, and an unknown group yields an empty list.
std::vector<std::string> DesktopEntry::keys(const std::string& group) const {
    std::vector<std::string> names;
    for (const auto& g : groups_)
        if (g.name == group)
            for (const auto& line : g.lines)
                if (!line.key.empty()) names.push_back(line.key);
    return names;
}

bool DesktopEntry::hasKey(const std::string& key, const std::string& group) const {
    return find(key, group) != nullptr;
}

const DesktopEntry::Line* DesktopEntry::find(const std::string& key, const std::string& group) const {
    for (const auto& g : groups_) {
        if (g.name != group) continue;
        for (const auto& line : g.lines)
            if (!line.key.empty() && line.key == key) return &line;
    }
    return nullptr;
}

std::optional<std::string> DesktopEntry::string(const std::string& key, const std::string& group) const {
    const Line* line = find(key, group);
    if (!line) return std::nullopt;
    return unescape(line->value);
}

std::optional<std::string> DesktopEntry::localeString(const std::string& key, const std::string& locale,
                                                      const std::string& group) const {
    for (const auto& candidate : localeCandidates(locale))
        if (auto value = string(key + "[" + candidate + "]", group)) return value;
    return string(key, group);
}

// Only exactly "true" or "false" count; "True", "1" or a missing key all return the fallback.
bool DesktopEntry::boolean(const std::string& key, bool fallback, const std::string& group) const {
    auto value = string(key, group);
    if (value == "true") return true;
    if (value == "false") return false;
    return fallback;
}

// Example: "a;;b\;c;" splits into "a", "", "b;c". The final item is added even without a closing
// ';', but an empty last item is dropped.
std::vector<std::string> DesktopEntry::strings(const std::string& key, const std::string& group) const {
    std::vector<std::string> items;
    const Line* line = find(key, group);
    if (!line) return items;
    const std::string& raw = line->value;
    std::string current;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        char c = raw[i];
        if (c == '\\' && i + 1 < raw.size()) {
            if (raw[i + 1] == ';') {
                current += ';';
                ++i;
            } else if (unescapeCharacter(raw[i + 1], current)) {
                ++i;
            } else {
                current += c;
            }
        } else if (c == ';') {
            items.push_back(std::move(current));
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.empty()) items.push_back(std::move(current));
    return items;
}

void DesktopEntry::setRaw(const std::string& key, const std::string& raw, const std::string& group) {
    auto g = std::find_if(groups_.begin(), groups_.end(), [&group](const Group& x) { return x.name == group; });
    if (g == groups_.end()) {
        // A blank line between groups, as people write them.
        if (!groups_.empty() && (groups_.back().lines.empty() || !groups_.back().lines.back().key.empty() ||
                                 !trim(groups_.back().lines.back().value).empty()))
            groups_.back().lines.push_back({{}, {}});
        groups_.push_back({group, {}});
        g = std::prev(groups_.end());
    }
    for (auto& line : g->lines) {
        // An existing key keeps its position, and only its raw value changes.
        if (line.key == key) {
            line.value = raw;
            return;
        }
    }
    // New keys go after the last key, before the blank lines and comments that close the group.
    auto at = g->lines.end();
    while (at != g->lines.begin() && std::prev(at)->key.empty()) --at;
    g->lines.insert(at, {key, raw});
}

void DesktopEntry::setString(const std::string& key, const std::string& value, const std::string& group) {
    setRaw(key, escape(value, false), group);
}

void DesktopEntry::setLocaleString(const std::string& key, const std::string& locale, const std::string& value,
                                   const std::string& group) {
    // The locale goes into the brackets as given; it is not reduced the way localeCandidates
    // reduces it on read.
    setString(key + "[" + locale + "]", value, group);
}

void DesktopEntry::setBoolean(const std::string& key, bool value, const std::string& group) {
    setRaw(key, value ? "true" : "false", group);
}

void DesktopEntry::setStrings(const std::string& key, const std::vector<std::string>& values,
                              const std::string& group) {
    std::string raw;
    // Each item is followed by ';': {"a", "b;c"} becomes "a;b\;c;", and an empty vector gives an
    // empty value.
    for (const auto& value : values) raw += escape(value, true) + ";";
    setRaw(key, raw, group);
}

void DesktopEntry::remove(const std::string& key, const std::string& group) {
    for (auto& g : groups_)
        if (g.name == group)
            std::erase_if(g.lines, [&key](const Line& line) { return !line.key.empty() && line.key == key; });
}

// Example: {"/usr/bin/app", "my file", "50%"} becomes /usr/bin/app "my file" 50%%. '%' is doubled
// both inside and outside quotes, so execArguments never reads it as a field code.
std::string DesktopEntry::execLine(const std::vector<std::string>& arguments) {
    std::string line;
    for (const auto& argument : arguments) {
        if (!line.empty()) line += ' ';
        bool quoted = needsQuotes(argument);
        if (quoted) line += '"';
        for (char c : argument) {
            if (c == '%') {
                line += "%%";
                continue;
            }
            // Inside quotes only these four characters take a backslash, which are the ones
            // execArguments unescapes.
            if (quoted && (c == '"' || c == '`' || c == '$' || c == '\\')) line += '\\';
            line += c;
        }
        if (quoted) line += '"';
    }
    return line;
}

Result<std::vector<std::string>> DesktopEntry::execArguments(const std::string& exec) {
    std::vector<std::string> arguments;
    auto invalid = [](const std::string& why) { return Error{kCocoaErrorDomain, 259, "Exec: " + why}; };
    std::size_t i = 0;
    while (i < exec.size()) {
        if (exec[i] == ' ' || exec[i] == '\t') {
            ++i;
            continue;
        }
        std::string argument;
        bool literal = false;  // quoted text or plain characters: the argument stays even if empty
        bool inQuotes = false;
        // While inside quotes, spaces do not end the argument, and quotes may sit in the middle of
        // one: a"b c"d reads as "ab cd".
        for (; i < exec.size() && (inQuotes || (exec[i] != ' ' && exec[i] != '\t')); ++i) {
            char c = exec[i];
            if (c == '"') {
                inQuotes = !inQuotes;
                literal = true;
            } else if (c == '\\' && inQuotes && i + 1 < exec.size() &&
                       std::string_view("\"`$\\").find(exec[i + 1]) != std::string_view::npos) {
                // Outside quotes, or before any other character, a backslash is kept as a literal
                // character.
                argument += exec[++i];
            } else if (c == '%') {
                if (i + 1 >= exec.size()) return invalid("'%' at the end");
                char code = exec[++i];
                if (code == '%') {
                    argument += '%';
                    literal = true;
                } else if (!isFieldCode(code)) {
                    return invalid(std::string("unknown field code %") + code);
                }
            } else {
                argument += c;
                literal = true;
            }
        }
        if (inQuotes) return invalid("unterminated quote");
        if (literal) arguments.push_back(std::move(argument));
    }
    return arguments;
}

}  // namespace platform
