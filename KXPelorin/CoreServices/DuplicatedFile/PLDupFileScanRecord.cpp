/*
 * Builds and checks the scan record of a copy. ofFile and ofFolder turn the scan's PLFileInfo and
 * PLDirectoryInfo tree into a flat list of entries. Paths are relative to the copy, the copy
 * itself comes first and the rest are sorted by path. stateOnDisk reads the copy again with statx,
 * never following links or triggering automounts. For a folder it walks the open directory with
 * openat and readdir into the same form, so the recorded and fresh lists can be compared with
 * plain equality.
 */
#include "KXPelorin/CoreServices/DuplicatedFile/PLDupFileScanRecord.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include "KXPelorin/CoreServices/DuplicatedFile/PLDirectoryInfo.h"
#include "KXPelorin/CoreServices/DuplicatedFile/PLFileInfo.h"

namespace {

using Entry = PLDupFileScanRecord::Entry;

// Maps the scan's kind of entry to the stat type bits that statx reports, so recorded and fresh
// entries agree. An unknown kind becomes 0.
mode_t modeOf(std::filesystem::file_type type) {
    using std::filesystem::file_type;
    switch (type) {
    case file_type::regular: return S_IFREG;
    case file_type::directory: return S_IFDIR;
    case file_type::symlink: return S_IFLNK;
    case file_type::fifo: return S_IFIFO;
    case file_type::socket: return S_IFSOCK;
    case file_type::block: return S_IFBLK;
    case file_type::character: return S_IFCHR;
    default: return 0;
    }
}

Entry entryOf(std::string path, const PLFileInfo& file) {
    // The path, an identity filled in below, and the link's text as the scan read it.
    Entry entry{std::move(path), {}, file.linkTarget};
    entry.identity.type = modeOf(file.type);
    entry.identity.device = file.device;
    entry.identity.inode = file.inode;
    entry.identity.size = file.size;
    entry.identity.modifiedSeconds = file.modifiedSeconds;
    entry.identity.modifiedNanoseconds = file.modifiedNanoseconds;
    return entry;
}

// A folder's entries count by what they hold: its size and time change with every entry.
Entry entryOf(std::string path, const PLDirectoryInfo& folder) {
    // Size and times stay at their defaults, matching readEntry, which stops before filling them
    // for a folder.
    Entry entry{std::move(path), {}, {}};
    entry.identity.type = S_IFDIR;
    entry.identity.device = folder.device;
    entry.identity.inode = folder.inode;
    return entry;
}

// Depth first: a folder's files, then each subfolder followed by its contents, with paths joined
// by '/', for example "a/b.txt". The order does not matter, because ofFolder sorts the entries
// afterwards.
void collect(const PLDirectoryInfo& folder, const std::string& prefix, std::vector<Entry>& out) {
    for (const auto& file : folder.files()) out.push_back(entryOf(prefix + file->name(), *file));
    for (const auto& child : folder.children) {
        const std::string path = prefix + child->name();
        out.push_back(entryOf(path, *child));
        collect(*child, path + "/", out);
    }
}

// What the disk shows now of one entry, in the same terms; false when it cannot be read.
bool readEntry(int folder, const char* name, int flags, Entry& found) {
    struct statx entry {};
    constexpr unsigned kMask = STATX_TYPE | STATX_SIZE | STATX_INO | STATX_MTIME;
    // AT_SYMLINK_NOFOLLOW reads a link itself, and AT_NO_AUTOMOUNT keeps a mount point from being
    // mounted by the read. On failure, errno is left for the caller.
    if (::statx(folder, name, flags | AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, kMask, &entry) != 0) return false;
    auto& identity = found.identity;
    identity.type = entry.stx_mode & S_IFMT;
    // The device number is rebuilt from its major and minor parts, so it can be compared with
    // st_dev, as stateOnDisk does.
    identity.device = makedev(entry.stx_dev_major, entry.stx_dev_minor);
    identity.inode = entry.stx_ino;
    // A folder stops here, with size, time and link text at their defaults, as entryOf leaves them
    // for a folder.
    if (S_ISDIR(entry.stx_mode)) return true;
    identity.size = entry.stx_size;
    identity.modifiedSeconds = entry.stx_mtime.tv_sec;
    identity.modifiedNanoseconds = entry.stx_mtime.tv_nsec;
    if (S_ISLNK(entry.stx_mode)) {
        // One byte more than PATH_MAX. readlinkat adds no terminator, and a result that fills the
        // whole buffer may be cut off, so that case counts as unreadable.
        std::string target(PATH_MAX + 1, '\0');
        const ssize_t length = ::readlinkat(folder, name, target.data(), target.size());
        if (length < 0 || static_cast<std::size_t>(length) >= target.size()) return false;
        target.resize(static_cast<std::size_t>(length));
        found.linkTarget = std::move(target);
    }
    return true;
}

// Lists the open folder `fd` (and below) as entries under `prefix`; false on any read error.
bool walk(int fd, const std::string& prefix, std::vector<Entry>& out) {
    // Lists a duplicate descriptor, since closedir closes the descriptor fdopendir took; the
    // caller's fd stays open for the caller to close.
    const int listing = ::dup(fd);
    DIR* dir = listing < 0 ? nullptr : ::fdopendir(listing);
    if (!dir) {
        if (listing >= 0) ::close(listing);
        return false;
    }
    bool ok = true;
    for (;;) {
        // errno is cleared so that a null from readdir can tell the end of the listing (errno
        // still 0) from a read error.
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (!entry) {
            ok = errno == 0;
            break;
        }
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        Entry found{prefix + name, {}, {}};
        // Each entry is read through the listing's own descriptor, not through a full path.
        if (!readEntry(::dirfd(dir), entry->d_name, 0, found)) {
            ok = false;
            break;
        }
        const bool folder = found.identity.isFolder();
        out.push_back(std::move(found));
        if (!folder) continue;
        // O_NOFOLLOW and O_DIRECTORY make the open fail if the name no longer names a real folder.
        const int child = ::openat(::dirfd(dir), entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (child < 0) {
            ok = false;
            break;
        }
        // The recursion is as deep as the folders; the first failure anywhere stops the whole
        // walk.
        ok = walk(child, prefix + name + "/", out);
        ::close(child);
        if (!ok) break;
    }
    ::closedir(dir);
    return ok;
}

// Plain string order, used on both sides so that recorded and fresh lists come out in the same
// order.
bool byPath(const Entry& a, const Entry& b) { return a.path < b.path; }

}  // namespace

// The inverse of modeOf; a mode of any other kind gives unknown.
std::filesystem::file_type PLDupFileScanRecord::typeOf(mode_t mode) {
    using std::filesystem::file_type;
    if (S_ISREG(mode)) return file_type::regular;
    if (S_ISDIR(mode)) return file_type::directory;
    if (S_ISLNK(mode)) return file_type::symlink;
    if (S_ISFIFO(mode)) return file_type::fifo;
    if (S_ISSOCK(mode)) return file_type::socket;
    if (S_ISBLK(mode)) return file_type::block;
    if (S_ISCHR(mode)) return file_type::character;
    return file_type::unknown;
}

PLDupFileScanRecord PLDupFileScanRecord::ofFile(const PLFileInfo& file) {
    PLDupFileScanRecord record;
    // A file's record is a single entry with an empty path.
    record.entries_.push_back(entryOf(std::string(), file));
    return record;
}

PLDupFileScanRecord PLDupFileScanRecord::ofFolder(const PLDirectoryInfo& folder) {
    PLDupFileScanRecord record;
    record.entries_.push_back(entryOf(std::string(), folder));
    collect(folder, std::string(), record.entries_);
    // The copy itself stays first; only the entries below it are sorted.
    std::sort(record.entries_.begin() + 1, record.entries_.end(), byPath);
    return record;
}

PLDupFileScanRecord::State PLDupFileScanRecord::stateOnDisk(const std::string& path) const {
    Entry now;
    // ENOENT or ENOTDIR mean the path no longer leads to an object. Any other failure to read
    // counts as changed, never gone.
    if (!readEntry(AT_FDCWD, path.c_str(), 0, now))
        return errno == ENOENT || errno == ENOTDIR ? State::gone : State::changed;
    // The top entry must match in full, including a link's text.
    if (!(now == entries_.front())) return State::changed;
    if (!now.identity.isFolder()) return State::unchanged;
    // Opened again for the walk. The open fails when the path no longer names a real folder, and
    // that failure is changed unless it is ENOENT.
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? State::gone : State::changed;
    // The object opened must be the one just checked: a swap in between counts as a change.
    struct stat opened {};
    // found starts with the top entry, as entries_ does, so the two lists line up after sorting.
    std::vector<Entry> found{now};
    // The && chain stops at the first failed test, so walk runs only on the folder just
    // identified.
    const bool same = ::fstat(fd, &opened) == 0 && static_cast<std::uint64_t>(opened.st_ino) == now.identity.inode &&
                      static_cast<std::uint64_t>(opened.st_dev) == now.identity.device && walk(fd, std::string(), found);
    ::close(fd);
    if (!same) return State::changed;
    std::sort(found.begin() + 1, found.end(), byPath);
    // Any added, removed, renamed or altered entry makes the two lists differ.
    if (found != entries_) return State::changed;
    return State::unchanged;
}
