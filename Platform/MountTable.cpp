#include "MountTable.h"

#include <cerrno>
#include <charconv>
#include <fstream>
#include <string_view>

#include "ScanFolders.h"

namespace platform {

namespace {

bool isOctal(char c) { return c >= '0' && c <= '7'; }

// The table writes space, tab, newline and backslash in its fields as \ooo.
std::string unescaped(const std::string& field) {
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() && isOctal(field[i + 1]) && isOctal(field[i + 2]) &&
            isOctal(field[i + 3])) {
            out.push_back(static_cast<char>(std::stoi(field.substr(i + 1, 3), nullptr, 8)));
            i += 3;
        } else {
            out.push_back(field[i]);
        }
    }
    return out;
}

std::optional<unsigned> parseNumber(std::string_view text) {
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

// "<id> <parent> <major>:<minor> <root> <mount point> <options> [optional fields] - <type> <source> …"
std::optional<MountEntry> parseLine(const std::string& line) {
    // Fields are parted by one space; the kernel escapes only space, tab, newline and backslash,
    // so any other white space (\r, \v, \f) is part of a field.
    std::vector<std::string> fields;
    for (std::size_t start = 0; start <= line.size();) {
        auto end = line.find(' ', start);
        if (end == std::string::npos) end = line.size();
        fields.push_back(line.substr(start, end - start));
        start = end + 1;
    }
    if (fields.size() < 10) return std::nullopt;
    std::size_t separator = 6;
    while (separator < fields.size() && fields[separator] != "-") ++separator;
    if (separator + 2 >= fields.size()) return std::nullopt;
    MountEntry mount;
    const auto [idEnd, idError] = std::from_chars(fields[0].data(), fields[0].data() + fields[0].size(), mount.id);
    if (idError != std::errc() || idEnd != fields[0].data() + fields[0].size()) return std::nullopt;
    mount.mountPoint = unescaped(fields[4]);
    if (!mount.mountPoint.is_absolute()) return std::nullopt;
    // Without its device number a line would pass for device 0:0.
    const auto colon = fields[2].find(':');
    if (colon == std::string::npos) return std::nullopt;
    const auto major = parseNumber(std::string_view(fields[2]).substr(0, colon));
    const auto minor = parseNumber(std::string_view(fields[2]).substr(colon + 1));
    if (!major || !minor) return std::nullopt;
    mount.major = *major;
    mount.minor = *minor;
    mount.type = unescaped(fields[separator + 1]);
    mount.source = unescaped(fields[separator + 2]);
    return mount;
}

}  // namespace

Result<std::vector<MountEntry>> MountTable::read(const std::filesystem::path& mountInfo) {
    // /proc files report size 0: read as a stream to the end.
    std::ifstream in(mountInfo, std::ios::binary);
    if (!in) return Error::fromErrno(errno ? errno : ENOENT, mountInfo.string());
    std::vector<MountEntry> entries;
    for (std::string line; std::getline(in, line);)
        if (auto mount = parseLine(line)) entries.push_back(std::move(*mount));
    if (in.bad()) return Error::fromErrno(EIO, mountInfo.string());
    return entries;
}

std::optional<MountEntry> MountTable::holding(const std::vector<MountEntry>& mounts, const std::filesystem::path& path) {
    const MountEntry* found = nullptr;
    std::size_t depth = 0;
    for (const auto& mount : mounts) {
        if (!ScanFolders::isAtOrInside(path, mount.mountPoint)) continue;
        std::size_t parts = 0;
        for (const auto& part : mount.mountPoint.lexically_normal())
            if (!part.empty()) ++parts;  // not the trailing "" of "/home/"
        if (found && parts < depth) continue;
        depth = parts;
        found = &mount;
    }
    if (!found) return std::nullopt;
    return *found;
}

}  // namespace platform
