#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>

namespace kxptest {

// A second process for tests of behaviour between processes: a fork of the test that runs `body`
// and exits with its result. Fork before this process opens the session bus, so the child makes
// its own connection. Parent and child take turns by sending single bytes.
class ChildProcess {
public:
    using Body = std::function<int(ChildProcess& self)>;

    explicit ChildProcess(Body body);
    ~ChildProcess();  // a child still running is killed and reaped
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Parent side. `await` is false when the child sent nothing within the real limit (scaled for
    // the slow passes; a stuck test) or ended. `finish` closes the channel (the child's awaitParent() returns false) and
    // gives the child's exit status, -1 when it did not exit normally in time.
    void tell();
    bool await(std::chrono::milliseconds realLimit = std::chrono::seconds(20));
    int finish(std::chrono::milliseconds realLimit = std::chrono::seconds(20));

    // Child side. `awaitParent` is false once the parent closed the channel.
    bool awaitParent();
    void tellParent();

private:
    pid_t pid_ = -1;
    int toChild_ = -1;    // parent writes
    int fromChild_ = -1;  // parent reads
    int fromParent_ = -1; // child reads
    int toParent_ = -1;   // child writes
};

}  // namespace kxptest
