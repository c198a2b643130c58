/*
 * Wraps Linux system calls in FileManager's file operations, each returning a Result whose Error
 * names the failing action and path, built through failure(). Attributes come from statx
 * (statItem), and listings are the sorted names from removal::listNames. enumerate drives the
 * recursive Walker with the caller's visitor and error handler; copyItem drives a Copier, and
 * moveItem falls back to it across devices. Removal picks a root folder (a scanned root, or the
 * enclosing one among userRoots), opens the parent beneath it with removal::openParent and removes
 * one entry. removalError turns the removal outcome into an Error, and removalReason reads a
 * reason back out of one.
 */
#include "Platform/FileManager.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <utility>

#include "Platform/Elevator.h"
#include "Platform/Layout.h"
#include "Platform/UniqueFd.h"

namespace platform {
namespace fs = std::filesystem;

namespace {

// Callers pass errno straight in: nothing evaluated beside it may allocate and disturb it.
Error failure(int err, const char* action, const fs::path& path) {
    // Gives messages such as: cannot read "/x", followed by fromErrno's ": " and the system text;
    // fromErrno also maps the errno to a domain and code.
    return Error::fromErrno(err, std::string(action) + " \"" + path.string() + "\"");
}

Error failure(int err, const char* action, const fs::path& from, const fs::path& to) {
    return Error::fromErrno(err, std::string(action) + " \"" + from.string() + "\" to \"" + to.string() + "\"");
}

// A statx timestamp is whole seconds plus nanoseconds since the epoch; duration_cast truncates it
// to the wall clock's resolution.
Clock::WallTime wallTime(const statx_timestamp& t) {
    auto since = std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
    return Clock::WallTime(std::chrono::duration_cast<Clock::WallTime::duration>(since));
}

fs::file_type typeOf(mode_t mode) {
    switch (mode & S_IFMT) {
    case S_IFREG: return fs::file_type::regular;
    case S_IFDIR: return fs::file_type::directory;
    case S_IFLNK: return fs::file_type::symlink;
    case S_IFBLK: return fs::file_type::block;
    case S_IFCHR: return fs::file_type::character;
    case S_IFIFO: return fs::file_type::fifo;
    case S_IFSOCK: return fs::file_type::socket;
    default: return fs::file_type::unknown;
    }
}

bool isHiddenName(const std::string& name) { return !name.empty() && name[0] == '.'; }

// statx on (dirfd, name); returns 0 or the errno.
int statItem(int dirfd, const char* name, bool followLinks, const std::string& displayName, FileAttributes& out) {
    // AT_SYMLINK_NOFOLLOW unless following is asked, so a link is described as itself;
    // AT_NO_AUTOMOUNT keeps reading an automount point from mounting it.
    struct statx sx {};
    int flags = AT_STATX_SYNC_AS_STAT | AT_NO_AUTOMOUNT | (followLinks ? 0 : AT_SYMLINK_NOFOLLOW);
    if (::statx(dirfd, name, flags, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) return errno;
    out.size = sx.stx_size;
    out.type = typeOf(sx.stx_mode);
    out.perms = static_cast<fs::perms>(sx.stx_mode & 07777);
    out.owner = sx.stx_uid;
    out.group = sx.stx_gid;
    out.modified = wallTime(sx.stx_mtime);
    out.accessed = wallTime(sx.stx_atime);
    out.changed = wallTime(sx.stx_ctime);
    // created is filled only when the filesystem reported a birth time in stx_mask.
    out.created = (sx.stx_mask & STATX_BTIME) ? std::optional(wallTime(sx.stx_btime)) : std::nullopt;
    out.device = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    out.inode = sx.stx_ino;
    out.isHidden = isHiddenName(displayName);
    // stx_blocks counts 512-byte units whatever the filesystem's block size, so 8 blocks give 4096
    // bytes on disk.
    out.allocatedSize = sx.stx_blocks * 512;
    // True only when the kernel both supports the mount-root attribute and sets it for this item.
    out.isMountPoint = (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) && (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT);
    return 0;
}

// The entry names of an open folder (without "." and ".."), sorted; 0 or the errno.
int listNames(int dirfd, std::vector<std::string>& names) {
    // Names are sorted even when the listing fails partway, so callers still get what was read, in
    // order.
    const int err = removal::listNames(dirfd, names);
    std::sort(names.begin(), names.end());
    return err;
}

// "a/b/" names b; the root folder and "."/".." have no name to act on.
bool splitParent(const fs::path& path, fs::path& parent, std::string& name) {
    // Trailing separators are peeled off first: "a/b/" gives name b and parent a; "b" alone gets
    // parent "."; "/" has no filename left and is refused.
    fs::path p = path;
    while (!p.has_filename() && p.has_relative_path()) p = p.parent_path();
    name = p.filename().string();
    if (name.empty() || name == "." || name == "..") return false;
    parent = p.parent_path();
    if (parent.empty()) parent = ".";
    return true;
}

}  // namespace

// Checked lexically, component by component, without touching the filesystem.
bool climbs(const fs::path& path) {
    return std::any_of(path.begin(), path.end(), [](const fs::path& part) { return part == ".."; });
}

fs::path absoluteItemPath(const fs::path& parent, const std::string& name, std::error_code& ec) {
    // Parents with a ".." component are refused with invalid_argument rather than normalised away.
    if (climbs(parent)) {
        ec = std::make_error_code(std::errc::invalid_argument);
        return {};
    }
    // The parent is made absolute against the working folder and normalised, and trailing slashes
    // are stripped except from the root: with working folder /home/u, parent "x/" and name f give
    // /home/u/x/f.
    std::string folder = fs::absolute(parent, ec).lexically_normal().string();
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return fs::path(folder) / name;
}

int attributesOfEntry(int dirFd, const char* name, FileAttributes& out) {
    return statItem(dirFd, name, false, name, out);
}

int attributesOfOpenFolder(int folderFd, const std::string& name, FileAttributes& out) {
    // Stats "." relative to the open folder, which describes the folder itself; the caller
    // supplies its name because the descriptor has none.
    return statItem(folderFd, ".", false, name, out);
}

namespace {

// "a/b/" shows as b; paths splitParent refuses, such as "/" or "..", fall back to filename(),
// which may be empty.
std::string displayNameOf(const fs::path& path) {
    fs::path parent;
    std::string name;
    return splitParent(path, parent, name) ? name : path.filename().string();
}

// Depth-first walk over open folder descriptors: each entry is stat'ed relative to its folder and
// handed to the visitor, and subfolders are opened with openat from their parent's descriptor.
// ancestors holds the (device, inode) of every folder on the current chain, starting with the
// root. stopped carries a visitor's stop back up through every level.
struct Walker {
    const FileManager::Visitor& visit;
    const EnumerationOptions& options;
    const FileManager::ErrorHandler& onError;
    std::vector<std::pair<dev_t, ino_t>> ancestors;
    bool stopped = false;

