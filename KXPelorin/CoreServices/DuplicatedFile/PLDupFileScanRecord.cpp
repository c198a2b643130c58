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

using Identity = PLDupFileScanRecord::Identity;
using Entry = PLDupFileScanRecord::Entry;

Identity identityOf(const PLFileInfo& file) {
    Identity identity;
    identity.type = file.type;
    identity.device = file.device;
    identity.inode = file.inode;
    identity.size = file.size;
    identity.modifiedSeconds = file.modifiedSeconds;
    identity.modifiedNanoseconds = file.modifiedNanoseconds;
    identity.linkTarget = file.linkTarget;
    return identity;
}

// A folder's entries count by what they hold: its size and time change with every entry.
Identity identityOf(const PLDirectoryInfo& folder) {
    Identity identity;
    identity.type = std::filesystem::file_type::directory;
    identity.device = folder.device;
    identity.inode = folder.inode;
    return identity;
}

void collect(const PLDirectoryInfo& folder, const std::string& prefix, std::vector<Entry>& out) {
    for (const auto& file : folder.files()) out.push_back({prefix + file->name(), identityOf(*file)});
    for (const auto& child : folder.children) {
        const std::string path = prefix + child->name();
        out.push_back({path, identityOf(*child)});
        collect(*child, path + "/", out);
    }
}

// What the disk shows now of one entry, in the same terms; false when it cannot be read.
bool readIdentity(int folder, const char* name, int flags, Identity& identity) {
    struct statx entry {};
    constexpr unsigned kMask = STATX_TYPE | STATX_SIZE | STATX_INO | STATX_MTIME;
    if (::statx(folder, name, flags | AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, kMask, &entry) != 0) return false;
    identity.type = PLDupFileScanRecord::typeOf(entry.stx_mode);
    identity.device = makedev(entry.stx_dev_major, entry.stx_dev_minor);
    identity.inode = entry.stx_ino;
    if (identity.type == std::filesystem::file_type::directory) return true;
    identity.size = entry.stx_size;
    identity.modifiedSeconds = entry.stx_mtime.tv_sec;
    identity.modifiedNanoseconds = entry.stx_mtime.tv_nsec;
    if (identity.type == std::filesystem::file_type::symlink) {
        std::string target(PATH_MAX + 1, '\0');
        const ssize_t length = ::readlinkat(folder, name, target.data(), target.size());
        if (length < 0 || static_cast<std::size_t>(length) >= target.size()) return false;
        target.resize(static_cast<std::size_t>(length));
        identity.linkTarget = std::move(target);
    }
    return true;
}

// Lists the open folder `fd` (and below) as entries under `prefix`; false on any read error.
bool walk(int fd, const std::string& prefix, std::vector<Entry>& out) {
    const int listing = ::dup(fd);
    DIR* dir = listing < 0 ? nullptr : ::fdopendir(listing);
    if (!dir) {
        if (listing >= 0) ::close(listing);
        return false;
    }
    bool ok = true;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (!entry) {
            ok = errno == 0;
            break;
        }
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        Entry found{prefix + name, {}};
        if (!readIdentity(::dirfd(dir), entry->d_name, 0, found.identity)) {
            ok = false;
            break;
        }
        const bool folder = found.identity.type == std::filesystem::file_type::directory;
        out.push_back(std::move(found));
        if (!folder) continue;
        const int child = ::openat(::dirfd(dir), entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (child < 0) {
            ok = false;
            break;
        }
        ok = walk(child, prefix + name + "/", out);
        ::close(child);
        if (!ok) break;
    }
    ::closedir(dir);
    return ok;
}

bool byPath(const Entry& a, const Entry& b) { return a.path < b.path; }

}  // namespace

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
    record.entries_.push_back({std::string(), identityOf(file)});
    return record;
}

PLDupFileScanRecord PLDupFileScanRecord::ofFolder(const PLDirectoryInfo& folder) {
    PLDupFileScanRecord record;
    record.entries_.push_back({std::string(), identityOf(folder)});
    collect(folder, std::string(), record.entries_);
    std::sort(record.entries_.begin() + 1, record.entries_.end(), byPath);
    return record;
}

PLDupFileScanRecord::State PLDupFileScanRecord::stateOnDisk(const std::string& path) const {
    Identity now;
    if (!readIdentity(AT_FDCWD, path.c_str(), 0, now))
        return errno == ENOENT || errno == ENOTDIR ? State::gone : State::changed;
    if (!(now == top())) return State::changed;
    if (now.type != std::filesystem::file_type::directory) return State::unchanged;
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? State::gone : State::changed;
    // The object opened must be the one just checked: a swap in between counts as a change.
    struct stat opened {};
    std::vector<Entry> found{{std::string(), now}};
    const bool same = ::fstat(fd, &opened) == 0 && static_cast<std::uint64_t>(opened.st_ino) == now.inode &&
                      static_cast<std::uint64_t>(opened.st_dev) == now.device && walk(fd, std::string(), found);
    ::close(fd);
    if (!same) return State::changed;
    std::sort(found.begin() + 1, found.end(), byPath);
    if (found.size() != entries_.size()) return State::changed;
    for (std::size_t i = 0; i < found.size(); ++i)
        if (found[i].path != entries_[i].path || !(found[i].identity == entries_[i].identity)) return State::changed;
    return State::unchanged;
}
