#include "Subprocess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <pthread.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <cerrno>
#include <string_view>

#include "Dispatch.h"
#include "ExitHolds.h"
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

// Blocks SIGPIPE for the calling thread while it writes to a child that may have stopped
// reading, and discards the SIGPIPE such a write raised, so EPIPE is all the caller sees.
class SigpipeGuard {
public:
    SigpipeGuard() {
        sigemptyset(&pipeOnly_);
        sigaddset(&pipeOnly_, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        wasPending_ = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &pipeOnly_, &previous_);
    }
    ~SigpipeGuard() {
        if (raised && !wasPending_) {
            const timespec none{};
            while (sigtimedwait(&pipeOnly_, nullptr, &none) < 0 && errno == EINTR) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    }
    SigpipeGuard(const SigpipeGuard&) = delete;
    SigpipeGuard& operator=(const SigpipeGuard&) = delete;

    bool raised = false;

private:
    sigset_t pipeOnly_;
    sigset_t previous_;
    bool wasPending_ = false;
};

// An output that outlives us: a file in memory, both ends one descriptor.
Result<std::pair<UniqueFd, UniqueFd>> makeMemoryFile() {
    UniqueFd file(memfd_create("output", MFD_CLOEXEC));
    if (!file.ok()) return Error::fromErrno(errno, "memfd_create");
    UniqueFd other(fcntl(file.get(), F_DUPFD_CLOEXEC, 0));
    if (!other.ok()) return Error::fromErrno(errno, "fcntl");
    return std::make_pair(std::move(file), std::move(other));
}

// A file's first `limit` bytes into its sink.
void readFile(int fd, std::string& sink, std::size_t limit) {
    char buffer[16384];
    for (off_t at = 0; sink.size() < limit;) {
        const ssize_t got = pread(fd, buffer, sizeof buffer, at);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        sink.append(buffer, std::min<std::size_t>(got, limit - sink.size()));
        at += got;
    }
}

struct Child {
    pid_t pid = -1;
    Streams streams;  // standard output first, then the captured error output
    Streams files;    // the same, when they go to files read once the child has ended
    UniqueFd input;   // writing end of the child's stdin, when input was asked for
};

// Starts the program with its output (and error output when captured) going into pipes whose
// reading ends fill `sinks`, or with `toFiles` into files in memory that are read once it ended.
// `groupFlag`: POSIX_SPAWN_SETPGROUP (the child leads a new process group), POSIX_SPAWN_SETSID (a
// new session) or 0. `withInput`: its stdin is a pipe (non-blocking on our side) instead of
// /dev/null.
Result<Child> start(const std::vector<std::string>& arguments, ErrorOutput errorOutput, Output& sinks,
                    short groupFlag, bool withInput = false, bool toFiles = false) {
    if (arguments.empty()) return Error{"Subprocess", EINVAL, "no program to run"};
    const auto makeOutput = toFiles ? makeMemoryFile : makePipe;
    auto out = makeOutput();
    if (!out) return out.error();
    std::optional<std::pair<UniqueFd, UniqueFd>> err;
    if (errorOutput == ErrorOutput::captured) {
        auto made = makeOutput();
        if (!made) return made.error();
        err = std::move(*made);
    }
    std::optional<std::pair<UniqueFd, UniqueFd>> in;
    if (withInput) {
        auto made = makePipe();
        if (!made) return made.error();
        in = std::move(*made);
        // Never block on a full pipe: the outputs must keep being read meanwhile.
        fcntl(in->second.get(), F_SETFL, fcntl(in->second.get(), F_GETFL) | O_NONBLOCK);
    }
    auto argv = argvOf(arguments);
    Child child;
    int rc;
    {
        SpawnSetup setup(groupFlag);
        if (in) posix_spawn_file_actions_adddup2(&setup.actions, in->first.get(), STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&setup.actions, out->second.get(), STDOUT_FILENO);
        if (err) posix_spawn_file_actions_adddup2(&setup.actions, err->second.get(), STDERR_FILENO);
        posix_spawn_file_actions_addclosefrom_np(&setup.actions, STDERR_FILENO + 1);
        rc = posix_spawn(&child.pid, argv[0], &setup.actions, &setup.attributes, argv.data(), environ);
    }
    out->second.reset();
    if (err) err->second.reset();
    if (in) in->first.reset();
    if (rc != 0) return Error::fromErrno(rc, "cannot start " + arguments[0]);
    if (in) child.input = std::move(in->second);
    Streams& outputs = toFiles ? child.files : child.streams;
    outputs.emplace_back(std::move(out->first), &sinks.output);
    if (err) outputs.emplace_back(std::move(err->first), &sinks.errorOutput);
    return child;
}

int reap(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

}  // namespace

namespace {

// The waits of runs under way: the program's exit ends them at once, so no child (a slow one, or a
// password prompt nobody answers) holds the pool's stop.
struct TimedRuns {
    std::mutex mutex;
    std::set<std::shared_ptr<UniqueFd>> wakes;
};

TimedRuns& timedRuns() {
    static auto* runs = [] {
        auto* created = new TimedRuns;  // never destroyed
        dispatch::onShutdown([created] {
            std::lock_guard lock(created->mutex);
            for (const auto& wake : created->wakes) {
                const std::uint64_t one = 1;
                [[maybe_unused]] ssize_t written = write(wake->get(), &one, sizeof one);
            }
        });
        return created;
    }();
    return *runs;
}

// What the program's exit does with a child still running: true when it was killed (and is to be
// reaped), false when it is left alone, never signalled and never waited for.
bool endAtExit(pid_t pid, ProcessGroup group, AtExit atExit) {
    if (atExit == AtExit::leave) return false;
    if (atExit == AtExit::endUnlessPrivileged) {
        // As root, the helper runs as root from its start. Otherwise the leader alone first: the
        // kill fails once it runs as root (pkexec after the password), and then nothing of its
        // group is touched, nor is its end awaited.
        if (geteuid() == 0 || kill(pid, SIGKILL) != 0) return false;
        // Killed before it was elevated: the rest of its group (a prompt's agent) runs with our
        // rights too. The leader, not yet reaped, keeps the group's id from passing on.
        if (group == ProcessGroup::own) kill(-pid, SIGKILL);
        return true;
    }
    return kill(group == ProcessGroup::own ? -pid : pid, SIGKILL) == 0;
}

// A run as the exit's log names it: the program and its first arguments, paths by their last part.
std::string nameOf(const std::vector<std::string>& arguments) {
    std::string name;
    for (std::size_t i = 0; i < arguments.size() && i < 3; ++i) {
        const std::string& argument = arguments[i];
        const auto slash = argument.rfind('/');
        if (!name.empty()) name += ' ';
        name += slash == std::string::npos ? argument : argument.substr(slash + 1);
    }
    return name;
}

// Registers a run's wake for the length of the run.
class TimedRun {
public:
    explicit TimedRun(std::shared_ptr<UniqueFd> wake) : wake_(std::move(wake)) {
        std::lock_guard lock(timedRuns().mutex);
        timedRuns().wakes.insert(wake_);
    }
    ~TimedRun() {
        std::lock_guard lock(timedRuns().mutex);
        timedRuns().wakes.erase(wake_);
    }
    TimedRun(const TimedRun&) = delete;
    TimedRun& operator=(const TimedRun&) = delete;

private:
    std::shared_ptr<UniqueFd> wake_;
};

// Runs the child until it ends, its deadline passes (none: never) or the program's exit begins.
// A child stopped so is killed with its group (or alone, in the caller's group) and reaped,
// unless it can no longer be signalled (a helper that became root) or `atExit` leaves it: then it
// is left to finish on its own, since nothing bounds its wait.
Result<Output> runWatched(const std::vector<std::string>& arguments, ErrorOutput errorOutput,
                          std::optional<Clock::MonoTime> deadline, std::size_t limit,
                          std::optional<std::string_view> input, ProcessGroup group, AtExit atExit,
                          std::size_t errorLimit = std::numeric_limits<std::size_t>::max()) {
    // A removal is never cut off half-way: the exit waits for it, so the shutdown does not end it.
    std::optional<dispatch::ExitHold> removing;
    if (atExit == AtExit::finish)
        dispatch::nameExitHold(removing.emplace(), nameOf(arguments), dispatch::HeldWork::inAChildProcess);
    const bool endsAtExit = atExit != AtExit::finish;
    Clock& clock = Clock::current();
    // The clock's timer only wakes the loop below; shared, so a timer already running keeps it open.
    auto wake = std::make_shared<UniqueFd>(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!wake->ok()) return Error::fromErrno(errno, "eventfd");
    const TimedRun registered(wake);
    auto ending = [&] {
        return (deadline && clock.monotonic() >= *deadline) || (endsAtExit && dispatch::isShuttingDown());
    };
    // Set before the child starts, so the limit stands from the moment it runs.
    std::optional<Clock::TimerId> timer;
    if (deadline)
        timer = clock.schedule(*deadline, [wake] {
            const std::uint64_t one = 1;
            [[maybe_unused]] ssize_t written = write(wake->get(), &one, sizeof one);
        });
    auto cancelTimer = [&] {
        if (timer) clock.cancel(*timer);
    };
    Output result;
    const short groupFlag = atExit == AtExit::leave           ? POSIX_SPAWN_SETSID
                            : group == ProcessGroup::own ? POSIX_SPAWN_SETPGROUP
                                                         : 0;
    // A removal's output goes to files: should the exit stop waiting for it, the child writes on
    // into them after we are gone, where a pipe would end it with SIGPIPE.
    auto child = start(arguments, errorOutput, result, groupFlag, input.has_value(), atExit == AtExit::finish);
    if (!child) {
        cancelTimer();
        return child.error();
    }
    // Which process goes on alone when the exit stops waiting for it.
    if (removing)
        dispatch::nameExitHold(*removing, nameOf(arguments) + " (process " + std::to_string(child->pid) + ")",
                               dispatch::HeldWork::inAChildProcess);
    // Its end is seen without reaping it, so the group id cannot pass to another process meanwhile.
    // Without pidfds (kernels before 5.3) the end of the output stands for the end of the child.
    UniqueFd exitFd(static_cast<int>(syscall(SYS_pidfd_open, child->pid, 0)));
    bool exited = !exitFd.ok();
    bool stopped = ending();
    std::string_view pending = input.value_or(std::string_view());
    UniqueFd& inputFd = child->input;
    std::optional<SigpipeGuard> guard;
    if (inputFd.ok()) {
        guard.emplace();
        if (pending.empty()) inputFd.reset();  // end of input for the child
    }
    Streams& streams = child->streams;
    auto open = [&] { return std::any_of(streams.begin(), streams.end(), [](auto& s) { return s.first.ok(); }); };
    while (!stopped && (open() || !exited || inputFd.ok())) {
        std::vector<pollfd> fds{{wake->get(), POLLIN, 0}, {exited ? -1 : exitFd.get(), POLLIN, 0},
                                {inputFd.ok() ? inputFd.get() : -1, POLLOUT, 0}};
        for (auto& stream : streams) fds.push_back({stream.first.get(), POLLIN, 0});  // -1 is skipped
        if (poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (fds[0].revents != 0) {
            std::uint64_t count;
            [[maybe_unused]] ssize_t got = read(wake->get(), &count, sizeof count);
            stopped = ending();
        }
        if (fds[1].fd >= 0 && fds[1].revents != 0) exited = true;
        if (fds[2].fd >= 0 && fds[2].revents != 0) {
            const ssize_t put = write(inputFd.get(), pending.data(), std::min<std::size_t>(pending.size(), 65536));
            if (put > 0) pending.remove_prefix(static_cast<std::size_t>(put));
            if (put < 0 && errno == EPIPE) guard->raised = true;
            if (pending.empty() || (put < 0 && errno != EINTR && errno != EAGAIN)) inputFd.reset();
        }
        for (std::size_t i = 0, first = 3; i < streams.size(); ++i) {
            if (fds[first + i].fd < 0 || fds[first + i].revents == 0) continue;
            const std::size_t kept = i == 0 ? limit : std::min(limit, errorLimit);
            if (!readChunk(fds[first + i].fd, *streams[i].second, kept)) streams[i].first.reset();
        }
    }
    cancelTimer();
    inputFd.reset();
    const bool cancelled = stopped && endsAtExit && dispatch::isShuttingDown();
    if (stopped) {
        const bool signalled = cancelled ? endAtExit(child->pid, group, atExit)
                                         : kill(group == ProcessGroup::own ? -child->pid : child->pid, SIGKILL) == 0;
        if (!signalled && cancelled) {
            for (auto& stream : streams) stream.first.reset();  // a write of its answer fails rather than blocks
            return Error::fromErrno(ECANCELED, arguments[0] + (atExit == AtExit::end
                                                                   ? " stopped: the program ends"
                                                                   : " goes on alone: the program ends"));
        }
    }
    result.status = reap(child->pid);
    for (auto& file : child->files) readFile(file.first.get(), *file.second, limit);
    if (cancelled) return Error::fromErrno(ECANCELED, arguments[0] + " stopped: the program ends");
    if (stopped) return Error::fromErrno(ETIMEDOUT, arguments[0] + " did not finish in time");
    return result;
}

}  // namespace

Result<Output> run(const std::vector<std::string>& arguments, ErrorOutput errorOutput, std::size_t limit,
                   std::optional<std::string_view> input, ProcessGroup group, AtExit atExit) {
    return runWatched(arguments, errorOutput, std::nullopt, limit, input, group, atExit);
}

Result<Output> run(const std::vector<std::string>& arguments, ErrorOutput errorOutput, Clock::MonoTime deadline,
                   std::size_t limit, std::optional<std::string_view> input, std::size_t errorLimit) {
    return runWatched(arguments, errorOutput, deadline, limit, input, ProcessGroup::own, AtExit::end, errorLimit);
}

void appendList(std::string& input, const std::vector<std::string>& items) {
    input += std::to_string(items.size());
    input += '\0';
    for (const auto& item : items) {
        input += item;
        input += '\0';
    }
}

void endLists(std::string& input) {
    input += "end";  // helpers::ListInput::kEnd, on the reading side
    input += '\0';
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
