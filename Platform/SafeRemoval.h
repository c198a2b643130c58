#pragma once

// Removal of what a scan listed, and nothing else: the path is opened from a trusted root folder
// without following any link below it, the item is checked against what the scan saw on the
// final folder's descriptor right before it goes, and a folder's removal never enters another
// mount (compared by mount id, so a bind mount of the same file system counts too). Libc only:
// the privileged helper builds this file into itself.

#include <sys/stat.h>
#include <sys/types.h>

#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform::removal {

// What a scan recorded of an item. A folder is known by device, inode and type (it may gain or
// lose entries); anything else also by size and modification time, since a file rewritten in
// place keeps its inode.
struct Identity {
    std::uint32_t type = 0;  // S_IFMT bits
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t modifiedSeconds = 0;
    std::int64_t modifiedNanoseconds = 0;

    static Identity of(const struct stat& st);
    bool isFolder() const { return (type & S_IFMT) == S_IFDIR; }
    bool isRegularFile() const { return (type & S_IFMT) == S_IFREG; }
    bool matches(const struct stat& st) const;

    // One line of text for the helpers' lists: "<type> <device> <inode> <size> <seconds> <nanoseconds>".
    std::string text() const;
    static std::optional<Identity> fromText(const std::string& text);
    bool operator==(const Identity&) const = default;
};

// The folder a scan started from, resolved once when the scan started (or the user picked it):
// `path` as the scan's paths begin (it may pass through links), `resolved` the same folder with
// every link resolved. A removal of the scan's items is opened from `resolved`, which is trusted;
// below it no link is followed.
struct ScanRoot {
    std::string path;
    std::string resolved;

    // The folder at `path` resolved now; empty when it cannot be (no folder there, not absolute).
    static ScanRoot of(const std::string& path);
    // The folder open as `fd`, which the scan reached by `path`: resolved from the descriptor, so a
    // link on the way switched after the open cannot name another folder. Empty when the folder
    // has no name from here any more (removed, or moved while the name was read).
    static ScanRoot ofOpened(const std::string& path, int fd);
    bool empty() const { return resolved.empty(); }
    // `item` spelled from `resolved`: `item` lies below `path` (whole components) or below
    // `resolved` itself; nothing when it lies below neither.
    std::optional<std::string> resolve(const std::string& item) const;
    bool operator==(const ScanRoot&) const = default;
};

// What a scan saw of one item together with the folder it started from: the one record that
// travels from the scan to the item's removal.
struct Record {
    ScanRoot root;  // empty: the scan told none
    Identity identity;

    // For the helpers' lists: the identity's text, then, with a root, " <length of path> " and the
    // two folders back to back ("<identity> 12 /home/u/Pics/mnt/pics"). An identity's text
    // alone reads as a record without a root.
    std::string text() const;
    static std::optional<Record> fromText(const std::string& text);
    bool operator==(const Record&) const = default;
};

enum class Status {
    removed,
    gone,             // nothing was there
    failed,           // `error` says why
    linkInPath,       // a folder on the way is a symbolic link
    notFolderInPath,  // a folder on the way is something else
    changed,          // the item is not what the scan saw
    mountPoint,       // another file system is mounted there: left in place
    immutable,        // the file (or its folder) carries the immutable or append-only flag
    tooDeep,          // folders nest deeper below the item than kFolderDepthLimit: left in place
    tooDeepPartly,    // the same, but what lay above that depth went: the deeper folders stay
};

// How many levels of folders below an item a removal walks. Each level holds a descriptor and a
// stack frame; rather than overrun either, a branch nested deeper stays (with the folders that hold
// it) and is told in words, while everything else of the item goes.
inline constexpr std::size_t kFolderDepthLimit = 2048;

struct Outcome {
    Status status = Status::removed;
    int error = 0;      // errno for `failed`
    std::string where;  // below the item, the relative path of the first failure; empty: the item itself

    bool ok() const { return status == Status::removed || status == Status::gone; }
};

// "/a/b/c" → {"a","b","c"}; nothing for a path that is not absolute or has an empty, "." or ".."
// component.
std::optional<std::vector<std::string>> components(const std::string& path);

// The longest of `roots` that `path` lies strictly below (whole components), else nullptr.
const std::string* enclosingRoot(const std::vector<std::string>& roots, const std::string& path);

// Opens the folder holding `path`: `root` as it is given (it is trusted), every folder below it
// with O_NOFOLLOW. `path` must lie strictly below `root`. The descriptor (O_RDONLY) or -1 with
// `outcome` telling why; `name` gets the item's own name.
int openParent(const std::string& root, const std::string& path, std::string& name, Outcome& outcome);
// The same from a scan's root: `path` may be spelled from either of its folders.
int openParent(const ScanRoot& root, const std::string& path, std::string& name, Outcome& outcome);

// Removes `name` of the folder `parentFd`. With `expected`, only while the item still is that
// (checked on `parentFd` right before anything goes; an expected non-folder never leads to removing a
// folder); without, whatever is there. A folder goes with its contents, never across a mount; a
// mount point (the item or anything below it) stays and is reported.
Outcome removeEntry(int parentFd, const std::string& name, const Identity* expected);

// The entry names of an open folder (without "." and ".."), in the folder's order; 0 or the errno.
int listNames(int dirFd, std::vector<std::string>& names);

// Whether the entry `name` of `dirFd` is where another file system (or a bind mount) is mounted.
bool isMountPoint(int dirFd, const char* name);

// Whether the open files or folders `first` and `second` lie on one mount (by mount id, so two
// mounts of one file system are two; a file's device is not its mount's on an overlay).
bool onOneMount(int first, int second);

// The reason in words, for people and result lines; a place below the item is told shortened.
std::string describe(const Outcome& outcome);

// How many bytes of a path a reason carries: a walk's place can be thousands of folders deep.
inline constexpr std::size_t kReasonPathLimit = 240;

// `path` as a reason tells it: whole when it fits kReasonPathLimit, else its start and its end
// around "…", cut between folders where it can and never inside a UTF-8 character.
std::string shortened(const std::string& path);

}  // namespace platform::removal
