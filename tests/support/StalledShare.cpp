/*
 * Mounts a FUSE share served by a fuse-overlayfs child and lets a test stop and resume that
 * server. The constructor mounts the share and finds its fusectl connection folder. stall() sends
 * SIGSTOP and starts a bound thread. release(), the bound thread or the destructor sends SIGCONT
 * through releaseLocked. `stalled_` and `releasedByBound_` are shared with the bound thread under
 * `mutex_`, and `changed_` wakes that thread early.
 */
#include "support/StalledShare.h"

#include <poll.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "support/FuseServer.h"
#include "support/RealTimeWait.h"

namespace kxptest {

namespace fs = std::filesystem;

namespace {

constexpr const char* kServer = "/usr/bin/fuse-overlayfs";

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
    // "-f" keeps fuse-overlayfs in the foreground, so the pid kept in `server_` is the process
    // that stall() stops.
    server_ = mountByFuseServer({kServer, "-f", "-o", options, target_.string()}, ownEnvironment(), {}, target_, "fuse",
                                std::chrono::seconds(30), why_);
    if (!mounted()) return;
    // The connection is named after the mount's anonymous device; fusectl shows it once mounted
    // (here, in the root pass's mount namespace, when it is not already).
    struct stat root {};
    if (::stat(target_.c_str(), &root) == 0) {
        const fs::path connections = "/sys/fs/fuse/connections";
        // For example, a root st_dev with minor 57 gives /sys/fs/fuse/connections/57.
        connection_ = connections / std::to_string(::minor(root.st_dev));
        // A failed fusectl mount is not reported; waitUntilWaitedOn then finds no count and
        // returns false at its limit.
        if (!fs::exists(connection_)) ::mount("fusectl", connections.c_str(), "fusectl", 0, nullptr);
    }
}

StalledShare::~StalledShare() {
    {
        std::unique_lock lock(mutex_);
        releaseLocked(lock);
    }
    // The join comes after the release above, so a bound thread still waiting sees `stalled_`
    // false and returns at once.
    if (bound_.joinable()) bound_.join();
    // The server was continued first, so it is running and can act on SIGTERM.
    if (server_ <= 0) return;
    ::umount2(target_.c_str(), MNT_DETACH);
    ::kill(server_, SIGTERM);
    ::waitpid(server_, nullptr, 0);
}

void StalledShare::stall(std::chrono::seconds releaseAfter) {
    if (server_ <= 0) return;
    // A finished bound thread must be joined before `bound_` is assigned again, because assigning
    // to a joinable std::thread terminates.
    if (bound_.joinable()) bound_.join();
    std::unique_lock lock(mutex_);
    ::kill(server_, SIGSTOP);
    stalled_ = true;
    bound_ = std::thread([this, releaseAfter] {
        std::unique_lock lock(mutex_);
        // True means release() or the destructor cleared `stalled_` first; on timeout the bound
        // releases the server itself.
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
    // Without a standing stall this does nothing, so release(), the bound and the destructor may
    // all call it.
    if (!stalled_) return;
    stalled_ = false;
    ::kill(server_, SIGCONT);
    changed_.notify_all();
}

testing::AssertionResult StalledShare::waitUntilWaitedOn(std::chrono::seconds limit) const {
    return RealTimeWait(limit).until([this] {
        std::ifstream waiting(connection_ / "waiting");
        long count = 0;
        // A missing file or an unreadable count is taken as nothing waiting yet, and polling goes
        // on until the limit.
        return waiting >> count && count > 0;
    });
}

bool StalledShare::releasedByBound() const {
    std::lock_guard lock(mutex_);
    return releasedByBound_;
}

}  // namespace kxptest
