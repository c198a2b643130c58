/*
 * Starts a private Xvfb server and reruns single tests of this binary against it. The constructor
 * spawns Xvfb with -displayfd and waits up to 20 s for the server to write its display number into
 * a pipe. On any failure display_ stays empty, and runTest then returns -1 without spawning
 * anything. runTest spawns /proc/self/exe with a --gtest_filter and a rebuilt environment, and
 * kills the child if it outlives the limit. The destructor sends SIGTERM to the server and reaps
 * it, but only when the spawn gave a pid.
 */
#include "support/XvfbServer.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace kxptest {

XvfbServer::XvfbServer(const char* screen) {
    int fds[2];
    if (::pipe(fds) != 0) return;
    // Xvfb inherits both pipe ends and writes its display number to the write end, whose
    // descriptor number goes on its command line as text.
    const std::string fd = std::to_string(fds[1]);
    const char* argv[] = {"Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0", screen, nullptr};
    if (::posix_spawnp(&pid_, "Xvfb", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) pid_ = -1;
    ::close(fds[1]);
    pollfd ready{fds[0], POLLIN, 0};
    char buffer[16] = {};
    // A single read of up to 15 bytes; the number is whatever comes before the first newline, so
    // "99\n" gives ":99".
    if (pid_ > 0 && ::poll(&ready, 1, 20'000) == 1 && ::read(fds[0], buffer, sizeof buffer - 1) > 0)
        display_ = ":" + std::string(buffer, std::strcspn(buffer, "\n"));
    ::close(fds[0]);
}

XvfbServer::~XvfbServer() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
}

int XvfbServer::runTest(const std::string& fullTestName, std::chrono::milliseconds realLimit) const {
    if (display_.empty()) return -1;
    std::vector<std::string> env;
    std::string asan = "ASAN_OPTIONS=";
    for (char** e = environ; *e; ++e) {
        // An ASAN_OPTIONS already set is kept and extended after a ':' rather than replaced.
        if (std::strncmp(*e, "ASAN_OPTIONS=", 13) == 0) asan = std::string(*e) + ":";
        else if (std::strncmp(*e, "DISPLAY=", 8) != 0 && std::strncmp(*e, "QT_QPA_PLATFORM=", 16) != 0)
            env.emplace_back(*e);
    }
    // libxkbcommon-x11 hands strndup names that are not terminated, which strndup allows.
    env.push_back(asan + "strict_string_checks=0");
    env.push_back("DISPLAY=" + display_);
    env.push_back("QT_QPA_PLATFORM=xcb");
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string filter = "--gtest_filter=" + fullTestName;
    char self[4096] = {};
    if (::readlink("/proc/self/exe", self, sizeof self - 1) <= 0) return -1;
    char* argv[] = {self, filter.data(), nullptr};
    pid_t child = -1;
    if (::posix_spawn(&child, self, nullptr, nullptr, argv, envp.data()) != 0) return -1;
    // Waits on a pidfd, so a stuck child costs the limit and no more.
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, child, 0));
    pollfd ended{pidfd, POLLIN, 0};
    // A failed pidfd_open also kills the child; either way the waitpid below reaps it.
    if (pidfd < 0 || ::poll(&ended, 1, static_cast<int>(realLimit.count())) != 1) ::kill(child, SIGKILL);
    if (pidfd >= 0) ::close(pidfd);
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child killed at the limit, or ended by any other signal, reports -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace kxptest
