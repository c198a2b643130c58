#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Clock.h"
#include "Error.h"
#include "SafeRemoval.h"

namespace platform {

struct FileAttributes {
    std::uintmax_t size = 0;
    std::filesystem::file_type type = std::filesystem::file_type::none;
    std::filesystem::perms perms = std::filesystem::perms::none;
    uid_t owner = 0;
    gid_t group = 0;
    Clock::WallTime modified;
    Clock::WallTime accessed;
    Clock::WallTime changed;  // status change (inode) time
    std::optional<Clock::WallTime> created;  // birth time, when the filesystem records it
    dev_t device = 0;
    ino_t inode = 0;
    bool isHidden = false;            // the name starts with '.'
    bool isMountPoint = false;        // another file system (or a bind mount) is mounted here
    std::uintmax_t allocatedSize = 0;  // bytes on disk (blocks × 512); less than size for sparse files

    bool isDirectory() const { return type == std::filesystem::file_type::directory; }
    bool isRegularFile() const { return type == std::filesystem::file_type::regular; }
    bool isSymlink() const { return type == std::filesystem::file_type::symlink; }
};

// What a scan saw of an item; a removal acts only while the path still names it.
using ItemIdentity = removal::Identity;

// Why a removal left an item that a plain errno does not tell (codes: removal::Status).
inline constexpr const char* kRemovalErrorDomain = "KXPRemovalErrorDomain";
Error removalError(const removal::Outcome& outcome, const std::filesystem::path& path);
bool isRemovalError(const Error& error, removal::Status status);
// The reason in words of a removal that left its item, when the error tells one: this module's own
// reasons, a read-only file system, or the privileged helper's answer without its "failed: ".
std::optional<std::string> removalReason(const Error& error);
// Whether a path has a ".." component. After a link, ".." is the folder above where the link
// leads, not the folder that holds the link: such a path cannot be read on paper.
bool climbs(const std::filesystem::path& path);
// `parent`/`name` made absolute, "." dropped by name: no link is looked at. A `parent` that climbs
// is refused (EINVAL), as the removal itself refuses it.
std::filesystem::path absoluteItemPath(const std::filesystem::path& parent, const std::string& name,
                                       std::error_code& ec);
// The attributes of the entry `name` of the open folder `dirFd`, the entry itself (a link is not
// followed): one look relative to the folder, for walks that build no path per entry. 0 or the errno.
int attributesOfEntry(int dirFd, const char* name, FileAttributes& out);
// The attributes of the open folder `folderFd` (O_PATH will do) itself, known by the name `name`.
int attributesOfOpenFolder(int folderFd, const std::string& name, FileAttributes& out);

enum class EnumerationAction {
    proceed,          // go on, into this entry when it is a folder
    skipDescendants,  // go on, but not into this folder
    stop,             // end the whole enumeration
};

struct EnumerationOptions {
    bool skipHidden = false;   // leave out entries whose name starts with '.', and what is below them
    bool followLinks = false;  // descend into linked folders (each folder once per branch: no loops)
};

// File operations on paths. Every failure is an Error made from errno (EACCES/EPERM → Cocoa 513)
// whose message names the path. Symbolic links are never followed unless an argument says so.
class FileManager {
public:
    using Visitor = std::function<EnumerationAction(const std::filesystem::path&, const FileAttributes&)>;
    using ErrorHandler = std::function<void(const std::filesystem::path&, const Error&)>;

    static FileManager& defaultManager();

    Result<FileAttributes> attributesOfItem(const std::filesystem::path& path, bool followLinks = false) const;

    // Follows links: a dangling link does not exist.
    bool fileExists(const std::filesystem::path& path, bool* isDirectory = nullptr) const;
    // Rights of this process's effective user (access(2)).
    bool isReadable(const std::filesystem::path& path) const;
    bool isWritable(const std::filesystem::path& path) const;
    bool isExecutable(const std::filesystem::path& path) const;
    // The item exists and its folder is writable and searchable; in a sticky folder the user must
    // also own the item or the folder.
    bool isDeletable(const std::filesystem::path& path) const;

