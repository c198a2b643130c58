#include "support/SshfsShare.h"

#include <grp.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <utility>
#include <vector>

#include "support/ChildReport.h"
#include "support/FuseServer.h"

namespace kxptest {

namespace fs = std::filesystem;

namespace {

constexpr const char* kSshfs = "/usr/bin/sshfs";
constexpr const char* kSftpServer = "/usr/lib/openssh/sftp-server";
constexpr const char* kSetpriv = "/usr/bin/setpriv";
// Bounds against a hang only: a mount, and an end once unmounted, take well under a second.
constexpr std::chrono::seconds kMountLimit(60);
constexpr std::chrono::seconds kEndLimit(30);

// Started by sshfs in place of ssh, with ssh's arguments (they name a host): serves the folder over
// its standard input and output as the share's user, from inside the folder, where sshfs looks for
// the remote user (idmap=user).
constexpr const char* kServerScript =
    "#!/bin/sh\n"
    "cd \"$KXP_SFTP_FOLDER\" || exit 1\n"
    "exec /usr/bin/setpriv --reuid=\"$KXP_SFTP_USER\" --regid=\"$KXP_SFTP_USER\" --clear-groups "
    "/usr/lib/openssh/sftp-server\n";

// sshfs splits its ssh command at spaces and its options at commas, and reads backslashes: a path
// of other characters is taken whole.
bool isPlainPath(const std::string& path) {
    return path.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789/._+-") ==
           std::string::npos;
}

// Whether `user`, with no other group than its own, may enter and write `folder`: asked in a child
// that takes that user's ids.
bool reachableAs(uid_t user, const fs::path& folder) {
    const std::string path = folder.string();
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(user) != 0 || ::setuid(user) != 0) ::_exit(2);
        ::_exit(::access(path.c_str(), R_OK | W_OK | X_OK) == 0 ? 0 : 1);
    }
    int status = 0;
    return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

SshfsShare::SshfsShare(fs::path served, fs::path target, const fs::path& scratch, uid_t serverUser, bool mapOwners)
    : served_(std::move(served)), target_(std::move(target)) {
    if (::geteuid() != 0) {
        why_ = "mounting an sshfs share needs root";
        return;
    }
    for (const char* needed : {kSshfs, kSftpServer, kSetpriv}) {
        if (!fs::exists(needed)) {
            why_ = std::string(needed) + " is missing (scripts/bootstrap.sh installs sshfs and openssh-sftp-server)";
            return;
        }
    }
    if (!fs::exists("/dev/fuse")) {
        why_ = "/dev/fuse is missing: this machine has no FUSE";
        return;
    }
    const std::string user = std::to_string(serverUser);
    fs::create_directories(served_);
    fs::create_directories(target_);
    fs::create_directories(scratch);
    if (::chown(served_.c_str(), serverUser, serverUser) != 0) {
        why_ = "cannot give " + served_.string() + " to uid " + user + ": " + std::strerror(errno);
        return;
    }
    if (!reachableAs(serverUser, served_)) {
        why_ = "uid " + user + " cannot reach " + served_.string() + ": a folder above it does not let it through";
        return;
    }
    const fs::path script = scratch / "sftp-server-as-user";
    if (!isPlainPath(script.string())) {
        why_ = "sshfs cannot take the path " + script.string() + " whole (a space, comma or backslash)";
        return;
    }
    std::ofstream(script) << kServerScript;
    fs::permissions(script, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);

    std::vector<std::string> environment;
    for (auto& entry : ownEnvironment())
        if (entry.rfind("KXP_SFTP_", 0) != 0) environment.push_back(std::move(entry));
    environment.push_back("KXP_SFTP_FOLDER=" + served_.string());
    environment.push_back("KXP_SFTP_USER=" + user);
    sshfs_ = mountByFuseServer({kSshfs, "-f", "-o", "ssh_command=" + script.string(), "-o", mapOwners ? "idmap=user" : "idmap=none",
                                "localhost:" + served_.string(), target_.string()},
                               environment, scratch / "sshfs-errors", target_, "fuse.sshfs", kMountLimit, why_);
}

SshfsShare::~SshfsShare() {
    if (sshfs_ <= 0) return;
    ::umount2(target_.c_str(), MNT_DETACH);
    ::kill(sshfs_, SIGTERM);
    // sshfs ends at once once unmounted; one that does not within the bound is killed.
    awaitEnd(sshfs_, kEndLimit);
    if (::waitpid(sshfs_, nullptr, WNOHANG) != sshfs_) {
        ::kill(sshfs_, SIGKILL);
        ::waitpid(sshfs_, nullptr, 0);
    }
}

}  // namespace kxptest
