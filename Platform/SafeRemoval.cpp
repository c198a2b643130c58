/*
 * Removes a file or a folder tree below a chosen root without following symbolic links or entering
 * another mount, and reports the first failure as an Outcome. openParent opens the item's parent
 * from the root, using one openat2 call that refuses links or, failing that, a step-by-step
 * O_NOFOLLOW walk. removeEntry then checks the entry against an optional Identity and unlinks it,
 * or clears a folder through removeFolder, whose Walk keeps the first failure and its path
 * relative to the item. Identity and Record turn into a space-separated text and back, so a
 * scanned item can be checked again later, and ScanRoot maps items between a root as given and its
 * resolved form. describe and shortened turn an Outcome into a readable reason.
 */
#include "Platform/SafeRemoval.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <sys/ioctl.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace platform::removal {

namespace {

// Owns one descriptor and closes it when destroyed unless release() handed it on; copying is
// deleted so a descriptor is never closed twice.
struct Fd {
    int fd = -1;
    explicit Fd(int value) : fd(value) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
    // Used by openParent to return the opened folder to its caller, who then owns it.
    int release() {
        int value = fd;
        fd = -1;
        return value;
    }
};

// Where an open file or folder lives: its mount, device and whether it is a mount's root.
struct Place {
    // Zero when statx did not report a mount id; oneMount then compares devices instead.
    std::uint64_t mountId = 0;
    std::uint64_t device = 0;
    bool mountRoot = false;
};

// Describes `name` under `dirFd` without following a final link or triggering an automount; the
// mount-root flag counts only when the kernel's attribute mask says it supports that flag.
bool placeOf(int dirFd, const char* name, int flags, Place& place) {
    struct statx sx {};
    if (::statx(dirFd, name, flags | AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_MNT_ID | STATX_INO, &sx) != 0)
        return false;
    place.mountId = (sx.stx_mask & STATX_MNT_ID) ? sx.stx_mnt_id : 0;
    place.device = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    place.mountRoot = (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) && (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT);
    return true;
}

// With AT_EMPTY_PATH and an empty name, statx describes the open descriptor itself.
bool placeOfFd(int fd, Place& place) { return placeOf(fd, "", AT_EMPTY_PATH, place); }

// One mount: the same mount id, or without one, the same device.
bool oneMount(const Place& first, const Place& second) {
    // Ids are compared only when both are known; for example, ids 0 and 42 fall back to comparing
    // devices.
    if (first.mountId && second.mountId) return first.mountId == second.mountId;
    return first.device == second.device;
}

// A folder is on the mount of its parent unless it is a mount's root or lies on another mount.
bool sameMount(const Place& inner, const Place& outer) { return !inner.mountRoot && oneMount(inner, outer); }

// An empty start adds no leading slash: join("", "a") is "a" and join("a", "b") is "a/b", so kept
// places stay relative to the item.
std::string join(const std::string& where, const std::string& name) { return where.empty() ? name : where + "/" + name; }

// Only the first failure is recorded: once the status is no longer removed, later calls change
// nothing.
void keepFirst(Outcome& first, Status status, int error, const std::string& where) {
    if (first.status != Status::removed) return;
    first.status = status;
    first.error = error;
    first.where = where;
}

// The immutable or append-only flag on the entry (files and folders only: nothing else is opened).
bool carriesImmutableFlag(int dirFd, const char* name) {
    // Only regular files and folders are opened; any other type, or a failed open or ioctl, counts
    // as not flagged.
    struct stat st {};
    if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return false;
    Fd fd(::openat(dirFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.fd < 0) return false;
    int flags = 0;
    if (::ioctl(fd.fd, FS_IOC_GETFLAGS, &flags) != 0) return false;
    return (flags & (FS_IMMUTABLE_FL | FS_APPEND_FL)) != 0;
}

// A failed unlink: an immutable item (or folder) says so, anything else keeps its errno.
void keepUnlinkFailure(Outcome& first, int error, int dirFd, const char* name, const std::string& where) {
    // EPERM can come from a flag on the item or on the folder holding it (".", relative to dirFd),
    // so both are checked; an EPERM with neither flag set is kept as failed.
    if (error == EPERM && (carriesImmutableFlag(dirFd, name) || carriesImmutableFlag(dirFd, ".")))
        keepFirst(first, Status::immutable, error, where);
    else
        keepFirst(first, Status::failed, error, where);
}

// Why the way to the item could not be walked.
Outcome walkFailure(int error, bool link) {
    // A link takes precedence over the errno; ENOENT means the item is gone, and any other error
    // is failed.
    if (link) return {Status::linkInPath, error, {}};
    if (error == ENOTDIR) return {Status::notFolderInPath, error, {}};
    return {error == ENOENT ? Status::gone : Status::failed, error, {}};
}

}  // namespace

// fdopendir takes ownership of the descriptor it gets and closedir closes it, so a duplicate is
// used and dirFd stays open. Returns 0 or the errno of the failure; names read before an error
// stay in `names`.
int listNames(int dirFd, std::vector<std::string>& names) {
    int copy = ::fcntl(dirFd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return errno;
    DIR* dir = ::fdopendir(copy);
    if (!dir) {
        int error = errno;
        ::close(copy);
        return error;
    }
    ::rewinddir(dir);
    int error = 0;
    for (;;) {
        // readdir returns null both at the end and on error; clearing errno first tells the two
        // apart.
        errno = 0;
        dirent* entry = ::readdir(dir);
        if (!entry) {
            error = errno;
            break;
        }
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) names.push_back(entry->d_name);
    }
    ::closedir(dir);
    return error;
}

namespace {

// One item's walk through its folders: the names from below the item down to the folder at hand.
// A failure's place is spelled out only when it is the one kept; a path held at every level would
// grow with the square of the depth.
struct Walk {
    // Each pointer refers to an element of a `names` vector in an active removeFolder frame, and
    // it is popped before that frame returns.
    std::vector<const std::string*> names;
    Outcome& first;
    // Checked at the end to tell tooDeep from tooDeepPartly.
    bool removedAny = false;  // whether anything below the item went: a branch left too deep is then a part

