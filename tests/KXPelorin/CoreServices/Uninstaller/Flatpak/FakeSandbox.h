#pragma once

#include <sys/types.h>

#include <optional>
#include <vector>

#include "Platform/UniqueFd.h"

namespace kxptest {

// A stand-in for a running Flatpak sandbox: an init that only reaps, with no handler for any
// signal, and application processes below it; all wait until the sandbox ends. With
// `ownPidNamespace` (root only) they run in a PID namespace of their own as in a real sandbox,
// where the kernel drops a SIGTERM sent to the init from outside. Without, and with no
// application process, it stands for a program sandboxed in its caller's PID namespace: there
// the "init" is the program itself. `users`: one entry per application process, the user it
// switches to (root only); nothing: it stays ours.
class FakeSandbox {
public:
    FakeSandbox(bool ownPidNamespace, const std::vector<std::optional<uid_t>>& users);
    ~FakeSandbox();  // ends whatever still runs, and reaps it
    FakeSandbox(const FakeSandbox&) = delete;
    FakeSandbox& operator=(const FakeSandbox&) = delete;

    // The init's process id as we see it (bwrapinfo.json's child-pid); -1 when it could not be made.
    pid_t init() const { return init_; }
    // Ends the sandbox and tells what ended each application process, in order: the signal, or 0
    // when it was still running until now. Empty when the init ended before it could tell (a
    // signal killed it), or nothing came within the real limit.
    std::vector<int> endingSignals();
    // Ends the sandbox and tells what ended the init: the signal, or 0 when it ran until now; -1
    // when nothing came within the real limit.
    int initEndingSignal();

private:
    pid_t launcher_ = -1;  // the init's parent, which reaps it
    pid_t init_ = -1;
    platform::UniqueFd initFd_;
    platform::UniqueFd gate_;    // closing it ends the application processes
    platform::UniqueFd report_;  // the init writes their ending signals here
    platform::UniqueFd initEnd_; // the launcher writes what ended the init here
    std::size_t applications_ = 0;
};

}  // namespace kxptest
