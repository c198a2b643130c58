#pragma once

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Error.h"
#include "MountTable.h"

namespace platform {

// The mount points of other machines' file systems that a walk passes without a lookup. Looking a
// mount point up (stat, open) asks its server, and a share whose server is gone never answers, so
// they are judged from our mount table's text alone, before anything is looked up.
class RemoteMounts {
public:
    // A network share, a cluster's or a virtual machine host's file system, FUSE other than a local
    // disk (fuseblk), or an automounter.
    static bool asksAnotherMachine(const MountEntry& mount);
    // Our mount table: the system root's (a fixture's) when it has one, else the kernel's.
    static Result<std::vector<MountEntry>> ourMountTable();

    // Passes nothing.
    RemoteMounts() = default;
    // For a walk from `start`, spelled as the walker spells it; the start is resolved once, here,
    // to the kernel's spelling. Mount points at or above the start are the user's choice and walked;
    // those strictly below it are passed.
    RemoteMounts(const std::filesystem::path& start, const std::vector<MountEntry>& mounts);
    // With our mount table; when it cannot be read, passes nothing.
    static RemoteMounts below(const std::filesystem::path& start);

    bool empty() const { return byFolder_.empty(); }
    // The names in `folder` (spelled from the walk's start) to pass, or null when none: one lookup
    // per folder, none per entry.
    const std::set<std::string, std::less<>>* namesIn(const std::filesystem::path& folder) const;
    bool passes(const std::filesystem::path& folder, std::string_view name) const;
    bool passes(const std::filesystem::path& path) const;
    // Whether `path` (spelled from the start) is a passed mount point or lies below one: any
    // lookup of it would ask the share.
    bool passesOnTheWayTo(const std::filesystem::path& path) const;
    // Whether `folder`/`relative` (the folder spelled from the start) is a passed mount point or lies
    // below one below `folder`: each name on the way judged before anything there is looked up.
    bool passesOnTheWayFrom(const std::filesystem::path& folder, const std::filesystem::path& relative) const;

private:
    std::map<std::filesystem::path, std::set<std::string, std::less<>>> byFolder_;
};

}  // namespace platform
