/*
 * Bookmark data is a binary property list holding a format version, the absolute path, and the
 * stat device and inode taken at creation. Resolving reads these back and marks the result stale
 * when the item now at that path differs or cannot be examined. Access counting is separate: a
 * process-wide map from normalized path text to a count, guarded by one mutex.
 */
#include "Platform/Bookmarks.h"

#include <sys/stat.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <string>

#include "Platform/PropertyList.h"

namespace platform {
namespace fs = std::filesystem;

namespace {

constexpr std::int64_t kVersion = 1;
constexpr const char* kVersionKey = "version";
constexpr const char* kPathKey = "path";
constexpr const char* kDeviceKey = "device";
constexpr const char* kInodeKey = "inode";

Error notABookmark(const std::string& why) { return Error{kCocoaErrorDomain, 259, "Not a bookmark: " + why}; }

// "/a/b/" and "/a/./b" are the same location for counting.
std::string locationKey(const fs::path& path) {
    // lexically_normal turns "/a/./b" into "/a/b" but keeps the trailing separator of "/a/b/",
    // which the loop strips; the root "/" is kept whole.
    std::string text = path.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

// Guards every read and write of the map returned by accessCounts.
std::mutex countsMutex;
std::map<std::string, int>& accessCounts() {
    static std::map<std::string, int> counts;
    return counts;
}

}  // namespace

Result<Data> Bookmarks::create(const fs::path& path) {
    if (path.empty() || !path.is_absolute()) return notABookmark("\"" + path.string() + "\" is not an absolute path");
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return Error::fromErrno(errno, "Cannot bookmark \"" + path.string() + "\"");
    Dict bookmark{
        {kVersionKey, kVersion},
        {kPathKey, path.string()},
        // Two's complement keeps the full 64 bits of both numbers.
        {kDeviceKey, static_cast<std::int64_t>(info.st_dev)},
        {kInodeKey, static_cast<std::int64_t>(info.st_ino)},
    };
    return PropertyList::serialize(Value(std::move(bookmark)), PropertyList::Format::binary);
}

Result<Bookmarks::Resolved> Bookmarks::resolve(const Data& data) {
    if (data.empty()) return notABookmark("no data");
    auto parsed = PropertyList::parse(data);
    if (!parsed) return notABookmark(parsed.error().message);
    const Value& root = *parsed;
    const auto* version = root[kVersionKey].get<std::int64_t>();
    const auto* path = root[kPathKey].get<std::string>();
    const auto* device = root[kDeviceKey].get<std::int64_t>();
    const auto* inode = root[kInodeKey].get<std::int64_t>();
    if (!version || *version != kVersion) return notABookmark("unknown version");
    if (!path || path->empty() || path->front() != '/' || !device || !inode) return notABookmark("missing fields");

    // Stale until proven otherwise: it turns false only when stat succeeds and both device and
    // inode match, so a vanished or unreadable item stays stale.
    Resolved resolved{fs::path(*path), true};
    struct stat info {};
    if (::stat(path->c_str(), &info) == 0)
        resolved.isStale = static_cast<std::int64_t>(info.st_dev) != *device ||
                           static_cast<std::int64_t>(info.st_ino) != *inode;
    return resolved;
}

bool Bookmarks::startAccessing(const fs::path& path) {
    if (path.empty()) return false;
    std::error_code ec;
    if (!fs::exists(path, ec)) return false;
    std::lock_guard lock(countsMutex);
    ++accessCounts()[locationKey(path)];
    return true;
}

void Bookmarks::stopAccessing(const fs::path& path) {
    if (path.empty()) return;
    std::lock_guard lock(countsMutex);
    auto& counts = accessCounts();
    auto it = counts.find(locationKey(path));
    if (it == counts.end()) return;
    // Dropping the entry at zero keeps the map from growing and lets accessCount answer 0 through
    // its not-found branch.
    if (--it->second <= 0) counts.erase(it);
}

int Bookmarks::accessCount(const fs::path& path) {
    std::lock_guard lock(countsMutex);
    const auto& counts = accessCounts();
    auto it = counts.find(locationKey(path));
    return it == counts.end() ? 0 : it->second;
}

}  // namespace platform
