#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

class PLDirectoryInfo;
class PLFileInfo;

// What the duplicate scan saw of one copy when it listed it, before any content was read: the
// copy's own object and, for a folder, every entry below it (device, inode, kind, size,
// modification time, a link's text). A removal moves a copy only while the disk still shows
// exactly that.
class PLDupFileScanRecord {
public:
    struct Identity {
        std::filesystem::file_type type = std::filesystem::file_type::none;
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        std::uint64_t size = 0;
        std::int64_t modifiedSeconds = 0;
        std::uint32_t modifiedNanoseconds = 0;
        std::string linkTarget;
        bool operator==(const Identity&) const = default;
    };
    // `path` is relative to the copy, "" for the copy itself; sorted by path.
    struct Entry {
        std::string path;
        Identity identity;
    };
    enum class State { unchanged, changed, gone };

    // The kind of entry a stat mode names.
    static std::filesystem::file_type typeOf(mode_t mode);

    static PLDupFileScanRecord ofFile(const PLFileInfo& file);
    static PLDupFileScanRecord ofFolder(const PLDirectoryInfo& folder);

    const std::vector<Entry>& entries() const { return entries_; }
    const Identity& top() const { return entries_.front().identity; }
    // Reads the copy at `path` again, links never followed; a folder is walked whole.
    State stateOnDisk(const std::string& path) const;

private:
    std::vector<Entry> entries_;
};
