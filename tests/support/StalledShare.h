#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

namespace kxptest {

// Another machine's share whose server stops answering, as when a laptop with an sshfs or NFS
// mount leaves the network: fuse-overlayfs shows `source` at `target` with names and attributes
// never cached, served by a child of this process; stall() stops the server (SIGSTOP), and from
// then on every lookup that reaches the share waits. Needs root: the root pass runs in one mount
// namespace of its own, shared by all its tests, so other root tests see the share while it stands.
//
// A stall always ends: after `releaseAfter` of real time (scaled for the slow passes) the server is let go again (a hang bound,
// so that a test of a walk that waits fails instead of hanging), and the destructor lets it go,
// unmounts and reaps it, whatever the test did. A test that crashes or is killed takes the server
// with it (make the share on the test's own thread: the server goes when that thread ends).
class StalledShare {
public:
    StalledShare(const std::filesystem::path& source, const std::filesystem::path& scratch,
                 std::filesystem::path target);
    ~StalledShare();
    StalledShare(const StalledShare&) = delete;
    StalledShare& operator=(const StalledShare&) = delete;

    bool mounted() const { return server_ > 0; }
    const std::string& why() const { return why_; }
    const std::filesystem::path& target() const { return target_; }

    // Stops the server until release(), or until `releaseAfter` has passed.
    void stall(std::chrono::seconds releaseAfter = std::chrono::seconds(30));
    void release();
    // Whether the bound had to let the server go: something waited on the share that long.
    bool releasedByBound() const;
    // Waits (up to `limit` of real time, scaled) until a request waits for the stopped server's answer,
    // as the kernel counts them for the share's FUSE connection: a lookup is held on the share.
    testing::AssertionResult waitUntilWaitedOn(std::chrono::seconds limit = std::chrono::seconds(30)) const;

private:
    void releaseLocked(std::unique_lock<std::mutex>& lock);

    std::filesystem::path target_;
    pid_t server_ = -1;
    // The FUSE connection's control folder (fusectl), which counts the requests waiting.
    std::filesystem::path connection_;
    std::string why_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool stalled_ = false;
    bool releasedByBound_ = false;
    std::thread bound_;
};

}  // namespace kxptest
