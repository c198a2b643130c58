#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "Platform/SafeRemoval.h"

class PLLargeFileScanningResultEntry;

// Turns the paths a scan found into result entries under the rules both ways of scanning share:
// a regular file of at least the threshold, one row per inode (a file with two names is listed
// once), never an active swap file or a file in a file system's own lost+found. Dates come from
// statx: creation is the birth time when the file system records one; last use is the access
// time, left out on a mount with noatime so the modification date stands for it.
class PLLargeFileEntryBuilder {
public:
    // Reads the active swap files from <systemRoot>/proc/swaps. `roots` are the folders the scan
    // started at, resolved when it started: each entry's record keeps the one it lies below.
    PLLargeFileEntryBuilder(std::uint64_t threshold, const std::filesystem::path& systemRoot,
                            std::vector<platform::removal::ScanRoot> roots = {});

    // Null when the path is left out. Safe to call from several threads.
    std::shared_ptr<PLLargeFileScanningResultEntry> entryFor(const std::filesystem::path& path);

    // The files of a swaps table (the kernel's octal escapes decoded), each under the root.
    static std::vector<std::filesystem::path> swapFiles(const std::filesystem::path& systemRoot);
    // Whether some folder of the path is the lost+found at the top of a file system.
    static bool isInLostAndFound(const std::filesystem::path& path);

private:
    using Identity = std::pair<dev_t, ino_t>;
    bool isNoatimeMount(const std::filesystem::path& path, dev_t device);

    std::uint64_t threshold_;
    std::vector<platform::removal::ScanRoot> roots_;
    std::set<Identity> swap_;
    std::mutex mutex_;
    std::set<Identity> seen_;
    std::map<dev_t, bool> noatime_;
};
