#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Platform/RemoteMounts.h"

// The folder walk of the large-file scan: the regular files of at least a size below one folder,
// read in parallel with directory descriptors. It never follows a link and never enters a hidden
// entry, an excluded folder, a folder it was told never to enter, a pseudo file system, a network
// or FUSE mount met below the start (the start itself may lie on one), or a file system's own
// lost+found. The mount points of other machines' file systems below the start are passed by name,
// as our mount table gives them, before anything there is looked up: a share whose server is gone
// never answers.
class PLLargeFileWalker {
public:
    using FolderId = std::pair<dev_t, ino_t>;

    struct Options {
        std::uint64_t threshold = 0;
        // Absolute, lexically normal; a folder is pruned when its path equals one of them.
        std::vector<std::filesystem::path> excluded;
        // Folders known by identity, such as /proc, /sys, /dev and /run.
        std::set<FolderId> neverEntered;
    };

    struct Outcome {
        std::vector<std::filesystem::path> found;  // sorted by path
        // Folders that could not be read: how many, and the first few by path.
        std::size_t unreadableCount = 0;
        std::vector<std::string> unreadableFolders;
    };

    static constexpr std::size_t kUnreadableListed = 10;

    // The top folder of a file system (its device differs from the folder above, or it is "/").
    static bool isMountRoot(const std::filesystem::path& folder);

    explicit PLLargeFileWalker(Options options) : options_(std::move(options)) {}

    // Blocks until the walk has ended or `cancelled` was seen. A start that cannot be opened is
    // the caller's to report; here it yields nothing. Reads our mount table once.
    Outcome walk(const std::filesystem::path& start, const std::atomic<bool>& cancelled) const;
    // The same, passing the mount points `passed` names for a start at or above this one.
    Outcome walk(const std::filesystem::path& start, const platform::RemoteMounts& passed,
                 const std::atomic<bool>& cancelled) const;

private:
    Options options_;
};
