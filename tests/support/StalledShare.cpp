#include "support/StalledShare.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <vector>

#include "Platform/MountTable.h"
#include "support/RealTimeWait.h"

extern char** environ;

namespace kxptest {

namespace fs = std::filesystem;

namespace {

constexpr const char* kServer = "/usr/bin/fuse-overlayfs";

bool isMounted(const fs::path& target) {
    const auto mounts = platform::MountTable::read();
    if (!mounts) return false;
    for (const auto& mount : *mounts)
        if (mount.mountPoint == target && mount.type.rfind("fuse", 0) == 0) return true;
    return false;
}

}  // namespace

StalledShare::StalledShare(const fs::path& source, const fs::path& scratch, fs::path target)
    : target_(std::move(target)) {
    if (::geteuid() != 0) {
        why_ = "mounting a FUSE share needs root";
        return;
    }
    if (!fs::exists(kServer)) {
        why_ = std::string(kServer) + " is missing (scripts/bootstrap.sh installs fuse-overlayfs)";
        return;
    }
    fs::create_directories(target_);
    fs::create_directories(scratch / "upper");
    fs::create_directories(scratch / "work");
    // timeout=0: no name or attribute is cached, so every lookup asks the server.
    const std::string options = "lowerdir=" + source.string() + ",upperdir=" + (scratch / "upper").string() +
                                ",workdir=" + (scratch / "work").string() + ",timeout=0";
    std::vector<std::string> arguments{kServer, "-f", "-o", options, target_.string()};
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    const int quiet = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (quiet < 0) {
        why_ = std::string("cannot open /dev/null: ") + std::strerror(errno);
        return;
    }
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        // A test that crashes or is killed while the server is stopped runs no destructor: the
        // server goes with it rather than stay stopped. Only async-signal-safe calls here.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(127);
        for (int fd = 0; fd < 3; ++fd) ::dup2(quiet, fd);
        ::execve(kServer, argv.data(), environ);
        ::_exit(127);
    }
    const int forkError = errno;
    ::close(quiet);
    if (pid < 0) {
        why_ = std::string("cannot start ") + kServer + ": " + std::strerror(forkError);
        return;
    }
    // The kernel marks the mount table changed (POLLPRI) at every mount: wait for ours, no sleeping.
    const int table = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    const auto deadline = std::chrono::steady_clock::now() + scaled(std::chrono::seconds(30));
    bool ready = false;
    while (!(ready = isMounted(target_))) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            why_ = std::string(kServer) + " ended before it mounted " + target_.string();
            ::close(table);
            return;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd watch{table, POLLPRI, 0};
        // A short slice as well: the server may end without a mount change.
        ::poll(&watch, 1, static_cast<int>(std::min<long>(left.count(), 100)));
    }
    ::close(table);
    if (!ready) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        why_ = std::string(kServer) + " did not mount " + target_.string();
        return;
    }
    server_ = pid;
    // The connection is named after the mount's anonymous device; fusectl shows it once mounted
    // (here, in the root pass's mount namespace, when it is not already).
    struct stat root {};
    if (::stat(target_.c_str(), &root) == 0) {
        const fs::path connections = "/sys/fs/fuse/connections";
        connection_ = connections / std::to_string(::minor(root.st_dev));
        if (!fs::exists(connection_)) ::mount("fusectl", connections.c_str(), "fusectl", 0, nullptr);
    }
}

StalledShare::~StalledShare() {
    {
        std::unique_lock lock(mutex_);
        releaseLocked(lock);
    }
    if (bound_.joinable()) bound_.join();
    if (server_ <= 0) return;
    ::umount2(target_.c_str(), MNT_DETACH);
    ::kill(server_, SIGTERM);
    ::waitpid(server_, nullptr, 0);
}

void StalledShare::stall(std::chrono::seconds releaseAfter) {
    if (server_ <= 0) return;
    if (bound_.joinable()) bound_.join();
    std::unique_lock lock(mutex_);
    ::kill(server_, SIGSTOP);
    stalled_ = true;
    bound_ = std::thread([this, releaseAfter] {
        std::unique_lock lock(mutex_);
        if (changed_.wait_for(lock, scaled(releaseAfter), [this] { return !stalled_; })) return;
        releasedByBound_ = true;
        releaseLocked(lock);
    });
}

void StalledShare::release() {
    std::unique_lock lock(mutex_);
    releaseLocked(lock);
}

void StalledShare::releaseLocked(std::unique_lock<std::mutex>&) {
    if (!stalled_) return;
    stalled_ = false;
    ::kill(server_, SIGCONT);
    changed_.notify_all();
}

bool StalledShare::waitUntilWaitedOn(std::chrono::seconds limit) const {
    const auto deadline = std::chrono::steady_clock::now() + scaled(limit);
    for (;;) {
        std::ifstream waiting(connection_ / "waiting");
        long count = 0;
        if (waiting >> count && count > 0) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        ::poll(nullptr, 0, 5);
    }
}

bool StalledShare::releasedByBound() const {
    std::lock_guard lock(mutex_);
    return releasedByBound_;
}

}  // namespace kxptest
