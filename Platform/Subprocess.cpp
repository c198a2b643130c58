#include "Subprocess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <cerrno>

#include "UniqueFd.h"

extern char** environ;

namespace platform::subprocess {

namespace {

// posix_spawn's attributes and file actions, destroyed with the object.
class SpawnSetup {
public:
    explicit SpawnSetup(short extraFlags = 0) {
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawnattr_init(&attributes);
        sigset_t none, all;
        sigemptyset(&none);
        sigfillset(&all);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setsigdefault(&attributes, &all);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | extraFlags);
    }
    ~SpawnSetup() {
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
};

std::vector<char*> argvOf(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    return argv;
}

Result<std::pair<UniqueFd, UniqueFd>> makePipe() {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return Error::fromErrno(errno, "pipe");
    return std::make_pair(UniqueFd(ends[0]), UniqueFd(ends[1]));
}

using Streams = std::vector<std::pair<UniqueFd, std::string*>>;

// One read from a ready stream into its sink, which keeps at most `limit` bytes; false once the
// stream has ended or failed.
bool readChunk(int fd, std::string& sink, std::size_t limit) {
    char buffer[16384];
    ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) return true;
    if (got <= 0) return false;
    if (sink.size() < limit) sink.append(buffer, std::min<std::size_t>(got, limit - sink.size()));
    return true;
}

void drain(Streams& streams, std::size_t limit) {
    std::vector<pollfd> fds;
    for (auto& stream : streams) fds.push_back({stream.first.get(), POLLIN, 0});
    std::size_t open = fds.size();
    while (open > 0) {
        if (poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (std::size_t i = 0; i < fds.size(); ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            if (readChunk(fds[i].fd, *streams[i].second, limit)) continue;
            streams[i].first.reset();
            fds[i].fd = -1;
            --open;
        }
    }
}

struct Child {
    pid_t pid = -1;
    Streams streams;  // standard output first, then the captured error output
};

// Starts the program with its output (and error output when captured) going into pipes whose
// reading ends fill `sinks`. `ownGroup`: the child leads a new process group.
Result<Child> start(const std::vector<std::string>& arguments, ErrorOutput errorOutput, Output& sinks,
                    bool ownGroup) {
    if (arguments.empty()) return Error{"Subprocess", EINVAL, "no program to run"};
    auto out = makePipe();
    if (!out) return out.error();
    std::optional<std::pair<UniqueFd, UniqueFd>> err;
    if (errorOutput == ErrorOutput::captured) {
        auto made = makePipe();
        if (!made) return made.error();
        err = std::move(*made);
    }
    auto argv = argvOf(arguments);
    Child child;
    int rc;
    {
        SpawnSetup setup(ownGroup ? POSIX_SPAWN_SETPGROUP : 0);
        posix_spawn_file_actions_adddup2(&setup.actions, out->second.get(), STDOUT_FILENO);
        if (err) posix_spawn_file_actions_adddup2(&setup.actions, err->second.get(), STDERR_FILENO);
        posix_spawn_file_actions_addclosefrom_np(&setup.actions, STDERR_FILENO + 1);
        rc = posix_spawn(&child.pid, argv[0], &setup.actions, &setup.attributes, argv.data(), environ);
    }
    out->second.reset();
    if (err) err->second.reset();
    if (rc != 0) return Error::fromErrno(rc, "cannot start " + arguments[0]);
    child.streams.emplace_back(std::move(out->first), &sinks.output);
    if (err) child.streams.emplace_back(std::move(err->first), &sinks.errorOutput);
    return child;
}

int reap(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

}  // namespace

Result<Output> run(const std::vector<std::string>& arguments, ErrorOutput errorOutput, std::size_t limit) {
    Output result;
    auto child = start(arguments, errorOutput, result, false);
    if (!child) return child.error();
    drain(child->streams, limit);
    result.status = reap(child->pid);
    return result;
}

Result<Output> run(const std::vector<std::string>& arguments, ErrorOutput errorOutput, Clock::MonoTime deadline,
                   std::size_t limit) {
    Clock& clock = Clock::current();
    // The clock's timer only wakes the loop below; shared, so a timer already running keeps it open.
    auto wake = std::make_shared<UniqueFd>(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!wake->ok()) return Error::fromErrno(errno, "eventfd");
    // Set before the child starts, so the limit stands from the moment it runs.
    const Clock::TimerId timer = clock.schedule(deadline, [wake] {
        const std::uint64_t one = 1;
        [[maybe_unused]] ssize_t written = write(wake->get(), &one, sizeof one);
    });
    Output result;
    auto child = start(arguments, errorOutput, result, true);
    if (!child) {
        clock.cancel(timer);
        return child.error();
    }
    // Its end is seen without reaping it, so the group id cannot pass to another process meanwhile.
    // Without pidfds (kernels before 5.3) the end of the output stands for the end of the child.
    UniqueFd exitFd(static_cast<int>(syscall(SYS_pidfd_open, child->pid, 0)));
    bool exited = !exitFd.ok();
    bool timedOut = clock.monotonic() >= deadline;
    Streams& streams = child->streams;
    auto open = [&] { return std::any_of(streams.begin(), streams.end(), [](auto& s) { return s.first.ok(); }); };
    while (!timedOut && (open() || !exited)) {
        std::vector<pollfd> fds{{wake->get(), POLLIN, 0}};
        if (!exited) fds.push_back({exitFd.get(), POLLIN, 0});
        for (auto& stream : streams) fds.push_back({stream.first.get(), POLLIN, 0});  // -1 is skipped
        if (poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (fds[0].revents != 0) {
            std::uint64_t count;
            [[maybe_unused]] ssize_t got = read(wake->get(), &count, sizeof count);
            timedOut = clock.monotonic() >= deadline;
        }
        if (!exited && fds[1].revents != 0) exited = true;
        for (std::size_t i = 0, first = fds.size() - streams.size(); i < streams.size(); ++i) {
            if (fds[first + i].fd < 0 || fds[first + i].revents == 0) continue;
            if (!readChunk(fds[first + i].fd, *streams[i].second, limit)) streams[i].first.reset();
        }
    }
    clock.cancel(timer);
    if (timedOut) kill(-child->pid, SIGKILL);
    result.status = reap(child->pid);
    if (timedOut) return Error::fromErrno(ETIMEDOUT, arguments[0] + " did not finish in time");
    return result;
}

Result<void> spawnDetached(const std::string& program, const std::vector<std::string>& arguments, bool searchPath) {
    auto argv = argvOf(arguments);
    SpawnSetup setup(POSIX_SPAWN_SETSID);
    auto report = makePipe();
    if (!report) return report.error();
    int result = 0;
    pid_t intermediate = fork();
    if (intermediate == 0) {
        pid_t child;
        int rc = searchPath
                     ? posix_spawnp(&child, program.c_str(), &setup.actions, &setup.attributes, argv.data(), environ)
                     : posix_spawn(&child, program.c_str(), &setup.actions, &setup.attributes, argv.data(), environ);
        [[maybe_unused]] ssize_t written = write(report->second.get(), &rc, sizeof rc);
        _exit(0);
    }
    const int forkError = errno;
    report->second.reset();
    if (intermediate < 0) {
        result = forkError;
    } else {
        ssize_t got;
        do got = read(report->first.get(), &result, sizeof result);
        while (got < 0 && errno == EINTR);
        if (got != static_cast<ssize_t>(sizeof result)) result = ECHILD;
        while (waitpid(intermediate, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    if (result != 0) return Error::fromErrno(result, "cannot start " + program);
    return {};
}

}  // namespace platform::subprocess
