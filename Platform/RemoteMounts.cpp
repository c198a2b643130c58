/*
 * Works out from the mount table's text alone which mount points strictly below a walk's start
 * belong to other machines. It keeps them as folder-to-names sets in the walker's own spelling.
 * ourMountTable supplies the entries, from a fixture under the layout root when that reads, else
 * from the kernel's table, cached per mount namespace. The constructor resolves the start once,
 * and the passes queries then only normalise and look names up.
 */
#include "Platform/RemoteMounts.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <optional>

#include "Platform/FileManager.h"
#include "Platform/FileSystemClass.h"
#include "Platform/Layout.h"
#include "Platform/ScanFolders.h"

namespace platform {

namespace fs = std::filesystem;

namespace {

fs::path normalised(const fs::path& path) {
    // Drops a trailing separator so map keys compare equal: "/a/b/" becomes "/a/b", while "/"
    // stays as it is.
    fs::path n = path.lexically_normal();
    while (!n.has_filename() && n.has_relative_path()) n = n.parent_path();
    return n;
}

}  // namespace

bool RemoteMounts::asksAnotherMachine(const MountEntry& mount) {
    return mount.type == "autofs" || fileSystemClassForMountType(mount.type) == FileSystemClass::remote;
}

Result<std::vector<MountEntry>> RemoteMounts::ourMountTable() {
    const fs::path kernels = "/proc/self/mountinfo";
    const fs::path fixture = Layout::underRoot(kernels);
    // A fixture that cannot be read falls through to the kernel's table.
    if (fixture != kernels)
        if (auto mounts = MountTable::read(fixture)) return mounts;
    // The junk list measures each of its items: the kernel's table is read again only when the
    // kernel says it changed (POLLPRI), or in another mount namespace.
    struct Kept {
        std::mutex mutex;
        int watched = -1;
        ino_t space = 0;
        std::optional<std::vector<MountEntry>> table;
    };
    static auto* cache = new Kept;  // never destroyed: a walk may still read it during exit
    std::lock_guard lock(cache->mutex);
    int& watched = cache->watched;
    ino_t& space = cache->space;
    auto& kept = cache->table;
    struct stat ns {};
    // The namespace inode tells namespaces apart; 0 means the stat failed, and then nothing is
    // cached.
    const ino_t now = ::stat("/proc/self/ns/mnt", &ns) == 0 ? ns.st_ino : 0;
    if (watched < 0 || now != space) {
        if (watched >= 0) ::close(watched);
        watched = ::open(kernels.c_str(), O_RDONLY | O_CLOEXEC);
        space = now;
        kept.reset();
    }
    pollfd change{watched, POLLPRI, 0};
    // With a zero timeout, poll returns nonzero when a change is pending or on error; either way
    // the table is read again.
    if (watched < 0 || now == 0 || ::poll(&change, 1, 0) != 0 || !kept) {
        auto mounts = MountTable::read(kernels);
        if (!mounts) {
            kept.reset();
            return mounts;
        }
        if (watched >= 0 && now != 0) kept = *mounts;
        return mounts;
    }
    return *kept;
}

RemoteMounts::RemoteMounts(const fs::path& start, const std::vector<MountEntry>& mounts) {
    if (start.empty() || !start.is_absolute()) return;
    const fs::path spelled = normalised(start);
    const fs::path resolved = FileManager::resolvedPath(spelled);
    std::set<fs::path> seen;
    for (const auto& entry : mounts) {
        const fs::path point = normalised(entry.mountPoint);
        // Points at or above the start, and repeated points, are skipped, so each point is judged
        // once by the mount that shows on it.
        if (!ScanFolders::isStrictlyInside(point, resolved) || !seen.insert(point).second) continue;
        // Of several mounts on one point the last hides the others.
        const auto shown = MountTable::holding(mounts, point);
        if (!shown || !asksAnotherMachine(*shown)) continue;
        // For start "/home/u" resolved to "/data/u", the mount "/data/u/net/share" becomes
        // "/home/u/net/share", so "share" is filed under "/home/u/net".
        const fs::path below = spelled / point.lexically_relative(resolved);
        byFolder_[below.parent_path()].insert(below.filename().string());
    }
}

RemoteMounts RemoteMounts::below(const fs::path& start) {
    const auto mounts = ourMountTable();
    if (!mounts) return {};
    return RemoteMounts(start, *mounts);
}

const std::set<std::string, std::less<>>* RemoteMounts::namesIn(const fs::path& folder) const {
    if (byFolder_.empty()) return nullptr;
    const auto found = byFolder_.find(normalised(folder));
    return found == byFolder_.end() ? nullptr : &found->second;
}

bool RemoteMounts::passes(const fs::path& folder, std::string_view name) const {
    const auto* names = namesIn(folder);
    return names && names->count(name) > 0;
}

bool RemoteMounts::passes(const fs::path& path) const {
    if (byFolder_.empty()) return false;
    const fs::path n = normalised(path);
    return passes(n.parent_path(), n.filename().string());
}

bool RemoteMounts::passesOnTheWayTo(const fs::path& path) const {
    if (byFolder_.empty()) return false;
    // Walks up from the path itself: for "/s/net/share/x" it asks for x in "/s/net/share", then
    // share in "/s/net", and so on until the root.
    for (fs::path p = normalised(path); p.has_relative_path(); p = p.parent_path())
        if (passes(p.parent_path(), p.filename().string())) return true;
    return false;
}

bool RemoteMounts::passesOnTheWayFrom(const fs::path& folder, const fs::path& relative) const {
    if (byFolder_.empty()) return false;
    fs::path at = normalised(folder);
    for (const auto& name : relative.lexically_normal()) {
        // Empty names from a trailing separator and "." names add no step.
        if (!name.has_filename() || name == ".") continue;
        if (passes(at, name.string())) return true;
        at /= name;
    }
    return false;
}

}  // namespace platform