    void report(const fs::path& path, int err) {
        if (onError) onError(path, failure(err, "cannot read", path));
    }

    void walk(int dirfd, const fs::path& dirPath) {
        std::vector<std::string> names;
        // A listing that fails partway is reported, and the names already read are still visited.
        if (int err = listNames(dirfd, names)) {
            report(dirPath, err);
            if (names.empty()) return;
        }
        for (const auto& name : names) {
            // Hidden entries are skipped before they are stat'ed, so hidden folders are never
            // entered.
            if (options.skipHidden && isHiddenName(name)) continue;
            fs::path path = dirPath / name;
            FileAttributes attributes;
            if (int err = statItem(dirfd, name.c_str(), false, name, attributes)) {
                report(path, err);
                continue;
            }
            // When links are followed, a link whose target can be stat'ed is presented as that
            // target; one whose target cannot be stat'ed keeps the link's own attributes.
            if (options.followLinks && attributes.isSymlink()) {
                FileAttributes target;
                if (statItem(dirfd, name.c_str(), true, name, target) == 0) attributes = target;
            }
            EnumerationAction action = visit(path, attributes);
            if (action == EnumerationAction::stop) {
                stopped = true;
                return;
            }
            if (action == EnumerationAction::skipDescendants || !attributes.isDirectory()) continue;
            descend(dirfd, name, path, attributes);
            if (stopped) return;
        }
    }

