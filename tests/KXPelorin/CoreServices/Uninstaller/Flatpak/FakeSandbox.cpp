/*
 * Builds a tree of real processes for tests. A launcher forked from the test optionally unshares a
 * PID namespace so that its next child becomes that namespace's init. The init forks one
 * application process per user entry. Each application drops to its user, writes one readiness
 * byte, then blocks on a gate pipe whose only write end the test keeps. The launcher sends the
 * test the init's pid once every application is ready, then reports the signal that ended the
 * init, while the init reports the signal that ended each application. Closing the gate, done by
 * the queries and by the destructor, releases the whole tree.
 */
#include "FakeSandbox.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "support/RealTimeWait.h"

namespace kxptest {

namespace {

// Polls without blocking on each step of RealTimeWait for up to 20 seconds. A pipe whose writers
// have all closed also counts as ready, so a following read returns 0 instead of hanging.
bool becomesReadable(int fd) {
    return RealTimeWait(std::chrono::seconds(20)).until([fd] {
        pollfd poller{fd, POLLIN, 0};
        return ::poll(&poller, 1, 0) > 0;
    });
}

// Reads can be partial, so this loops until size bytes arrive. It returns false on timeout, on end
// of file, or on any error other than EINTR.
bool readWhole(int fd, void* data, std::size_t size) {
    auto* at = static_cast<char*>(data);
    while (size > 0) {
        if (!becomesReadable(fd)) return false;
        const ssize_t got = ::read(fd, at, size);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        at += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

// fork keeps the test process's handlers and blocked mask, so the launcher and its children
// restore default SIGTERM handling and unblock it, letting SIGTERM end them.
void defaultTerm() {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    ::sigaction(SIGTERM, &action, nullptr);
    sigset_t term;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    ::sigprocmask(SIG_UNBLOCK, &term, nullptr);
}

// Nothing is ever written to the gate, so this returns only once every write end is closed, or on
// a read error other than EINTR.
void awaitGate(int gate) {
    char byte;
    while (::read(gate, &byte, 1) < 0 && errno == EINTR) {
    }
}

// An application process: says it runs as its user, then waits until the gate closes.
[[noreturn]] void runApplication(int gate, int ready, std::optional<uid_t> user) {
    // Groups and gid must change before setuid, because the dropped user could no longer change
    // them. The gid is set to the same number as the uid. On failure the process exits with status
    // 2 before writing its readiness byte.
    if (user && (::setgroups(0, nullptr) != 0 || ::setgid(*user) != 0 || ::setuid(*user) != 0)) ::_exit(2);
    char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(ready, &byte, 1);
    ::close(ready);
    awaitGate(gate);
    ::_exit(0);
}

// The init: starts the application processes, waits until the gate closes, reaps them, and reports
// what ended each.
[[noreturn]] void runInit(int gate, int report, int ready, const std::vector<std::optional<uid_t>>& users) {
    std::vector<pid_t> applications;
    for (const auto& user : users) {
        // A failed fork pushes -1. The reaping loop skips that entry and records 0 for it.
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(report);
            runApplication(gate, ready, user);
        }
        applications.push_back(pid);
    }
    ::close(ready);
    awaitGate(gate);
    std::vector<int> signals;
    for (const pid_t pid : applications) {
        int status = 0;
        while (pid > 0 && ::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        // Each entry is 0 when the application exited normally, or the signal that ended it, for
        // example SIGTERM.
        signals.push_back(pid > 0 && WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    }
    // One int per application is written in the same order as users.
    [[maybe_unused]] const ssize_t written = ::write(report, signals.data(), signals.size() * sizeof(int));
    ::_exit(0);
}

}  // namespace

// If any pipe cannot be created, the constructor returns early, and endingSignals and
// initEndingSignal then find no open descriptor.
FakeSandbox::FakeSandbox(bool ownPidNamespace, const std::vector<std::optional<uid_t>>& users)
    : applications_(users.size()) {
    // gate releases all processes when closed. report carries the application signals from the
    // init, told carries the init pid from the launcher, and ended carries the init's ending
    // signal from the launcher.
    int gate[2], report[2], told[2], ended[2];
    if (::pipe2(gate, O_CLOEXEC) != 0) return;
    if (::pipe2(report, O_CLOEXEC) != 0) return;
    if (::pipe2(told, O_CLOEXEC) != 0) return;
    if (::pipe2(ended, O_CLOEXEC) != 0) return;
    launcher_ = ::fork();
    if (launcher_ == 0) {
        ::close(gate[1]);
        ::close(report[0]);
        ::close(told[0]);
        ::close(ended[0]);
        defaultTerm();
        int ready[2];
        if (::pipe2(ready, O_CLOEXEC) != 0) ::_exit(2);
        pid_t init = -1;
        // The first child after the unshare is the new namespace's init.
        if (!ownPidNamespace || ::unshare(CLONE_NEWPID) == 0) init = ::fork();
        if (init == 0) {
            ::close(told[1]);
            ::close(ended[1]);
            ::close(ready[0]);
            runInit(gate[0], report[1], ready[1], users);
        }
        ::close(ready[1]);
        // Told once every application process runs as its user; the end of the pipe: one did not.
        pid_t answer = init;
        char byte;
        // Reads one byte per user. For example, with three users, if one fails setuid and exits,
        // the third read hits end of file and the answer becomes -1.
        for (std::size_t i = 0; init > 0 && i < users.size(); ++i)
            if (::read(ready[0], &byte, 1) != 1) answer = -1;
        [[maybe_unused]] const ssize_t written = ::write(told[1], &answer, sizeof answer);
        ::close(told[1]);
        ::close(gate[0]);
        ::close(report[1]);
        int status = 0;
        // The init exits once the gate closes, or when the destructor kills it through its pidfd.
        while (init > 0 && ::waitpid(init, &status, 0) < 0 && errno == EINTR) {
        }
        // 0 means the init exited normally, or was never forked.
        const int signal = init > 0 && WIFSIGNALED(status) ? WTERMSIG(status) : 0;
        [[maybe_unused]] const ssize_t reported = ::write(ended[1], &signal, sizeof signal);
        ::_exit(0);
    }
    ::close(gate[0]);
    ::close(report[1]);
    ::close(told[1]);
    ::close(ended[1]);
    // The launcher closed its gate write end before forking the init, so this is the only one
    // left.
    gate_.reset(gate[1]);
    report_.reset(report[0]);
    initEnd_.reset(ended[0]);
    const platform::UniqueFd toldFd(told[0]);
    if (launcher_ < 0) return;
    pid_t init = -1;
    // fork in the launcher returns the init's pid as seen from the test's namespace, so it is
    // usable here even when the init has its own PID namespace.
    if (!readWhole(toldFd.get(), &init, sizeof init) || init <= 0) return;
    // Pinned while the launcher has not reaped it, which it does only once the init ended.
    initFd_.reset(static_cast<int>(::syscall(SYS_pidfd_open, init, 0)));
    // init_ is set only when a pidfd for the init could be opened.
    if (initFd_.ok()) init_ = init;
}

FakeSandbox::~FakeSandbox() {
    // Closing the gate first lets the processes exit normally. Killing the init of its own PID
    // namespace also ends every process left in that namespace.
    gate_.reset();
    if (initFd_.ok()) ::syscall(SYS_pidfd_send_signal, initFd_.get(), SIGKILL, nullptr, 0);
    // The launcher exits only after reaping the init, so waiting for it leaves no child behind.
    while (launcher_ > 0 && ::waitpid(launcher_, nullptr, 0) < 0 && errno == EINTR) {
    }
}

// Closing the gate makes the applications exit, and the init then reaps them and writes the
// report. The result is empty if the report cannot be read whole.
std::vector<int> FakeSandbox::endingSignals() {
    // A signal already sent is pending before the gate closes, so it ends the process first.
    gate_.reset();
    std::vector<int> signals(applications_);
    if (!report_.ok() || !readWhole(report_.get(), signals.data(), signals.size() * sizeof(int))) return {};
    return signals;
}

int FakeSandbox::initEndingSignal() {
    // Resetting an already closed gate does nothing, so this may follow endingSignals. It returns
    // -1 on failure, 0 for a normal exit, or otherwise the signal that ended the init.
    gate_.reset();
    int signal = -1;
    if (!initEnd_.ok() || !readWhole(initEnd_.get(), &signal, sizeof signal)) return -1;
    return signal;
}

}  // namespace kxptest
