/*
 * Forks a helper process linked to the parent by two close-on-exec pipes, one each way. The child
 * runs its body and _exits with the result, or 99 if the body throws; the parent keeps the write
 * end of the downward pipe and the read end of the upward one. Every parent end is recorded in a
 * process-wide set so that a later child closes its inherited copies. finish closes the downward
 * pipe, waits on a pidfd within the scaled limit and reaps; the destructor kills and reaps a child
 * still running.
 */
#include "support/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <set>
#include <stdexcept>

#include "support/RealTimeWait.h"

namespace kxptest {

namespace {

// The parent's ends of every channel: a child closes the ones it inherits, or another child
// would never see its parent close the channel.
std::set<int>& parentEnds() {
    static std::set<int> ends;
    return ends;
}

// The number leaves the set before it is closed, so a later child will not close an unrelated
// descriptor that reused it. Setting -1 makes a second call do nothing.
void closeFd(int& fd) {
    if (fd >= 0) {
        parentEnds().erase(fd);
        close(fd);
    }
    fd = -1;
}

bool readable(int fd, std::chrono::milliseconds limit) {
    pollfd p{fd, POLLIN, 0};
    int rc;
    // Retries on EINTR; after an interruption the full limit starts again.
    do rc = poll(&p, 1, static_cast<int>(limit.count()));
    while (rc < 0 && errno == EINTR);
    return rc > 0;
}

}  // namespace

ChildProcess::ChildProcess(Body body) {
    int down[2];
    int up[2];
    if (pipe2(down, O_CLOEXEC) != 0 || pipe2(up, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        // Runs in the child only: without this, an earlier child's pipe would stay open here, and
        // that child would never see EOF.
        for (int fd : parentEnds()) close(fd);
        parentEnds().clear();
        close(down[1]);
        close(up[0]);
        fromParent_ = down[0];
        toParent_ = up[1];
        // Stays the exit status when the body throws.
        int rc = 99;
        try {
            rc = body(*this);
        } catch (...) {
        }
        // _exit skips the atexit handlers and static destructors copied from the test process.
        _exit(rc);
    }
    close(down[0]);
    close(up[1]);
    toChild_ = down[1];
    fromChild_ = up[0];
    parentEnds().insert(toChild_);
    parentEnds().insert(fromChild_);
}

ChildProcess::~ChildProcess() {
    if (pid_ > 0) {
        // SIGKILL gives no grace; this path is only for a child that was not finished.
        kill(pid_, SIGKILL);
        while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    closeFd(toChild_);
    closeFd(fromChild_);
}

void ChildProcess::tell() {
    char byte = 1;
    // The result is ignored: a write to a child that already ended simply fails.
    [[maybe_unused]] ssize_t n = write(toChild_, &byte, 1);
}

bool ChildProcess::await(std::chrono::milliseconds realLimit) {
    if (!readable(fromChild_, scaled(realLimit))) return false;
    char byte;
    return read(fromChild_, &byte, 1) == 1;
}

int ChildProcess::finish(std::chrono::milliseconds realLimit) {
    closeFd(toChild_);
    if (pid_ <= 0) return -1;
    int status = 0;
    // The pidfd becomes readable when the process ends, which bounds the wait. If pidfd_open
    // fails, the code falls through to a blocking waitpid.
    int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
    if (pidfd >= 0) {
        bool ended = readable(pidfd, scaled(realLimit));
        close(pidfd);
        if (!ended) return -1;  // the destructor kills it
    }
    pid_t done;
    do done = waitpid(pid_, &status, 0);
    while (done < 0 && errno == EINTR);
    // Cleared so the destructor does not kill a reaped id that the system may have reused.
    pid_ = -1;
    return done > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool ChildProcess::awaitParent() {
    char byte;
    ssize_t n;
    // read returns 0 at EOF, once the parent has closed toChild_ in finish or in its destructor.
    do n = read(fromParent_, &byte, 1);
    while (n < 0 && errno == EINTR);
    return n == 1;
}

void ChildProcess::tellParent() {
    char byte = 1;
    [[maybe_unused]] ssize_t n = write(toParent_, &byte, 1);
}

}  // namespace kxptest
