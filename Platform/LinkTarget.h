#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include "FileManager.h"
#include "MountTable.h"

namespace platform {

// Where a path leads once its links are followed, found one name at a time from "/" without letting
// the kernel follow anything (at most 40 links, as the kernel). Before a name is looked up, the mount
// table (its text alone) tells whether the name is, or lies below, a mount of another machine's files
// (a network share, FUSE other than a local disk) or an automounter: looking it up would ask that
// machine, and a share whose server is gone never answers. The walk stops there instead.
struct LinkTarget {
    // The walk stopped before such a name: nothing at or below it was looked up.
    bool remote = false;
    // Every link resolved (the part that exists), the rest as written; where it stopped when remote.
    std::filesystem::path path;
    // What the path leads to, when it exists (never when remote).
    std::optional<FileAttributes> attributes;
};

LinkTarget followLocally(const std::filesystem::path& path, const std::vector<MountEntry>& mounts);
// With our own mount table: the system root's (a fixture's) when it has one, else the kernel's. When
// none can be read, every walk counts as remote.
LinkTarget followLocally(const std::filesystem::path& path);

}  // namespace platform
