#pragma once

#include <filesystem>
#include <vector>

namespace platform {

// Which folders a scan (junk, duplicates, large files) walks. A folder the user chose is always
// walked, even inside a system folder. The system folders (Layout::scanExcludedFolders()) are
// left out only when a walk enters them from above, and never the users' homes inside them: an
// image-based system keeps homes in /var/home, and a server may keep them in /srv.
class ScanFolders {
public:
    ScanFolders() = delete;

    // The homes of the people of the password database (user ids from 1000, but the overflow
    // "nobody"), the running user's ($HOME) first; absolute and lexically normal. The database
    // is the system's (with its network users) when the system root is "/", else the root's
    // etc/passwd, whose homes then lie under the root.
    static std::vector<std::filesystem::path> userHomes();

    // The homes a walk from `start` would miss: those strictly inside it that lie at or below one
    // of the `excluded` folders strictly inside it. In the order of userHomes().
    static std::vector<std::filesystem::path> homesBelowExcluded(const std::filesystem::path& start,
                                                                 const std::vector<std::filesystem::path>& excluded,
                                                                 const std::vector<std::filesystem::path>& homes);

    // Whether a walk from `start` leaves `path` out: it lies at or below an excluded folder strictly
    // inside the start, and not at or below a home inside that folder.
    static bool leavesOut(const std::filesystem::path& path, const std::filesystem::path& start,
                          const std::vector<std::filesystem::path>& excluded,
                          const std::vector<std::filesystem::path>& homes);

    // The one rule for "this path is in that folder", by text without touching the disk: whole
    // components of the lexically normal paths, so "/usrdata" is not inside "/usr", a trailing "/"
    // or a "." changes nothing, a ".." takes away the name before it, "/" holds every absolute
    // path, and an empty path is in nothing. Where identity matters, compare devices and inodes.
    static bool isAtOrInside(const std::filesystem::path& path, const std::filesystem::path& folder);
    static bool isStrictlyInside(const std::filesystem::path& path, const std::filesystem::path& folder);
};

}  // namespace platform
