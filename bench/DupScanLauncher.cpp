/*
 * Runs the measured programs from a helper process forked by start(). run() sends one command as
 * length-prefixed strings over one pipe; the helper spawns the program with posix_spawn, reaps it
 * with wait4 and sends back the Result struct as raw bytes over the other pipe, which works
 * because both ends are the same program image after fork. Requests and replies strictly
 * alternate, so nothing more is needed to pair them. start() must precede run(), and stop() closes
 * both pipes, which ends the helper's loop, then reaps the helper.
 */
#include "DupScanLauncher.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <system_error>

namespace kxpbench {

namespace {

// -1 until start() succeeds and again after stop(). The methods test gLauncher > 0.
pid_t gLauncher = -1;
int gRequests = -1;  // ours to write
int gReplies = -1;   // ours to read

// Keeps writing after short writes and retries on EINTR. It returns false on an error or a
// zero-byte write; with SIGPIPE ignored, a closed reader shows up here as a failed write.
bool writeAll(int fd, const void* data, std::size_t size) {
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, bytes, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// A read of 0 is end of file and returns false. This is how serve notices that stop() closed the
// request pipe.
bool readAll(int fd, void* data, std::size_t size) {
    auto* bytes = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t n = ::read(fd, bytes, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// A request: the number of strings, then each one as its length and its bytes.
bool writeStrings(int fd, const std::vector<std::string>& strings) {
    const auto count = static_cast<std::uint32_t>(strings.size());
    if (!writeAll(fd, &count, sizeof count)) return false;
    for (const auto& text : strings) {
        const auto length = static_cast<std::uint32_t>(text.size());
        if (!writeAll(fd, &length, sizeof length) || !writeAll(fd, text.data(), text.size())) return false;
    }
    return true;
}

// count and lengths are in native byte order, which both ends share. The vector is sized from the
// received count before any string is read.
std::optional<std::vector<std::string>> readStrings(int fd) {
    std::uint32_t count = 0;
    if (!readAll(fd, &count, sizeof count)) return std::nullopt;
    std::vector<std::string> strings(count);
    for (auto& text : strings) {
        std::uint32_t length = 0;
        if (!readAll(fd, &length, sizeof length)) return std::nullopt;
        text.resize(length);
        if (!readAll(fd, text.data(), length)) return std::nullopt;
    }
    return strings;
}

// Builds the null-terminated array posix_spawn takes. The pointers point into strings' buffers, so
// strings must stay unchanged until the spawn is done.
std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> out;
    for (auto& text : strings) out.push_back(text.data());
    out.push_back(nullptr);
    return out;
}

Launcher::Result spawnAndWait(Launcher::Command& command) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child gets stdin from /dev/null, stdout and stderr in truncated files created with mode
    // 0644, and command.folder as its working folder.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, command.output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, command.errorOutput.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addchdir_np(&actions, command.folder.c_str());
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // An empty signal mask, so the child does not inherit any signals blocked in the launcher.
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    auto args = pointers(command.argv);
    auto env = pointers(command.environment);

    Launcher::Result result;
    pid_t pid = 0;
    // The clock starts before the spawn, so the spawn's own cost is part of seconds.
    const auto start = std::chrono::steady_clock::now();
    // posix_spawn does not search PATH, so args[0] must already be a path; the benchmark resolves
    // it with findProgram.
    result.spawnError = ::posix_spawn(&pid, args[0], &actions, &attributes, args.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (result.spawnError != 0) return result;
    int status = 0;
    rusage usage{};
    // wait4 reports the resource use of this one child. It is retried on EINTR, and any other
    // error becomes spawnError.
    while (::wait4(pid, &status, 0, &usage) < 0) {
        if (errno != EINTR) {
            result.spawnError = errno;
            return result;
        }
    }
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const auto seconds = [](const timeval& time) { return static_cast<double>(time.tv_sec) + time.tv_usec * 1e-6; };
    result.cpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    result.peakKiB = usage.ru_maxrss;
    // A program killed by signal 9 gives 128 + 9 = 137.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

// Request layout: working folder, output file, error file, the environment's entry count as
// decimal text, those entries, then every remaining string as argv. Strings that are missing are
// read as empty.
[[noreturn]] void serve(int requests, int replies) {
    while (auto strings = readStrings(requests)) {
        // folder, output, error output, the environment's size, the environment, argv
        Launcher::Command command;
        std::size_t next = 0;
        const auto take = [&]() -> std::string { return next < strings->size() ? (*strings)[next++] : std::string(); };
        command.folder = take();
        command.output = take();
        command.errorOutput = take();
        const std::size_t entries = std::stoul(take());
        for (std::size_t i = 0; i < entries; ++i) command.environment.push_back(take());
        while (next < strings->size()) command.argv.push_back(take());
        Launcher::Result result;
        // An empty argv gives EINVAL without spawning anything.
        if (command.argv.empty()) result.spawnError = EINVAL;
        else result = spawnAndWait(command);
        // A failed reply write means the parent is gone, so the loop ends. _exit skips the exit
        // handlers and static destructors copied from the parent.
        if (!writeAll(replies, &result, sizeof result)) break;
    }
    ::_exit(0);
}

}  // namespace

// Does nothing when already started. Both pipes are O_CLOEXEC, so the programs spawned by the
// helper do not inherit their ends.
void Launcher::start() {
    if (gLauncher > 0) return;
    int requests[2], replies[2];
    if (::pipe2(requests, O_CLOEXEC) != 0 || ::pipe2(replies, O_CLOEXEC) != 0)
        throw std::system_error(errno, std::generic_category(), "pipe");
    const pid_t pid = ::fork();
    if (pid < 0) throw std::system_error(errno, std::generic_category(), "fork");
    // The child keeps only the read end of requests and the write end of replies, and never
    // returns from serve.
    if (pid == 0) {
        ::close(requests[1]);
        ::close(replies[0]);
        serve(requests[0], replies[1]);
    }
    ::close(requests[0]);
    ::close(replies[1]);
    // A launcher that died shows as a failed run, not as our death on a write.
    ::signal(SIGPIPE, SIG_IGN);
    // From here on the parent talks to the helper only through these two descriptors.
    gLauncher = pid;
    gRequests = requests[1];
    gReplies = replies[0];
}

// Throws when start() has not run, or when a write or the reply read fails, which is how a helper
// that has died shows up.
Launcher::Result Launcher::run(const Command& command) {
    if (gLauncher <= 0) throw std::runtime_error("the launcher has not been started");
    std::vector<std::string> strings{command.folder, command.output, command.errorOutput,
                                     std::to_string(command.environment.size())};
    strings.insert(strings.end(), command.environment.begin(), command.environment.end());
    strings.insert(strings.end(), command.argv.begin(), command.argv.end());
    Result result;
    if (!writeStrings(gRequests, strings) || !readAll(gReplies, &result, sizeof result))
        throw std::runtime_error("the launcher is gone");
    return result;
}

// Closing gRequests gives the helper end of file and it exits; waitpid then reaps it, retrying on
// EINTR.
void Launcher::stop() {
    if (gLauncher <= 0) return;
    ::close(gRequests);
    ::close(gReplies);
    int status = 0;
    while (::waitpid(gLauncher, &status, 0) < 0 && errno == EINTR) {
    }
    gLauncher = -1;
}

}  // namespace kxpbench