    // For example, names {"a", "b"} and child "c" give "a/b/c"; with no names the result is the
    // child alone, or "" for the item itself.
    std::string where(const std::string* child = nullptr) const {
        std::string text;
        for (const std::string* name : names) text = join(text, *name);
        return child ? join(text, *child) : text;
    }
    // The guard skips building the path string when a failure is already kept.
    void keep(Status status, int error, const std::string* child = nullptr) {
        if (first.status == Status::removed) keepFirst(first, status, error, where(child));
    }
    void keepUnlink(int error, int dirFd, const std::string* name, const std::string* child = nullptr) {
        if (first.status == Status::removed) keepUnlinkFailure(first, error, dirFd, name->c_str(), where(child));
    }
};

// Removes the folder `name` of `parentFd` (on the mount `parent`) and what it holds.
void removeFolder(int parentFd, const std::string& name, const Place& parent, Walk& walk, const Identity* expected) {
    // O_NOFOLLOW makes a link put in place of the folder fail to open rather than be followed.
    // ENOENT means the folder vanished, which is no failure.
    Fd fd(::openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.fd < 0) {
        const int error = errno;
        if (error == ENOENT) return;
        // A file put in its place gives ENOTDIR, and a link gives ELOOP.
        if (error == ENOTDIR || error == ELOOP) {
            walk.keep(Status::changed, error);  // swapped since it was looked at
            return;
        }
        // An empty folder we may not read can still go.
        if (::unlinkat(parentFd, name.c_str(), AT_REMOVEDIR) == 0) {
            walk.removedAny = true;
            return;
        }
        // The error kept is the one from opening, not from the failed rmdir.
        walk.keep(Status::failed, error);
        return;
    }
    struct stat st {};
    Place own;
    // The checks use the descriptor just opened, so they apply to exactly the folder that will be
    // read, even if the name is swapped meanwhile.
    if (::fstat(fd.fd, &st) != 0 || !placeOfFd(fd.fd, own)) {
        walk.keep(Status::failed, errno);
        return;
    }
    // Only the top folder is passed `expected`; recursive calls pass nullptr. For a folder,
    // matches compares type, device and inode only.
    if (expected && !expected->matches(st)) {
        walk.keep(Status::changed, 0);
        return;
    }
    // A mount root or a folder on another mount is left whole, so nothing on another file system
    // is removed.
    if (!sameMount(own, parent)) {
        walk.keep(Status::mountPoint, 0);
        return;
    }
    std::vector<std::string> names;
    // A listing error is kept, but the names read before it are still removed.
    if (int error = listNames(fd.fd, names)) walk.keep(Status::failed, error);
    for (const auto& child : names) {
        struct stat cst {};
        // An entry that vanished between listing and stat is skipped without a failure.
        if (::fstatat(fd.fd, child.c_str(), &cst, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT) walk.keep(Status::failed, errno, &child);
            continue;
        }
        if (S_ISDIR(cst.st_mode)) {
            // names.size() is the depth of this folder below the item. At the limit, subfolders
            // are left and kept as tooDeep; this folder's own rmdir then fails too, but that later
            // failure is not kept over tooDeep.
            if (walk.names.size() >= kFolderDepthLimit) {
                walk.keep(Status::tooDeep, 0, &child);
                continue;
            }
            // Pushed before the recursion and popped after it, so where() always names the folder
            // being worked on.
            walk.names.push_back(&child);
            removeFolder(fd.fd, child, own, walk, nullptr);
            walk.names.pop_back();
        } else if (::unlinkat(fd.fd, child.c_str(), 0) == 0) {
            walk.removedAny = true;
        } else if (errno != ENOENT) {
            const int error = errno;
            // A file bind-mounted here fails to unlink with EBUSY and is reported as the mount
            // point it is.
            if (error == EBUSY && isMountPoint(fd.fd, child.c_str()))
                walk.keep(Status::mountPoint, 0, &child);
            else
                walk.keepUnlink(error, fd.fd, &child, &child);
        }
    }
    // Runs after the children; if any stayed, rmdir fails, and because a failure was already kept
    // for them, that later error is dropped.
    if (::unlinkat(parentFd, name.c_str(), AT_REMOVEDIR) == 0)
        walk.removedAny = true;
    else if (errno != ENOENT)
        walk.keepUnlink(errno, parentFd, &name);
}

}  // namespace

// Captures what removeEntry later compares: type bits, device, inode, size and modification time.
Identity Identity::of(const struct stat& st) {
    Identity identity;
    identity.type = st.st_mode & S_IFMT;
    identity.device = st.st_dev;
    identity.inode = st.st_ino;
    identity.size = static_cast<std::uint64_t>(st.st_size);
    identity.modifiedSeconds = st.st_mtim.tv_sec;
    identity.modifiedNanoseconds = st.st_mtim.tv_nsec;
    return identity;
}

// A folder matches by type, device and inode alone, because its size and time change as entries
// come and go; a file needs size and modification time exact too.
bool Identity::matches(const struct stat& st) const {
    if ((st.st_mode & S_IFMT) != (type & S_IFMT) || st.st_dev != device || st.st_ino != inode) return false;
    if (S_ISDIR(st.st_mode)) return true;
    return static_cast<std::uint64_t>(st.st_size) == size && st.st_mtim.tv_sec == modifiedSeconds &&
           st.st_mtim.tv_nsec == modifiedNanoseconds;
}

// Six decimal fields with single spaces between them, for example "32768 64769 12 5 100 7".
std::string Identity::text() const {
    return std::to_string(type) + " " + std::to_string(device) + " " + std::to_string(inode) + " " +
           std::to_string(size) + " " + std::to_string(modifiedSeconds) + " " + std::to_string(modifiedNanoseconds);
}

// Strict inverse of text(): single separators, digits only, each value at most INT64_MAX, and
// nothing after the sixth field.
std::optional<Identity> Identity::fromText(const std::string& text) {
    std::int64_t fields[6] = {};
    const char* at = text.c_str();
    for (int i = 0; i < 6; ++i) {
        if (i > 0 && *at++ != ' ') return std::nullopt;
        // strtoull would accept leading spaces and a sign, so each field must start with a digit.
        if (*at < '0' || *at > '9') return std::nullopt;
        char* end = nullptr;
        errno = 0;
        const unsigned long long value = std::strtoull(at, &end, 10);
        if (errno || end == at || value > static_cast<unsigned long long>(INT64_MAX)) return std::nullopt;
        fields[i] = static_cast<std::int64_t>(value);
        at = end;
    }
    // The type must be non-zero and carry only S_IFMT bits; nanoseconds must stay below one
    // second.
    if (*at != '\0' || fields[0] == 0 || (fields[0] & ~static_cast<std::int64_t>(S_IFMT)) != 0) return std::nullopt;
    if (fields[5] >= 1000000000) return std::nullopt;
    Identity identity;
    identity.type = static_cast<std::uint32_t>(fields[0]);
    identity.device = static_cast<std::uint64_t>(fields[1]);
    identity.inode = static_cast<std::uint64_t>(fields[2]);
    identity.size = static_cast<std::uint64_t>(fields[3]);
    identity.modifiedSeconds = fields[4];
    identity.modifiedNanoseconds = fields[5];
    return identity;
}

namespace {

// "/a//b/" → "/a/b"; the path as given when it is not absolute.
std::string withSingleSeparators(const std::string& path) {
    // Collapses runs of slashes and drops trailing ones; "/" and "//" both become "/".
    std::string out;
    for (char c : path)
        if (c != '/' || out.empty() || out.back() != '/') out += c;
    while (out.size() > 1 && out.back() == '/') out.pop_back();
    return out;
}

// What lies below `folder` in `path` ("" for nothing: `path` is not strictly below it).
std::string below(const std::string& folder, const std::string& path) {
    // `path` must already be normalized, since components rejects double or trailing slashes. For
    // example, folder "/a/" and path "/a/b/c" give "/b/c", while "/a" itself or "/ab/c" give "".
    const auto folderParts = components(withSingleSeparators(folder));
    const auto parts = components(path);
    if (!folderParts || !parts || parts->size() <= folderParts->size() ||
        !std::equal(folderParts->begin(), folderParts->end(), parts->begin()))
        return {};
    std::string rest;
    for (std::size_t i = folderParts->size(); i < parts->size(); ++i) rest += "/" + (*parts)[i];
    return rest;
}

}  // namespace

// Keeps the normalized path as given and the realpath result as `resolved`. The result is empty
// when the path is relative, holds "." or "..", cannot be resolved, or is not a folder.
ScanRoot ScanRoot::of(const std::string& given) {
    const std::string path = withSingleSeparators(given);
    if (!components(path)) return {};
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real) return {};
    std::string resolved = real;
    std::free(real);
    struct stat st {};
    if (::stat(resolved.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return {};
    return {path, resolved};
}

// The resolved name comes from the kernel's link for the open descriptor and is accepted only if
// it still names that same folder by device and inode.
ScanRoot ScanRoot::ofOpened(const std::string& given, int fd) {
    const std::string path = withSingleSeparators(given);
    struct stat opened {};
    if (!components(path) || ::fstat(fd, &opened) != 0 || !S_ISDIR(opened.st_mode)) return {};
    char resolved[PATH_MAX];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t length = ::readlink(link.c_str(), resolved, sizeof resolved);
    // readlink adds no terminator; a length that fills the buffer may be truncated and is refused,
    // as is a name that is not absolute.
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof resolved || resolved[0] != '/') return {};
    const std::string name(resolved, static_cast<std::size_t>(length));
    // The kernel's name of a removed folder ends in " (deleted)"; a moved one names what is there now.
    struct stat named {};
    if (::stat(name.c_str(), &named) != 0 || named.st_dev != opened.st_dev || named.st_ino != opened.st_ino) return {};
    return {path, name};
}

// An item below the given path is respelled below the resolved one; for example, path "/home/u/l",
// resolved "/d/u" and item "/home/u/l/x" give "/d/u/x". An item already below `resolved` is
// returned normalized, and the root itself gives nullopt.
std::optional<std::string> ScanRoot::resolve(const std::string& item) const {
    if (empty()) return std::nullopt;
    const std::string path = withSingleSeparators(item);
    if (const std::string rest = below(this->path, path); !rest.empty())
        return (resolved == "/" ? std::string() : resolved) + rest;
    if (!below(resolved, path).empty()) return path;
    return std::nullopt;
}

// The length of the given path lets fromText split it from the resolved one, even though paths may
// hold spaces: path "/a b" and resolved "/c" append " 4 /a b/c".
std::string Record::text() const {
    std::string out = identity.text();
    if (!root.empty()) out += " " + std::to_string(root.path.size()) + " " + root.path + root.resolved;
    return out;
}

std::optional<Record> Record::fromText(const std::string& text) {
    // The identity's six fields hold no space of their own.
    std::size_t end = 0;
    // After six searches `end` is the space after the sixth identity field, or npos when there is
    // no root part.
    for (int spaces = 0; spaces < 6 && end != std::string::npos; ++spaces) end = text.find(' ', end ? end + 1 : 0);
    Record record;
    const auto identity = Identity::fromText(text.substr(0, end));
    if (!identity) return std::nullopt;
    record.identity = *identity;
    if (end == std::string::npos) return record;
    const std::size_t lengthEnd = text.find(' ', end + 1);
    // The length field must be non-empty and at most nine digits, so the sum below cannot
    // overflow.
    if (lengthEnd == std::string::npos || lengthEnd == end + 1 || lengthEnd - end - 1 > 9) return std::nullopt;
    std::size_t length = 0;
    for (std::size_t i = end + 1; i < lengthEnd; ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        length = length * 10 + static_cast<std::size_t>(text[i] - '0');
    }
    const std::string folders = text.substr(lengthEnd + 1);
    // Both paths must be absolute, normalized and non-empty, which components also enforces.
    if (length > folders.size()) return std::nullopt;
    record.root.path = folders.substr(0, length);
    record.root.resolved = folders.substr(length);
    if (!components(record.root.path) || !components(record.root.resolved)) return std::nullopt;
    return record;
}

// "/a/b" gives {"a", "b"} and "/" gives none; a relative path, an empty part (as in "/a//b" or
// "/a/"), "." and ".." give nullopt.
std::optional<std::vector<std::string>> components(const std::string& path) {
    if (path.empty() || path.front() != '/') return std::nullopt;
    std::vector<std::string> parts;
    if (path == "/") return parts;
    std::size_t start = 1;
    for (;;) {
        const std::size_t slash = path.find('/', start);
        std::string part = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (part.empty() || part == "." || part == "..") return std::nullopt;
        parts.push_back(std::move(part));
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    return parts;
}

// Picks the longest root that strictly contains `path` by whole components; for roots {"/a",
// "/a/b"} and path "/a/b/c" it is "/a/b", and "/ab" lies under neither.
const std::string* enclosingRoot(const std::vector<std::string>& roots, const std::string& path) {
    const std::string* found = nullptr;
    for (const auto& root : roots) {
        const bool below = root == "/" ? path.size() > 1 && path.front() == '/'
                                       : path.size() > root.size() + 1 && path.compare(0, root.size(), root) == 0 &&
                                             path[root.size()] == '/';
        if (below && (!found || root.size() > found->size())) found = &root;
    }
    return found;
}

// Returns an open descriptor of the item's parent and sets `name` to the last part, or returns -1
// with `outcome` set. The root is opened normally; links are refused only below it.
int openParent(const std::string& given, const std::string& path, std::string& name, Outcome& outcome) {
    std::string root = given;
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    const auto rootParts = components(root);
    const auto parts = components(path);
    if (!rootParts || !parts || parts->size() <= rootParts->size() ||
        !std::equal(rootParts->begin(), rootParts->end(), parts->begin())) {
        outcome = {Status::failed, EINVAL, {}};
        return -1;
    }
    Fd fd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.fd < 0) {
        outcome = {errno == ENOENT ? Status::gone : Status::failed, errno, {}};
        return -1;
    }
    // One call of the kernel's own walk that refuses every link; the walk below is for kernels
    // without it.
    if (rootParts->size() + 1 < parts->size()) {
        // Only when at least one folder lies between the root and the item; otherwise the root
        // itself is the parent.
        std::string below;
        for (std::size_t i = rootParts->size(); i + 1 < parts->size(); ++i) below += (below.empty() ? "" : "/") + (*parts)[i];
        open_how how{};
        how.flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
        how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_BENEATH;
        const long opened = ::syscall(SYS_openat2, fd.fd, below.c_str(), &how, sizeof how);
        if (opened >= 0) {
            ::close(fd.fd);
            fd.fd = static_cast<int>(opened);
            name = parts->back();
            outcome = {};
            return fd.release();
        }
        const int error = errno;
        // These errors fall through to the step walk below; any other error is final, and ELOOP
        // means a link was met.
        if (error != ENOSYS && error != E2BIG && error != EPERM && error != EAGAIN) {
            outcome = walkFailure(error, error == ELOOP);
            return -1;
        }
    }
    // Each folder is opened relative to the one before it, never by a full path, so a name swapped
    // for a link fails rather than redirecting the walk.
    for (std::size_t i = rootParts->size(); i + 1 < parts->size(); ++i) {
        const char* part = (*parts)[i].c_str();
        int next = ::openat(fd.fd, part, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) {
            const int error = errno;
            struct stat st {};
            // With O_DIRECTORY a link reports ENOTDIR rather than ELOOP.
            const bool link = ::fstatat(fd.fd, part, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
            outcome = walkFailure(error, link || error == ELOOP);
            return -1;
        }
        ::close(fd.fd);
        fd.fd = next;
    }
    name = parts->back();
    outcome = {};
    return fd.release();
}

// The item is first respelled below the resolved root so that the walk never passes a link above
// it.
int openParent(const ScanRoot& root, const std::string& path, std::string& name, Outcome& outcome) {
    const auto spelled = root.resolve(path);
    if (!spelled) {
        outcome = {Status::failed, EINVAL, {}};
        return -1;
    }
    return openParent(root.resolved, *spelled, name, outcome);
}

// Returns an Outcome whose status stays removed on success. `name` must be a single path part; the
// entry is examined without following links.
Outcome removeEntry(int parentFd, const std::string& name, const Identity* expected) {
    Outcome outcome;
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
        outcome = {Status::failed, EINVAL, {}};
        return outcome;
    }
    struct stat st {};
    if (::fstatat(parentFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        outcome = {errno == ENOENT ? Status::gone : Status::failed, errno, {}};
        return outcome;
    }
    if (expected && !expected->matches(st)) return {Status::changed, 0, {}};
    if (S_ISDIR(st.st_mode)) {
        Place parent;
        // The parent's place lets removeFolder refuse a top folder that is itself a mount root.
        if (!placeOfFd(parentFd, parent)) return {Status::failed, errno, {}};
        // Starting with no names makes every kept place relative to the item.
        Walk walk{{}, outcome};
        removeFolder(parentFd, name, parent, walk, expected);
        // tooDeep becomes tooDeepPartly only when something below the item was in fact removed.
        if (outcome.status == Status::tooDeep && walk.removedAny) outcome.status = Status::tooDeepPartly;
        return outcome;
    }
    if (::unlinkat(parentFd, name.c_str(), 0) != 0) {
        const int error = errno;
        if (error == ENOENT) return {Status::gone, error, {}};
        // A file bind-mounted here cannot be unlinked: it is told as the mount point it is.
        if (error == EBUSY && isMountPoint(parentFd, name.c_str())) return {Status::mountPoint, 0, {}};
        keepUnlinkFailure(outcome, error, parentFd, name.c_str(), {});
    }
    return outcome;
}

// False when either statx fails, so an error never reports a mount point.
bool isMountPoint(int dirFd, const char* name) {
    Place parent, own;
    if (!placeOfFd(dirFd, parent) || !placeOf(dirFd, name, 0, own)) return false;
    return !sameMount(own, parent);
}

bool onOneMount(int first, int second) {
    Place one, other;
    return placeOfFd(first, one) && placeOfFd(second, other) && oneMount(one, other);
}

// The status text, followed by the kept place in quotes when one was recorded.
std::string describe(const Outcome& outcome) {
    std::string text;
    switch (outcome.status) {
    case Status::removed: return "removed";
    case Status::gone: return "already gone";
    case Status::linkInPath: text = "a folder in the path is a symbolic link"; break;
    case Status::notFolderInPath: text = "a folder in the path is not a folder"; break;
    case Status::changed: text = "changed since the scan"; break;
    case Status::mountPoint: text = "another file system is mounted here; it was left in place"; break;
    case Status::immutable: text = "the file is immutable"; break;
    case Status::tooDeep: text = "its folders are nested too deeply to remove"; break;
    case Status::tooDeepPartly:
        text = "it was partly removed: folders nested deeper than " + std::to_string(kFolderDepthLimit) + " levels stay";
        break;
    case Status::failed:
        if (outcome.error == EROFS)
            text = "read-only file system";
        else
            text = std::strerror(outcome.error);
        // Lowercases the first letter of an errno message unless the second is also uppercase, so
        // "Permission denied" becomes "permission denied".
        if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z' && !(text.size() > 1 && text[1] >= 'A' && text[1] <= 'Z'))
            text[0] = static_cast<char>(text[0] - 'A' + 'a');
        break;
    }
    if (!outcome.where.empty()) text += " (at \"" + shortened(outcome.where) + "\")";
    return text;
}

// A path longer than kReasonPathLimit keeps its start and its end around an ellipsis, cutting at
// slashes where it can and never inside a UTF-8 character.
std::string shortened(const std::string& path) {
    if (path.size() <= kReasonPathLimit) return path;
    static constexpr char kEllipsis[] = "\u2026";
    // The ellipsis takes three UTF-8 bytes, so with a limit of 83 each side would get 40.
    const std::size_t half = (kReasonPathLimit - (sizeof kEllipsis - 1)) / 2;
    auto continues = [&path](std::size_t at) { return (static_cast<unsigned char>(path[at]) & 0xC0) == 0x80; };
    // The start up to its last "/" within half the room, else up to a whole character.
    std::size_t headEnd = path.rfind('/', half - 1);
    if (headEnd == std::string::npos || headEnd == 0) {
        headEnd = half;
        while (headEnd > 0 && continues(headEnd)) --headEnd;
    } else {
        ++headEnd;
    }
    // The end from its first "/" within the other half, else from a whole character.
    std::size_t tailStart = path.find('/', path.size() - half);
    if (tailStart == std::string::npos) {
        tailStart = path.size() - half;
        while (tailStart < path.size() && continues(tailStart)) ++tailStart;
    }
    return path.substr(0, headEnd) + kEllipsis + path.substr(tailStart);
}

}  // namespace platform::removal
