#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Error.h"

namespace platform {

// One line of the mount table (proc/self/mountinfo), its escapes decoded.
struct MountEntry {
    std::filesystem::path mountPoint;  // as the running system sees it
    std::string source;  // "/dev/sda2", "/dev/mapper/vg-home", "tmpfs" …
    std::string type;    // "ext4", "fuseblk", "fuse.sshfs" …
    unsigned major = 0;  // the device number the kernel gives the mount
    unsigned minor = 0;
    std::uint64_t id = 0;  // the mount id, by which a descriptor's fdinfo names its mount
};

// The kernel's mount table: its one reader, for the disk figures and for telling a network
// mount from a local disk.
class MountTable {
public:
    MountTable() = delete;

    // Every line of the table, in the kernel's order; a line that cannot be read is left out.
    // Fixtures pass a mount table of their own.
    static Result<std::vector<MountEntry>> read(const std::filesystem::path& mountInfo = "/proc/self/mountinfo");

    // The mount that holds `path`: the deepest mount point at or above it, and of several on
    // that point the last, which hides the others.
    static std::optional<MountEntry> holding(const std::vector<MountEntry>& mounts, const std::filesystem::path& path);
};

}  // namespace platform
