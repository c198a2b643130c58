#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "Platform/SafeRemoval.h"

class PLDirectoryInfo;
class PLFileInfo;

// What the duplicate scan saw of one copy when it listed it, before any content was read: the
// copy's own object and, for a folder, every entry below it (device, inode, kind, size,
// modification time, a link's text). A removal moves a copy only while the disk still shows
// exactly that.
class PLDupFileScanRecord {
public:
    // The identity every removal checks (a folder's own size and time are left 0: they change with
    // every entry), and for a link its text.
    struct Entry {
        std::string path;  // relative to the copy, "" for the copy itself; sorted by path
        platform::removal::Identity identity;
        std::string linkTarget;
        bool operator==(const Entry&) const = default;
    };
    enum class State { unchanged, changed, gone };

    // The kind of entry a stat mode names.
    static std::filesystem::file_type typeOf(mode_t mode);

    static PLDupFileScanRecord ofFile(const PLFileInfo& file);
    static PLDupFileScanRecord ofFolder(const PLDirectoryInfo& folder);

    const std::vector<Entry>& entries() const { return entries_; }
    const platform::removal::Identity& top() const { return entries_.front().identity; }
    // Reads the copy at `path` again, links never followed; a folder is walked whole.
    State stateOnDisk(const std::string& path) const;

private:
    std::vector<Entry> entries_;
};
