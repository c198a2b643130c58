#include "Elevator.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "Diagnostics.h"

extern char** environ;

namespace platform {
namespace fs = std::filesystem;

namespace {

Error unavailable(const std::string& why) {
    diagnose(DiagnosticLevel::error, std::string(kElevationUnavailable) + ": " + why);
    return Error{kElevatorErrorDomain, 1, kElevationUnavailable};
}

// Runs argv[0] with the arguments, stdin from /dev/null, standard output captured and the
// error output shared with ours.
Result<Elevator::Outcome> spawnAndWait(const std::vector<std::string>& arguments) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return Error::fromErrno(errno, "pipe");
    std::vector<char*> argv;
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t child = -1;
    int rc = posix_spawn(&child, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (rc != 0) {
        close(out[0]);
        return Error::fromErrno(rc, "cannot start " + arguments[0]);
    }
    Elevator::Outcome outcome;
    char buffer[4096];
    for (;;) {
        ssize_t got = read(out[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        outcome.output.append(buffer, got);
    }
    close(out[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    return outcome;
}

}  // namespace

Elevator::Elevator(fs::path helper, fs::path pkexec) : helper_(std::move(helper)), pkexec_(std::move(pkexec)) {}

Result<void> Elevator::checkRootOwned(const fs::path& path) {
    if (!path.is_absolute()) return Error{kElevatorErrorDomain, EINVAL, path.string() + " is not absolute"};
    for (fs::path p = path;; p = p.parent_path()) {
        struct stat st {};
        if (lstat(p.c_str(), &st) != 0) return Error::fromErrno(errno, p.string());
        if (S_ISLNK(st.st_mode)) return Error{kElevatorErrorDomain, EPERM, p.string() + " is a symbolic link"};
        if (st.st_uid != 0) return Error{kElevatorErrorDomain, EPERM, p.string() + " is not owned by root"};
        const bool shared = (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
        // Others may write into a sticky folder but cannot replace root's entries in it.
        if (shared && !(S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) && p != path))
            return Error{kElevatorErrorDomain, EPERM, p.string() + " is writable by others"};
        if (p == p.parent_path()) break;
    }
    return {};
}

Result<Elevator::Outcome> Elevator::run(const std::vector<std::string>& arguments) {
    // The checked path is the one we run, so a link cannot be switched in between.
    char resolved[PATH_MAX];
    if (helper_.empty() || !realpath(helper_.c_str(), resolved))
        return unavailable("no helper at " + helper_.string());
    const fs::path helper = resolved;
    if (auto trusted = checkRootOwned(helper); !trusted) return unavailable(trusted.error().message);

    std::vector<std::string> argv;
    if (geteuid() != 0) {
        if (auto trusted = checkRootOwned(pkexec_); !trusted) return unavailable(trusted.error().message);
        argv.push_back(pkexec_.string());
    }
    argv.push_back(helper.string());
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    auto outcome = spawnAndWait(argv);
    if (!outcome) return unavailable(outcome.error().description());
    return outcome;
}

}  // namespace platform
