/*
 * Maps a user or group id to its account name through the reentrant lookups, each with its own 16
 * KiB buffer; a failed call and an id with no entry both give none.
 */
#include "KXPelorin/CoreServices/Cleaner/OwnerNames.h"

#include <grp.h>
#include <pwd.h>

#include <vector>

namespace OwnerNames {

std::optional<std::string> user(uid_t uid) {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    // An id with no entry may return 0 yet leave found null, so both are checked.
    if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) return std::nullopt;
    return std::string(found->pw_name);
}

std::optional<std::string> group(gid_t gid) {
    std::vector<char> buffer(16384);
    struct group entry{};
    struct group* found = nullptr;
    if (getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) return std::nullopt;
    return std::string(found->gr_name);
}

}  // namespace OwnerNames
