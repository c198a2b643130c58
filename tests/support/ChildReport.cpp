/*
 * Gives tests a FIFO that a started program writes its process ids into, read without blocking
 * under a real-time bound. It also offers helpers that wait for a process to end through a pidfd
 * and then reap it to learn the ending signal.
 */
#include "support/ChildReport.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>

#include "support/RealTimeWait.h"
#include "support/TestEnvironment.h"

namespace kxptest {

namespace {

constexpr std::chrono::seconds kRealBound{20};  // only a stuck test reaches it

}  // namespace

ChildReport::ChildReport() : path_(TestEnvironment::current().tmp() / "child-report") {
    ::mkfifo(path_.c_str(), 0600);
    // Opened now, without waiting for a writer, so reading can wait for the line with a limit.
    fd_ = platform::UniqueFd(::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
}

std::vector<pid_t> ChildReport::read() {
    std::string text;
    bool broken = false;
    // Each look polls with a zero timeout, and RealTimeWait repeats it until the bound.
    const auto line = RealTimeWait(kRealBound).until([&] {
        // Ready only once a writer came: a FIFO no one opened yet reads as empty, not as ended.
        pollfd p{fd_.get(), POLLIN, 0};
        if (::poll(&p, 1, 0) <= 0) return false;
        char buffer[256];
        const ssize_t got = ::read(fd_.get(), buffer, sizeof buffer);
        // EAGAIN means a writer is present but no data has come yet.
        if (got < 0 && errno == EAGAIN) return false;
        // A return of 0 means every writer closed. The assignment sets broken and ends the wait as
        // done, so read() returns empty without adding a failure.
        if (got <= 0) return broken = true;
        text.append(buffer, static_cast<std::size_t>(got));
        return text.find('\n') != std::string::npos;
    });
    if (!line) ADD_FAILURE() << "no report line came: " << line.message();
    if (!line || broken) return {};
    std::istringstream in(text);
    std::vector<pid_t> pids;
    // Reads blank-separated numbers until the first non-number, e.g. "412 413\n" gives {412, 413}.
    for (pid_t pid; in >> pid;) pids.push_back(pid);
    return pids;
}

// A zombie still answers kill(pid, 0), so this is true only after it has been reaped.
bool isReaped(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

testing::AssertionResult awaitEnd(pid_t pid, std::chrono::milliseconds realBound) {
    // ESRCH from pidfd_open means the process is already gone, which counts as ended.
    platform::UniqueFd end(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    if (!end.ok()) {
        if (errno == ESRCH) return testing::AssertionSuccess();
        return testing::AssertionFailure() << "pidfd_open(" << pid << "): " << std::strerror(errno);
    }
    pollfd p{end.get(), POLLIN, 0};
    // A pidfd polls readable once its process exits. The text streamed after the wait is added to
    // any failure message.
    return RealTimeWait(realBound).until([&] { return ::poll(&p, 1, 0) == 1; }) << " waiting for process " << pid
                                                                                  << " to end";
}

int endingSignal(pid_t pid) {
    const auto ended = awaitEnd(pid);
    if (!ended) {
        ADD_FAILURE() << ended.message();
        return 0;
    }
    int status = 0;
    // The process has already ended, so this waitpid returns at once. A normal exit and a failed
    // waitpid both give 0.
    if (::waitpid(pid, &status, 0) != pid) return 0;
    return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

}  // namespace kxptest
