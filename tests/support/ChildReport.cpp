#include "support/ChildReport.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <sstream>

#include "support/TestEnvironment.h"

namespace kxptest {

namespace {

constexpr int realLimitMs = 20000;  // only a stuck test reaches it

}  // namespace

ChildReport::ChildReport() : path_(TestEnvironment::current().tmp() / "child-report") {
    ::mkfifo(path_.c_str(), 0600);
    // Opened now, without waiting for a writer, so reading can wait for the line with a limit.
    fd_ = platform::UniqueFd(::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
}

std::vector<pid_t> ChildReport::read() {
    std::string text;
    while (text.find('\n') == std::string::npos) {
        pollfd p{fd_.get(), POLLIN, 0};
        if (::poll(&p, 1, realLimitMs) <= 0) return {};
        char buffer[256];
        const ssize_t got = ::read(fd_.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EAGAIN) continue;
        if (got <= 0) return {};
        text.append(buffer, static_cast<std::size_t>(got));
    }
    std::istringstream in(text);
    std::vector<pid_t> pids;
    for (pid_t pid; in >> pid;) pids.push_back(pid);
    return pids;
}

bool isReaped(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

bool awaitEnd(pid_t pid) {
    platform::UniqueFd end(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    if (!end.ok()) return errno == ESRCH;
    pollfd p{end.get(), POLLIN, 0};
    return ::poll(&p, 1, realLimitMs) == 1;
}

}  // namespace kxptest