    void descend(int dirfd, const std::string& name, const fs::path& path, const FileAttributes& attributes) {
        auto id = std::make_pair(attributes.device, attributes.inode);
        // A folder already on the chain, reached again through a followed link, is reported as
        // ELOOP instead of being walked again.
        if (std::find(ancestors.begin(), ancestors.end(), id) != ancestors.end()) {
            report(path, ELOOP);
            return;
        }
        // Without followLinks, O_NOFOLLOW makes the open fail if the entry is a link by the time
        // it is opened.
        int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (options.followLinks ? 0 : O_NOFOLLOW);
        UniqueFd fd(::openat(dirfd, name.c_str(), flags));
        if (!fd.ok()) {
            report(path, errno);
            return;
        }
        // Pushed only after a successful open and popped after the walk, so the list matches the
        // current chain.
        ancestors.push_back(id);
        walk(fd.get(), path);
        ancestors.pop_back();
    }
};

bool itemExists(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

void copyTimes(int dirfd, const char* name, const struct stat& st, int flags) {
    timespec times[2] = {st.st_atim, st.st_mtim};
    ::utimensat(dirfd, name, times, flags);  // best effort: the content is what matters
}

// Copies from the current offsets to end of file. It first uses copy_file_range in chunks of up to
// 1 GiB. On EXDEV, ENOSYS, EINVAL or EOPNOTSUPP it switches for good to 64 KiB read and writeAll
// loops. EINTR retries, a zero-length result ends the copy, and any other failure returns its
// errno.
int copyContent(int in, int out) {
    bool plain = false;
    for (;;) {
        ssize_t n;
        if (!plain) {
            n = ::copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
            if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
                plain = true;
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return errno;
            if (n == 0) return 0;
            continue;
        }
        char buffer[1 << 16];
        n = ::read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) return 0;
        if (const int err = writeAll(out, std::string_view(buffer, static_cast<std::size_t>(n)))) return err;
    }
}

// Works from lstat, so links are recreated as links rather than followed; createdTop records
// whether this copy made the top item, which copyItem checks before cleaning up.
struct Copier {
    // Folders get their rights and times only once the whole copy stands, deepest first, so a
    // read-only source folder can be filled and a half copy can always be removed.
    std::vector<std::pair<fs::path, struct stat>> folders;
    bool createdTop = false;

