/*
 * Builds a throwaway btrfs file system for tests. The constructor checks for root and for
 * mkfs.btrfs, makes a sparse image in the scratch folder, formats it through runQuietly, attaches
 * it to a loop device and mounts it at the target. Any step that fails records its reason in why_
 * and returns with mounted_ still false, so callers check mounted() before anything else.
 * makeSubvolume reuses why_ for its own failures, and the destructor detaches the mount only when
 * the constructor got that far.
 */
#include "support/BtrfsMount.h"

#include <fcntl.h>
#include <signal.h>
#include <linux/btrfs.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <utility>
#include <vector>

#include "Platform/UniqueFd.h"
#include "support/LoopDevice.h"
#include "support/RealTimeWait.h"

// Handed to posix_spawn, so the formatting tool inherits this process's environment.
extern char** environ;

namespace kxptest {

namespace fs = std::filesystem;

namespace {

// Large enough for mkfs.btrfs's smallest file system; sparse, so it takes little of the disk.
constexpr off_t kImageSize = 256 << 20;

// Runs `arguments` (a path first) with its output on /dev/null: whether it exited with 0; why not in
// `why`.
bool runQuietly(const std::vector<std::string>& arguments, std::string& why) {
    // The file actions run in the child only: its stdout and stderr go to /dev/null while this
    // process's own descriptors stay as they are.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    // posix_spawn takes non-const char*. The strings stay alive in `arguments` for the whole call.
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    // argv must end with a null pointer.
    argv.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawn reports failure as its return value, not through errno, which is why strerror
    // takes `spawned` below.
    const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        why = "cannot start " + arguments[0] + ": " + std::strerror(spawned);
        return false;
    }
    int status = 0;
    // Polls with WNOHANG so the wait can be bounded; a blocking waitpid would hang the test on a
    // stuck tool.
    const bool ended = RealTimeWait(std::chrono::seconds(60)).until([&] { return ::waitpid(pid, &status, WNOHANG) == pid; });
    // On time-out the child is killed and then reaped with a blocking wait, so no zombie stays
    // behind.
    if (!ended) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        why = arguments[0] + " did not end within " + describeBound(std::chrono::seconds(60));
        return false;
    }
    // Death by a signal counts as a failure, like a nonzero exit. The raw wait status goes into
    // the message.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        why = arguments[0] + " failed (status " + std::to_string(status) + ")";
        return false;
    }
    return true;
}

// The first executable candidate wins; the empty path tells the constructor that the tool is
// missing.
fs::path mkfsBtrfs() {
    for (const char* candidate : {"/usr/sbin/mkfs.btrfs", "/sbin/mkfs.btrfs", "/usr/bin/mkfs.btrfs"})
        if (::access(candidate, X_OK) == 0) return candidate;
    return {};
}

}  // namespace

// target_ is set in the initializer, so target() and the destructor see it even when the
// constructor returns early.
BtrfsMount::BtrfsMount(const fs::path& scratch, fs::path target) : target_(std::move(target)) {
    if (::geteuid() != 0) {
        why_ = "mounting a btrfs file system needs root";
        return;
    }
    const fs::path mkfs = mkfsBtrfs();
    if (mkfs.empty()) {
        why_ = "mkfs.btrfs is missing (scripts/bootstrap.sh installs btrfs-progs)";
        return;
    }
    // These overloads throw filesystem_error on failure rather than setting why_.
    fs::create_directories(scratch);
    fs::create_directories(target_);
    const fs::path image = scratch / "btrfs.img";
    {
        // The descriptor lives in an inner scope, so the image is closed before formatting.
        // ftruncate to kImageSize gives the file its full size without writing blocks.
        platform::UniqueFd file(::open(image.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
        if (!file.ok() || ::ftruncate(file.get(), kImageSize) != 0) {
            why_ = "cannot make the image " + image.string() + ": " + std::strerror(errno);
            return;
        }
    }
    // -f lets mkfs overwrite the image. runQuietly fills why_ itself.
    if (!runQuietly({mkfs.string(), "-q", "-f", image.string()}, why_)) return;
    const LoopDevice loop(image, false);
    if (!loop.attached()) {
        why_ = loop.failure();
        return;
    }
    if (::mount(loop.path().c_str(), target_.c_str(), "btrfs", 0, nullptr) != 0) {
        why_ = std::string("mounting btrfs on ") + target_.string() + " failed: " + std::strerror(errno);
        return;
    }
    // Set only after every step succeeded; the destructor relies on it.
    mounted_ = true;
}

BtrfsMount::~BtrfsMount() {
    // MNT_DETACH detaches the mount even while files below the target are still open.
    if (mounted_) ::umount2(target_.c_str(), MNT_DETACH);
}

bool BtrfsMount::makeSubvolume(const fs::path& relative) {
    const fs::path path = target_ / relative;
    // The ioctl creates the subvolume inside the directory it is issued on, so the parent folder
    // is opened and only the last name is passed.
    platform::UniqueFd above(::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!above.ok()) {
        why_ = "cannot open " + path.parent_path().string() + ": " + std::strerror(errno);
        return false;
    }
    // Zero-initialised, and strncpy copies at most size-1 bytes, so the name always ends with a
    // null; a longer name is cut short.
    btrfs_ioctl_vol_args arguments{};
    const std::string name = path.filename().string();
    std::strncpy(arguments.name, name.c_str(), sizeof arguments.name - 1);
    if (::ioctl(above.get(), BTRFS_IOC_SUBVOL_CREATE, &arguments) != 0) {
        why_ = "cannot make the subvolume " + path.string() + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace kxptest
