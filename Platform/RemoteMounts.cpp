#include "Platform/RemoteMounts.h"

#include "Platform/FileManager.h"
#include "Platform/FileSystemClass.h"
#include "Platform/Layout.h"
#include "Platform/ScanFolders.h"

namespace platform {

namespace fs = std::filesystem;

namespace {

fs::path normalised(const fs::path& path) {
    fs::path n = path.lexically_normal();
    while (!n.has_filename() && n.has_relative_path()) n = n.parent_path();
    return n;
}

}  // namespace

bool RemoteMounts::asksAnotherMachine(const MountEntry& mount) {
    return mount.type == "autofs" || fileSystemClassForMountType(mount.type) == FileSystemClass::remote;
}

Result<std::vector<MountEntry>> RemoteMounts::ourMountTable() {
    auto mounts = MountTable::read(Layout::underRoot("/proc/self/mountinfo"));
    if (!mounts) mounts = MountTable::read();
    return mounts;
}

RemoteMounts::RemoteMounts(const fs::path& start, const std::vector<MountEntry>& mounts) {
    if (start.empty() || !start.is_absolute()) return;
    const fs::path spelled = normalised(start);
    const fs::path resolved = FileManager::resolvedPath(spelled);
    std::set<fs::path> seen;
    for (const auto& entry : mounts) {
        const fs::path point = normalised(entry.mountPoint);
        if (!ScanFolders::isStrictlyInside(point, resolved) || !seen.insert(point).second) continue;
        // Of several mounts on one point the last hides the others.
        const auto shown = MountTable::holding(mounts, point);
        if (!shown || !asksAnotherMachine(*shown)) continue;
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
    for (fs::path n = normalised(path); n.has_relative_path(); n = n.parent_path())
        if (passes(n.parent_path(), n.filename().string())) return true;
    return false;
}

}  // namespace platform
