/*
 * Totals the bytes under a path. sizeAtPath stats the path without following a link and returns a
 * non-folder's size at once; otherwise it opens the folder and hands it to sizeBelow, which
 * recurses through descriptors opened relative to their parent. The chain of (device, inode) pairs
 * from the start folder down to the current one is shared by reference and pushed and popped
 * around each descent. The path text used for the remote-mount lookup is shared and restored the
 * same way. Both public wrappers go through sizeAtPath.
 */
#include "PLLib/Extension/NSFileManagerExtension.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <utility>
#include <vector>

#include "Platform/RemoteMounts.h"
#include "Platform/SafeRemoval.h"
#include "Platform/UniqueFd.h"

namespace {

// Disk mode counts allocated blocks times 512, otherwise the byte length: a 1-byte file holding 8
// blocks gives 4096 in disk mode and 1 otherwise.
std::uint64_t sizeOf(const struct stat& st, bool diskMode) {
    return diskMode ? static_cast<std::uint64_t>(st.st_blocks) * 512 : static_cast<std::uint64_t>(st.st_size);
}

// The sum below an open folder, each entry read relative to it (no path per entry: the junk list
// measures hundreds of thousands). `ancestors` are the folders above it, so a loop (a bind mount
// of an ancestor) is not walked twice. Another machine's mount point below is never looked up.
std::uint64_t sizeBelow(int dirFd, std::vector<std::pair<dev_t, ino_t>>& ancestors, bool diskMode,
                        const platform::RemoteMounts& remote, std::filesystem::path& where) {
    std::vector<std::string> names;
    platform::removal::listNames(dirFd, names);
    const auto* passed = remote.namesIn(where);
    std::uint64_t total = 0;
    for (const auto& name : names) {
        if (passed && passed->count(name)) continue;
        struct stat st {};
        // Links are measured as themselves, and the automount flag keeps the lookup from mounting
        // anything; an entry that vanished or cannot be stat'ed adds nothing.
        if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT) != 0) continue;
        if (!S_ISDIR(st.st_mode)) {
            // A folder adds only what lies below it, never its own entry size.
            total += sizeOf(st, diskMode);
            continue;
        }
        const auto id = std::make_pair(st.st_dev, st.st_ino);
        // Only the folders on the current chain are compared, so a folder that is one of its own
        // ancestors is skipped rather than walked without end.
        if (std::find(ancestors.begin(), ancestors.end(), id) != ancestors.end()) continue;
        // O_NOFOLLOW makes the open fail if the entry became a link after the stat, and a failed
        // open skips that folder.
        const platform::UniqueFd below(::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!below.ok()) continue;
        ancestors.push_back(id);
        // The path is only kept up to date when some remote mount exists. It must be restored
        // after the call because every level shares the one object.
        if (!remote.empty()) where /= name;
        total += sizeBelow(below.get(), ancestors, diskMode, remote, where);
        if (!remote.empty()) where = where.parent_path();
        ancestors.pop_back();
    }
    return total;
}

}  // namespace

std::uint64_t NSFileManagerExtension::pl_fileSizeAtPath(const std::string& path) { return sizeAtPath(path, false); }

std::uint64_t NSFileManagerExtension::pl_diskSizeAtPath(const std::string& path) { return sizeAtPath(path, false); }

std::uint64_t NSFileManagerExtension::sizeAtPath(const std::string& path, bool diskMode) {
    struct stat st {};
    // A missing or unreadable path, like an empty one, gives 0.
    if (path.empty() || ::lstat(path.c_str(), &st) != 0) return 0;
    if (!S_ISDIR(st.st_mode)) return sizeOf(st, diskMode);
    const platform::UniqueFd dir(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    // The chain is seeded from the opened descriptor, not the earlier lstat, so it names the
    // folder actually being walked.
    if (!dir.ok() || ::fstat(dir.get(), &st) != 0) return 0;
    std::vector<std::pair<dev_t, ino_t>> ancestors{{st.st_dev, st.st_ino}};
    const auto remote = platform::RemoteMounts::below(path);
    // Normalised once (for example "/a/./b/" becomes "/a/b/") before names are appended to it
    // level by level.
    std::filesystem::path where = std::filesystem::path(path).lexically_normal();
    return sizeBelow(dir.get(), ancestors, diskMode, remote, where);
}