    std::optional<Error> copy(const fs::path& from, const fs::path& to, bool top) {
        struct stat st {};
        if (::lstat(from.c_str(), &st) != 0) return failure(errno, "cannot copy", from);
        mode_t mode = st.st_mode & 07777;

        if (S_ISLNK(st.st_mode)) {
            // A link's st_size is its target's length, and the extra byte lets readlink's result
            // be taken as whole; a size of 0 falls back to 4096.
            std::string target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 4096) + 1, '\0');
            ssize_t n = ::readlink(from.c_str(), target.data(), target.size());
            if (n < 0) return failure(errno, "cannot copy", from);
            target.resize(static_cast<size_t>(n));
            if (::symlink(target.c_str(), to.c_str()) != 0) return failure(errno, "cannot create", to);
            createdTop = createdTop || top;
            copyTimes(AT_FDCWD, to.c_str(), st, AT_SYMLINK_NOFOLLOW);
            return std::nullopt;
        }
        if (S_ISDIR(st.st_mode)) {
            UniqueFd dir(::open(from.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!dir.ok()) return failure(errno, "cannot copy", from);
            std::vector<std::string> names;
            if (int err = listNames(dir.get(), names)) return failure(err, "cannot copy", from);
            // Folders are made 0700 so the copy can fill them; a failing child ends the copy at
            // once, and its folder never joins folders.
            if (::mkdir(to.c_str(), 0700) != 0) return failure(errno, "cannot create", to);
            createdTop = createdTop || top;
            for (const auto& name : names)
                if (auto error = copy(from / name, to / name, false)) return error;
            // Recorded after its children, so inner folders come before it in the list.
            folders.emplace_back(to, st);
            return std::nullopt;
        }
        if (S_ISREG(st.st_mode)) {
            UniqueFd in(::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
            if (!in.ok()) return failure(errno, "cannot copy", from);
            // O_EXCL fails on an existing target, and 0600 keeps the half-written file private
            // until fchmod gives it the source's rights.
            UniqueFd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
            if (!out.ok()) return failure(errno, "cannot create", to);
            createdTop = createdTop || top;
            if (int err = copyContent(in.get(), out.get())) return failure(err, "cannot write", to);
            if (::fchmod(out.get(), mode) != 0) return failure(errno, "cannot set the rights of", to);
            // Times are set after writing, since the writes would change the modification time; a
            // failure to set them is ignored.
            timespec times[2] = {st.st_atim, st.st_mtim};
            ::futimens(out.get(), times);
            return std::nullopt;
        }
        if (S_ISFIFO(st.st_mode)) {
            // A FIFO is recreated empty with the source's rights; devices and sockets fall through
            // to ENOTSUP.
            if (::mkfifo(to.c_str(), mode) != 0) return failure(errno, "cannot create", to);
            createdTop = createdTop || top;
            return std::nullopt;
        }
        return failure(ENOTSUP, "cannot copy the special file", from);
    }

    std::optional<Error> finishFolders() {
        for (const auto& [path, st] : folders) {
            // The first chmod failure ends the pass, leaving later folders with their 0700 rights.
            if (::chmod(path.c_str(), st.st_mode & 07777) != 0) return failure(errno, "cannot set the rights of", path);
            copyTimes(AT_FDCWD, path.c_str(), st, 0);
        }
        return std::nullopt;
    }
};

}  // namespace

FileManager& FileManager::defaultManager() {
    static FileManager manager;
    return manager;
}

Result<FileAttributes> FileManager::attributesOfItem(const fs::path& path, bool followLinks) const {
    FileAttributes attributes;
    if (int err = statItem(AT_FDCWD, path.c_str(), followLinks, displayNameOf(path), attributes))
        return failure(err, "cannot read the attributes of", path);
    return attributes;
}

bool FileManager::fileExists(const fs::path& path, bool* isDirectory) const {
    struct stat st {};
    // stat follows links, so a dangling link counts as absent; an empty path is absent without a
    // call.
    bool found = !path.empty() && ::stat(path.c_str(), &st) == 0;
    if (isDirectory) *isDirectory = found && S_ISDIR(st.st_mode);
    return found;
}

bool FileManager::isReadable(const fs::path& path) const {
    // AT_EACCESS checks with the effective user and group IDs, not the real ones.
    return ::faccessat(AT_FDCWD, path.c_str(), R_OK, AT_EACCESS) == 0;
}

bool FileManager::isWritable(const fs::path& path) const {
    return ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0;
}

bool FileManager::isExecutable(const fs::path& path) const {
    return ::faccessat(AT_FDCWD, path.c_str(), X_OK, AT_EACCESS) == 0;
}

// Removing an entry needs write and search rights on its folder. In a sticky folder (S_ISVTX) only
// root, the item's owner or the folder's owner may remove it, so another user's file in a sticky
// /tmp is not deletable.
bool FileManager::isDeletable(const fs::path& path) const {
    fs::path parent;
    std::string name;
    if (!splitParent(path, parent, name)) return false;
    struct stat item {}, folder {};
    if (::lstat(path.c_str(), &item) != 0 || ::stat(parent.c_str(), &folder) != 0) return false;
    if (::faccessat(AT_FDCWD, parent.c_str(), W_OK | X_OK, AT_EACCESS) != 0) return false;
    if (folder.st_mode & S_ISVTX) {
        uid_t me = ::geteuid();
        return me == 0 || item.st_uid == me || folder.st_uid == me;
    }
    return true;
}

bool FileManager::isMountPoint(const fs::path& path) const {
    fs::path parent;
    std::string name;
    if (!splitParent(path, parent, name)) return false;
    // O_PATH opens the parent without needing read rights, and the entry is judged relative to it.
    UniqueFd dir(::open(parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    return dir.ok() && removal::isMountPoint(dir.get(), name.c_str());
}

bool FileManager::isFileAtPathSymbolicLink(const fs::path& path) const {
    struct stat st {};
    return !path.empty() && ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

Result<std::vector<fs::path>> FileManager::contentsOfDirectory(const fs::path& path) const {
    // Returns bare entry names, sorted, not full paths.
    UniqueFd dir(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.ok()) return failure(errno, "cannot list", path);
    std::vector<std::string> names;
    if (int err = listNames(dir.get(), names)) return failure(err, "cannot list", path);
    return std::vector<fs::path>(names.begin(), names.end());
}

Result<void> FileManager::enumerate(const fs::path& root, const Visitor& visit, const EnumerationOptions& options,
                                    const ErrorHandler& onError) const {
    // The visitor sees only the root's descendants, never the root. Failures below the root go to
    // onError and the call still succeeds; only failing to open or stat the root is returned.
    UniqueFd dir(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.ok()) return failure(errno, "cannot read", root);
    struct stat st {};
    if (::fstat(dir.get(), &st) != 0) return failure(errno, "cannot read", root);
    // Seeding ancestors with the root's identity catches a followed link back to the root as a
    // loop.
    Walker walker{visit, options, onError, {{st.st_dev, st.st_ino}}};
    walker.walk(dir.get(), root);
    return {};
}

Result<void> FileManager::createDirectory(const fs::path& path, bool intermediates,
                                          std::optional<fs::perms> perms) const {
    // Given rights are masked to permission bits; without them 0777 is asked for and the umask
    // trims it.
    mode_t mode = perms ? static_cast<mode_t>(*perms) & 07777 : 0777;
    if (!intermediates) {
        if (::mkdir(path.c_str(), mode) != 0) return failure(errno, "cannot create", path);
        // mkdir's mode is reduced by the umask, so chmod applies the given rights exactly.
        if (perms && ::chmod(path.c_str(), mode) != 0) return failure(errno, "cannot set the rights of", path);
        return {};
    }

    std::vector<fs::path> missing;  // deepest first
    // Climbs from path until something exists, collecting each missing level deepest first: for
    // /a/b/c with only /a present, missing is /a/b/c then /a/b. An existing non-folder gives
    // EEXIST when it is path itself and ENOTDIR when it is an ancestor. path already being a
    // folder leaves missing empty and succeeds.
    for (fs::path p = path; !p.empty();) {
        while (!p.has_filename() && p.has_relative_path()) p = p.parent_path();
        struct stat st {};
        if (::stat(p.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode)) return failure(missing.empty() ? EEXIST : ENOTDIR, "cannot create", path);
            break;
        }
        if (errno != ENOENT) return failure(errno, "cannot create", path);
        missing.push_back(p);
        fs::path up = p.parent_path();
        // The root's parent is itself, which ends the climb for absolute paths; relative ones end
        // when the parent becomes empty.
        if (up == p) break;
        p = up;
    }
    // Given rights come last: they might not let this call create the next level.
    mode_t makeMode = perms ? 0700 : 0777;
    // Only levels this call made get the given rights; levels made meanwhile by others are left as
    // they are.
    std::vector<fs::path> created;
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (::mkdir(it->c_str(), makeMode) == 0) {
            created.push_back(*it);
            continue;
        }
        int err = errno;
        struct stat st {};
        if (err == EEXIST && ::stat(it->c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;  // made meanwhile
        return failure(err, "cannot create", *it);
    }
    if (perms) {
        // Deepest first: a folder without search rights for its owner must not hide the next one.
        for (auto it = created.rbegin(); it != created.rend(); ++it)
            if (::chmod(it->c_str(), mode) != 0) return failure(errno, "cannot set the rights of", *it);
    }
    return {};
}

Result<void> FileManager::removeItem(const fs::path& path) const { return removeItem(path, std::nullopt); }

namespace {

// Makes the path absolute, opens its parent with removal::openParent from the root that
// removalRootFor chooses, and removes the one entry by name with removal::removeEntry. The
// expected identity is passed along as null when none was given. Any outcome other than removed
// becomes an Error through removalError, naming the path the caller gave.
Result<void> removeFrom(const fs::path& path, const ItemIdentity* expected, const removal::ScanRoot& root) {
    fs::path parent;
    std::string name;
    // Paths with no item name, such as "/", "." or "..", are refused with EINVAL.
    if (!splitParent(path, parent, name)) return failure(EINVAL, "cannot remove", path);
    std::error_code ec;
    const fs::path absolute = absoluteItemPath(parent, name, ec);
    if (ec) return failure(ec.value(), "cannot remove", path);
    removal::Outcome outcome;
    std::string itemName;
    UniqueFd dir(removal::openParent(FileManager::removalRootFor(absolute, root), absolute.string(), itemName, outcome));
    if (!dir.ok()) return removalError(outcome, path);
    outcome = removal::removeEntry(dir.get(), itemName, expected);
    if (outcome.status == removal::Status::removed) return {};
    return removalError(outcome, path);
}

}  // namespace

Result<void> FileManager::removeItem(const fs::path& path, const std::optional<ItemIdentity>& expected,
                                     const fs::path& root) const {
    return removeFrom(path, expected ? &*expected : nullptr, {root.string(), root.string()});
}

Result<void> FileManager::removeItem(const fs::path& path, const removal::Record& record) const {
    // Removal by record uses the record's own identity and root.
    return removeFrom(path, &record.identity, record.root);
}

Result<ItemIdentity> FileManager::identityOfItem(const fs::path& path) const {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return failure(errno, "cannot read the attributes of", path);
    // lstat, so the identity is the link's own, not its target's.
    return ItemIdentity::of(st);
}

namespace {

// The user's own folders, worked out again only when the environment that names them changes:
// a removal of many paths asks for them once per path.
std::vector<std::string> userRoots() {
    // The environment is read before locking; the key joins every watched variable's value with
    // null separators, so a change to any one of them recomputes the list.
    static std::mutex mutex;
    static std::string key;
    static std::vector<std::string> roots;
    std::string now;
    for (const char* name : {"HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "TMPDIR",
                             "APP_SANDBOX_CONTAINER_ID", "KXP_SETTING_LAYOUT"}) {
        const char* value = std::getenv(name);
        now += value ? value : "";
        now += '\0';
    }
    std::lock_guard lock(mutex);
    // found always holds "/", so an empty roots means nothing has been computed yet.
    if (now == key && !roots.empty()) return roots;
    std::vector<std::string> found{"/"};
    auto add = [&found](const fs::path& folder) {
        std::string text = folder.lexically_normal().string();
        while (text.size() > 1 && text.back() == '/') text.pop_back();
        // Only absolute folders other than "/" itself are added; relative or empty ones are
        // dropped.
        if (text.size() > 1 && text.front() == '/') found.push_back(text);
    };
    add(Layout::platformHome());
    add(Layout::realHome());
    for (const auto& folder : {Layout::xdgCacheHome(), Layout::xdgConfigHome(), Layout::xdgDataHome(),
                               Layout::xdgStateHome()})
        add(folder);
    const char* temporary = std::getenv("TMPDIR");
    add(temporary && *temporary ? temporary : "/tmp");
    key = std::move(now);
    roots = std::move(found);
    return roots;
}

}  // namespace

fs::path FileManager::removalRootFor(const fs::path& absolute) {
    // Takes the root that removal::enclosingRoot picks among userRoots for the normalised path, or
    // "/" when it finds none.
    const auto roots = userRoots();
    const std::string* found = removal::enclosingRoot(roots, absolute.lexically_normal().string());
    return found ? fs::path(*found) : fs::path("/");
}

removal::ScanRoot FileManager::removalRootFor(const fs::path& absolute, const removal::ScanRoot& scanned) {
    // A non-empty scanned root is kept when it resolves the path; otherwise the root from
    // userRoots fills both parts.
    if (!scanned.empty() && scanned.resolve(absolute.string())) return scanned;
    const std::string root = removalRootFor(absolute).string();
    return {root, root};
}

fs::path FileManager::resolvedPath(const fs::path& path) {
    if (path.empty()) return path;
    std::error_code ec;
    // weakly_canonical resolves the existing leading part and normalises the rest; on failure the
    // path is only normalised lexically, and a trailing separator is stripped either way.
    fs::path resolved = fs::weakly_canonical(path, ec);
    if (ec) resolved = path.lexically_normal();
    while (!resolved.has_filename() && resolved.has_relative_path()) resolved = resolved.parent_path();
    return resolved;
}

bool FileManager::isSamePlace(const fs::path& a, const fs::path& b) {
    if (a.empty() || b.empty()) return false;
    struct stat first {}, second {};
    // Two existing paths are the same place when device and inode match, so two names for one item
    // agree; otherwise the resolved paths are compared as text.
    if (::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0)
        return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
    return resolvedPath(a) == resolvedPath(b);
}

Error removalError(const removal::Outcome& outcome, const fs::path& path) {
    using removal::Status;
    // Where below the item it stopped may lie thousands of folders deep: every path is told shortened.
    const fs::path where = removal::shortened((outcome.where.empty() ? path : path / outcome.where).string());
    switch (outcome.status) {
    case Status::removed: return Error{};
    case Status::gone: return failure(ENOENT, "cannot remove", where);
    case Status::notFolderInPath: return failure(ENOTDIR, "cannot remove", where);
    case Status::failed: {
        if (outcome.error == EROFS)
            return Error{kPosixErrorDomain, EROFS, "cannot remove \"" + where.string() + "\": read-only file system"};
        return failure(outcome.error, "cannot remove", where);
    }
    default: break;
    }
    // where is cleared so describe does not name the path a second time; the Error's code is the
    // Status value, which removalReason and isRemovalError read back.
    removal::Outcome bare = outcome;
    bare.where.clear();
    return Error{kRemovalErrorDomain, static_cast<std::int64_t>(outcome.status),
                 removal::describe(bare) + ": \"" + where.string() + "\""};
}

std::optional<std::string> removalReason(const Error& error) {
    // Gives the short reason removal::describe produces for a removal status or EROFS, or the
    // elevator's message with a leading "failed: " and then "refused: " stripped; other errors
    // have none.
    if (error.domain == kRemovalErrorDomain)
        return removal::describe({static_cast<removal::Status>(error.code), 0, {}});
    if (error.domain == kPosixErrorDomain && error.code == EROFS) return removal::describe({removal::Status::failed, EROFS, {}});
    if (error.domain == kElevatorErrorDomain) {
        std::string reason = error.message;
        for (const char* prefix : {"failed: ", "refused: "})
            if (reason.rfind(prefix, 0) == 0) reason = reason.substr(std::char_traits<char>::length(prefix));
        return reason;
    }
    return std::nullopt;
}

bool isRemovalError(const Error& error, removal::Status status) {
    return error.domain == kRemovalErrorDomain && error.code == static_cast<std::int64_t>(status);
}

Result<void> FileManager::moveItem(const fs::path& from, const fs::path& to) const {
    if (!itemExists(from)) return failure(errno, "cannot move", from);
    // RENAME_NOREPLACE makes the rename fail with EEXIST instead of replacing an existing target.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
    int err = errno;
    if (err == EINVAL || err == ENOSYS) {
        // Filesystems without RENAME_NOREPLACE: check, then rename.
        if (itemExists(to)) return failure(EEXIST, "cannot move", from, to);
        if (::rename(from.c_str(), to.c_str()) == 0) return {};
        err = errno;
    }
    // Only a cross-device move goes on to copy and remove; every other failure is returned as it
    // is.
    if (err != EXDEV) return failure(err, "cannot move", from, to);

    // Refuse before copying what could not be removed afterwards, as rename would have.
    if (!isDeletable(from)) return failure(EACCES, "cannot move", from, to);
    if (auto copied = copyItem(from, to); !copied) return copied;
    // The copy is whole; if the source cannot go completely, both remain and the caller hears of it.
    return removeItem(from);
}

Result<void> FileManager::copyItem(const fs::path& from, const fs::path& to) const {
    // Both checks use lstat, so even a dangling link at to counts as taken.
    if (!itemExists(from)) return failure(errno, "cannot copy", from);
    if (itemExists(to)) return failure(EEXIST, "cannot copy", from, to);
    Copier copier;
    auto error = copier.copy(from, to, true);
    // Folder rights are restored only when every item was copied, so a failed copy leaves
    // owner-writable folders that removal can clear.
    if (!error) error = copier.finishFolders();
    if (!error) return {};
    // Only what this call made goes: `to` may have appeared meanwhile from elsewhere.
    if (copier.createdTop) removeItem(to);
    return *error;
}

Result<std::string> FileManager::contentsOfFile(const fs::path& path) const {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.ok()) return Error::fromErrno(errno, path.string());
    std::string bytes;
    char buffer[65536];
    for (;;) {
        // Reads in 64 KiB chunks until end of file, retrying interrupted reads; errors carry only
        // the path as context.
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int err = errno;
            return Error::fromErrno(err, path.string());
        }
        if (n == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    return bytes;
}

Result<fs::path> FileManager::createTemporaryDirectory(const std::string& prefix) const {
    // A prefix with a slash could put the folder outside the temporary directory, so it is refused
    // with EINVAL.
    if (prefix.find('/') != std::string::npos) return failure(EINVAL, "cannot create a temporary folder named", fs::path(prefix));
    std::error_code ec;
    fs::path base = fs::temp_directory_path(ec);
    if (ec) base = "/tmp";
    std::string pattern = (base / (prefix + "XXXXXX")).string();
    // mkdtemp fills in the six X's in place and creates the folder with owner-only rights, and the
    // filled-in pattern is the new path.
    if (!::mkdtemp(pattern.data())) return failure(errno, "cannot create a temporary folder in", base);
    return fs::path(pattern);
}

}  // namespace platform
