#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace kxptest {

// A real sshfs share of this machine's folder `served`, mounted at `target`. sshfs talks straight
// to OpenSSH's sftp-server, which a script of ours starts in place of ssh: no SSH daemon. The
// server runs as `serverUser` (its uid and gid), so the share's rights are checked as that user's;
// with `mapOwners`, sshfs shows that user's files as the mounting user's own (idmap=user), as on a
// share of one's own account; without, as sshfs does unless told, every file shows the owner the
// server tells (idmap=none). There, as on any sshfs share, a hard link shows its own inode number and one link, and a
// rename cannot refuse to replace (renameat2 with RENAME_NOREPLACE fails with EINVAL).
//
// Needs root, to mount and to start the server as that user. `served` is made and given to that
// user; every folder above it must let that user through. sshfs is a child of this process and
// goes with it; the destructor unmounts the share and ends sshfs, each wait bounded.
class SshfsShare {
public:
    SshfsShare(std::filesystem::path served, std::filesystem::path target, const std::filesystem::path& scratch,
               uid_t serverUser = 65534, bool mapOwners = true);
    ~SshfsShare();
    SshfsShare(const SshfsShare&) = delete;
    SshfsShare& operator=(const SshfsShare&) = delete;

    bool mounted() const { return sshfs_ > 0; }
    // Why it is not mounted.
    const std::string& why() const { return why_; }
    const std::filesystem::path& served() const { return served_; }
    const std::filesystem::path& target() const { return target_; }

private:
    std::filesystem::path served_;
    std::filesystem::path target_;
    pid_t sshfs_ = -1;
    std::string why_;
};

}  // namespace kxptest
