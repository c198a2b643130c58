/*
 * Starts a FUSE server as a child process and waits for its mount to appear. The parent prepares
 * writable argument and environment arrays and opens /dev/null and the error file before forking.
 * The child redirects its standard streams and execs the program. The parent then alternates
 * between checking the mount table for the target and type, reaping the child without blocking,
 * and sleeping until mountinfo changes. It returns the pid, or -1 with `why` set; when the limit
 * passes, the child is killed and reaped first.
 */
#include "support/FuseServer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "Platform/MountTable.h"
#include "support/RealTimeWait.h"

extern char** environ;

namespace kxptest {

namespace fs = std::filesystem;

namespace {

bool isMounted(const fs::path& target, const std::string& type) {
    const auto mounts = platform::MountTable::read();
    if (!mounts) return false;
    for (const auto& mount : *mounts)
        if (mount.mountPoint == target && mount.type.rfind(type, 0) == 0) return true;
    return false;
}

// The pointers point into `texts`, which must outlive the result unchanged; the final null ends
// the array as execve requires.
std::vector<char*> pointersTo(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (auto& text : texts) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

std::string toldIn(const fs::path& errors) {
    if (errors.empty()) return {};
    std::ifstream in(errors, std::ios::binary);
    const std::string text(std::istreambuf_iterator<char>(in), {});
    // The ": " prefix lets the file's text be appended to a message; an empty or missing file adds
    // nothing.
    return text.empty() ? std::string() : ": " + text;
}

}  // namespace

std::vector<std::string> ownEnvironment() {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) environment.emplace_back(*entry);
    return environment;
}

pid_t mountByFuseServer(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
                        const fs::path& errors, const fs::path& target, const std::string& type,
                        std::chrono::seconds limit, std::string& why) {
    const std::string program = arguments.front();
    // Copies are made before fork, so the child only reads memory prepared in advance.
    auto argumentTexts = arguments;
    auto environmentTexts = environment;
    const auto argv = pointersTo(argumentTexts);
    const auto envp = pointersTo(environmentTexts);
    const int quiet = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    // Without an error file, standard error also goes to /dev/null through a second descriptor, so
    // both are closed the same way.
    const int errorOutput = errors.empty() ? ::fcntl(quiet, F_DUPFD_CLOEXEC, 0)
                                           : ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (quiet < 0 || errorOutput < 0) {
        why = "cannot open /dev/null or " + errors.string() + ": " + std::strerror(errno);
        if (quiet >= 0) ::close(quiet);
        if (errorOutput >= 0) ::close(errorOutput);
        return -1;
    }
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        // A test that crashes or is killed runs no destructor: the server goes with it rather
        // than stay (stopped, maybe). Only async-signal-safe calls here.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent died before prctl took effect, the death signal would never arrive, so the
        // child exits at once.
        if (::getppid() != parent) ::_exit(127);
        ::dup2(quiet, STDIN_FILENO);
        ::dup2(quiet, STDOUT_FILENO);
        ::dup2(errorOutput, STDERR_FILENO);
        ::execve(program.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    // Saved before the closes below can change errno.
    const int forkError = errno;
    ::close(quiet);
    ::close(errorOutput);
    if (pid < 0) {
        why = "cannot start " + program + ": " + std::strerror(forkError);
        return -1;
    }
    // The kernel marks the mount table changed (POLLPRI) at every mount: between looks the wait
    // sleeps until a change, or a short slice, since the server may end without one.
    const int table = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    bool ended = false;
    const auto mounted = RealTimeWait(limit).until(
        [&] {
            if (isMounted(target, type)) return true;
            int status = 0;
            // A child that has exited is reaped here; `ended` makes the message say that it ended
            // early rather than timed out.
            return ended = ::waitpid(pid, &status, WNOHANG) == pid;
        },
        [&] {
            // Waits at most 100 ms for a change before checking again; if the table failed to
            // open, poll ignores the negative descriptor and simply sleeps.
            pollfd watch{table, POLLPRI, 0};
            ::poll(&watch, 1, 100);
        });
    ::close(table);
    if (ended) {
        why = program + " ended before it mounted " + target.string() + toldIn(errors);
        return -1;
    }
    // On timeout the server is killed and reaped, so neither the process nor a zombie remains.
    if (!mounted) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        why = program + " did not mount " + target.string() + ": " + mounted.message() + toldIn(errors);
        return -1;
    }
    return pid;
}

}  // namespace kxptest