    // Whether another file system (or a bind mount) is mounted at the item itself.
    bool isMountPoint(const std::filesystem::path& path) const;
    // Whether the item itself is a symbolic link (dangling or not); false when it cannot be read.
    bool isFileAtPathSymbolicLink(const std::filesystem::path& path) const;

    // Names (not paths) of the entries, sorted.
    Result<std::vector<std::filesystem::path>> contentsOfDirectory(const std::filesystem::path& path) const;

    // Visits everything below `root` (not root itself) depth first, each folder's entries sorted by
    // name, with full paths. A folder below root that cannot be read goes to `onError` and is
    // skipped; only a root that cannot be read fails the call. A linked root is followed.
    Result<void> enumerate(const std::filesystem::path& root, const Visitor& visit,
                           const EnumerationOptions& options = {}, const ErrorHandler& onError = {}) const;

    // With intermediates an existing folder is success; `perms` (exact, not masked by the umask)
    // applies to every folder created.
    Result<void> createDirectory(const std::filesystem::path& path, bool intermediates = true,
                                 std::optional<std::filesystem::perms> perms = std::nullopt) const;

    // Removes the item and everything below it. A link is removed itself, never what it points to.
    // Removal goes on past a failure; the first failure is returned. The path is opened from
    // `root` (the folder a scan started at; empty: the closest of the user's own folders, else
    // "/") without following any link below root. With `expected`, the item goes only while it is
    // still what the scan saw ("changed since the scan" otherwise; an expected file never leads to
    // removing a folder). Never enters another mount: a mount point stays and fails the call.
    Result<void> removeItem(const std::filesystem::path& path) const;
    Result<void> removeItem(const std::filesystem::path& path, const std::optional<ItemIdentity>& expected,
                            const std::filesystem::path& root = {}) const;
    // The item a scan listed, opened from the folder the scan started at (resolved when it started)
    // and taken only while it is still what the scan saw.
    Result<void> removeItem(const std::filesystem::path& path, const removal::Record& record) const;
    // The identity of the item itself (a link is not followed).
    Result<ItemIdentity> identityOfItem(const std::filesystem::path& path) const;
    // The trusted folder a path is opened from when no scan root is given: the longest of the
    // user's own folders (home, the XDG folders, the temporary folder) holding it, else "/".
    static std::filesystem::path removalRootFor(const std::filesystem::path& absolute);
    // The folder `absolute` is opened from: the scan's root when the path lies below it, else
    // removalRootFor (the root trusted as it is spelled).
    static removal::ScanRoot removalRootFor(const std::filesystem::path& absolute, const removal::ScanRoot& scanned);

    // The one rule for telling places apart: two paths name the same folder or file when both
    // exist with the same device and inode, else when they are equal with every link resolved.
    static bool isSamePlace(const std::filesystem::path& a, const std::filesystem::path& b);
    // The path with every link resolved (the part that exists), else lexically normal.
    static std::filesystem::path resolvedPath(const std::filesystem::path& path);

    // Renames; across filesystems copies then removes the source. Fails when `to` exists.
    Result<void> moveItem(const std::filesystem::path& from, const std::filesystem::path& to) const;

    // Copies the item and everything below it: links as links, modes and modification times kept.
    // Fails when `to` exists; a failed copy leaves nothing at `to`.
    Result<void> copyItem(const std::filesystem::path& from, const std::filesystem::path& to) const;

    // The whole content of a file.
    Result<std::string> contentsOfFile(const std::filesystem::path& path) const;

    // A new private (0700) folder in the temporary folder ($TMPDIR, else /tmp): <prefix>XXXXXX.
    Result<std::filesystem::path> createTemporaryDirectory(const std::string& prefix) const;
};

}  // namespace platform
