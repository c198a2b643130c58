/*
 * Starts a private Xvfb server and runs programs on it with DISPLAY pointing there, and can rerun
 * one test of this binary as a child process on that display. The constructor learns the display
 * number from Xvfb through a pipe; while that number is unknown, start, run and runTest do nothing
 * and report failure. The destructor ends the programs from start in reverse order, then the
 * server itself.
 */
#include "support/XDisplay.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <gtest/gtest.h>

#include "support/RealTimeWait.h"

extern char** environ;

namespace kxptest {

namespace {

// The environment with DISPLAY set to `display`.
std::vector<std::string> environmentFor(const std::string& display) {
    std::vector<std::string> entries;
    for (char** entry = environ; *entry; ++entry)
        if (std::strncmp(*entry, "DISPLAY=", 8) != 0) entries.emplace_back(*entry);
    entries.push_back("DISPLAY=" + display);
    return entries;
}

std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> result;
    for (auto& text : texts) result.push_back(text.data());
    // The pointers point into `texts`, which must outlive them; the closing null ends the list as
    // exec expects.
    result.push_back(nullptr);
    return result;
}

pid_t spawn(std::vector<std::string> argv, const std::string& display, posix_spawn_file_actions_t* actions) {
    std::vector<std::string> environment = environmentFor(display);
    auto args = pointers(argv);
    auto env = pointers(environment);
    pid_t pid = -1;
    // posix_spawnp searches PATH for args[0]; a failed spawn gives -1.
    if (::posix_spawnp(&pid, args[0], actions, nullptr, args.data(), env.data()) != 0) return -1;
    return pid;
}

// Sends SIGTERM and then reaps the process so no zombie is left; a pid of -1 from a failed start
// is ignored.
void stop(pid_t pid) {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
}

}  // namespace

XDisplay::XDisplay(const std::string& screen) {
    int fds[2];
    if (::pipe(fds) != 0) return;
    // Xvfb writes the display number it picked to this descriptor, so no number has to be chosen
    // here.
    const std::string fd = std::to_string(fds[1]);
    // No reset when the last client leaves: the pointer stays where a test put it.
    const char* argv[] = {"Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-noreset", "-screen", "0", screen.c_str(), nullptr};
    // Xvfb inherits the write end; the parent then closes its own copy.
    if (::posix_spawnp(&server_, "Xvfb", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) server_ = -1;
    ::close(fds[1]);
    pollfd ready{fds[0], POLLIN, 0};
    char buffer[16] = {};
    // server_ > 0 means the spawn worked; poll is then retried for up to 20 seconds until the pipe
    // is readable.
    if (server_ > 0) {
        // A server that started but never names its display is a stuck test, not a missing Xvfb.
        const auto named = RealTimeWait(std::chrono::seconds(20)).until([&] { return ::poll(&ready, 1, 0) == 1; });
        // A reply of "99\n" becomes ":99"; a failed read leaves display_ empty.
        if (!named)
            ADD_FAILURE() << "Xvfb named no display: " << named.message();
        else if (::read(fds[0], buffer, sizeof buffer - 1) > 0)
            display_ = ":" + std::string(buffer, std::strcspn(buffer, "\n"));
    }
    ::close(fds[0]);
}

XDisplay::~XDisplay() {
    // Programs end newest first, and the server last, after all of them.
    for (auto it = programs_.rbegin(); it != programs_.rend(); ++it) stop(*it);
    stop(server_);
}

pid_t XDisplay::start(const std::vector<std::string>& argv) {
    if (display_.empty()) return -1;
    const pid_t pid = spawn(argv, display_, nullptr);
    if (pid > 0) programs_.push_back(pid);
    return pid;
}

std::string XDisplay::run(const std::vector<std::string>& argv, bool* ok) {
    if (ok) *ok = false;
    int fds[2];
    // Without a display or a pipe, this returns empty text and leaves ok false.
    if (display_.empty() || ::pipe(fds) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's stdout becomes the pipe's write end, and the child closes its read end, so the
    // read loop below sees end-of-file once the child's output is closed.
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    const pid_t pid = spawn(argv, display_, &actions);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    std::string output;
    char buffer[512];
    // Reads until end-of-file; a failed spawn reads nothing.
    for (ssize_t n; pid > 0 && (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) output.append(buffer, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int status = 0;
    // ok stays false when the spawn or waitpid fails; otherwise only a normal exit with status 0
    // sets it true.
    if (pid <= 0 || ::waitpid(pid, &status, 0) != pid) return output;
    if (ok) *ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return output;
}

int XDisplay::runTest(const std::string& fullTestName, std::chrono::milliseconds realLimit) const {
    if (display_.empty()) return -1;
    std::vector<std::string> env;
    std::string asan = "ASAN_OPTIONS=";
    for (char** e = environ; *e; ++e) {
        // An existing ASAN_OPTIONS is kept, with a ':' appended so the added option extends it.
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
    // The child is this same binary, found through /proc/self/exe, running only the named test
    // through gtest's filter.
    if (::readlink("/proc/self/exe", self, sizeof self - 1) <= 0) return -1;
    char* argv[] = {self, filter.data(), nullptr};
    pid_t child = -1;
    if (::posix_spawn(&child, self, nullptr, nullptr, argv, envp.data()) != 0) return -1;
    // Watches a pidfd, so a stuck child costs the bound and no more.
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, child, 0));
    pollfd ended{pidfd, POLLIN, 0};
    const auto done = pidfd >= 0 ? RealTimeWait(realLimit).until([&] { return ::poll(&ended, 1, 0) == 1; })
                                 : testing::AssertionFailure() << "pidfd_open: " << std::strerror(errno);
    // A child still running past the limit is killed and then reaped below, and a child ended by a
    // signal gives -1.
    if (!done) {
        ADD_FAILURE() << "the run of " << fullTestName << " did not end: " << done.message();
        ::kill(child, SIGKILL);
    }
    if (pidfd >= 0) ::close(pidfd);
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool XDisplay::onX() {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    // Only the exact value "xcb" counts; an unset variable gives false.
    return platform && std::strcmp(platform, "xcb") == 0;
}

void XDisplay::rerunCurrentTestOnX(const std::string& screen) {
    XDisplay server(screen);
    // GTEST_SKIP returns from this function, so without a display the rerun never happens.
    if (server.display().empty()) GTEST_SKIP() << "Xvfb could not be started (scripts/bootstrap.sh installs xvfb)";
    const auto* test = testing::UnitTest::GetInstance()->current_test_info();
    // Any nonzero status, including -1 for a run that hung or ended by a signal, fails the current
    // test.
    EXPECT_EQ(server.runTest(std::string(test->test_suite_name()) + "." + test->name()), 0)
        << "the run on " << server.display() << " failed (its output is above)";
}

// Changes this process's environment, so the settings stay in force after the object is gone.
void XDisplay::becomeDisplayOfChildren() const {
    ::setenv("DISPLAY", display_.c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    // libxkbcommon-x11 (under Qt's xcb platform) hands strndup an unterminated buffer of the
    // length it passes; strict string checks take that for an overflow.
    const char* asan = std::getenv("ASAN_OPTIONS");
    ::setenv("ASAN_OPTIONS", (std::string(asan ? asan : "") + ":strict_string_checks=0").c_str(), 1);
}

}  // namespace kxptest
