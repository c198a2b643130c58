/*
 * Runs a child process under ptrace and acts on its system calls at their entry stops. trace()
 * holds the child at unlinks, renames, links and at `alsoHeld_` calls whose path names `name_`,
 * and there it calls `atStop_`. For refuse() and answer(), trace() skips the call and writes its
 * result at the exit stop. traceLookups() instead follows every thread and counts path lookups
 * through `name_`. runFunction() and runProgram() fork a child that stops itself for the tracer,
 * and lookupsOfThisTest() runs this test binary again that way.
 */
#include "support/SyscallTrap.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>

extern char** environ;

namespace kxptest {

namespace {

// The text at `address` in the child, up to a path's length.
std::string textOf(int child, std::uint64_t address) {
    std::string text;
    // Address 0 gives empty text. One machine word is read per peek, and reading stops at the
    // first NUL, at a failed peek, or at 4096 characters.
    while (address && text.size() < 4096) {
        errno = 0;
        const long word = ::ptrace(PTRACE_PEEKDATA, child, reinterpret_cast<void*>(address + text.size()), nullptr);
        // PEEKDATA returns the word itself, so errno, cleared just before, is the only sign that
        // the peek failed.
        if (errno) break;
        char bytes[sizeof word];
        std::memcpy(bytes, &word, sizeof word);
        for (char c : bytes) {
            if (c == '\0') return text;
            text += c;
        }
    }
    return text;
}

// Which arguments of the call are paths it unlinks or renames.
std::vector<int> pathArguments(std::uint64_t call) {
    switch (call) {
    case SYS_unlinkat: return {1};
    // renameat2 takes (olddirfd, oldpath, newdirfd, newpath), so its paths are arguments 1 and 3.
    case SYS_renameat2: return {1, 3};
    case SYS_linkat: return {1, 3};
#ifdef SYS_link
    case SYS_link: return {0, 1};
#endif
#ifdef SYS_renameat
    case SYS_renameat: return {1, 3};
#endif
#ifdef SYS_unlink
    case SYS_unlink: return {0};
#endif
#ifdef SYS_rename
    case SYS_rename: return {0, 1};
#endif
    default: return {};
    }
}

// Which arguments of the call are paths it looks up.
std::vector<int> lookupArguments(std::uint64_t call) {
    switch (call) {
    case SYS_statx: return {1};
    case SYS_newfstatat: return {1};
    case SYS_openat: return {1};
    case SYS_openat2: return {1};
    case SYS_faccessat: return {1};
    case SYS_faccessat2: return {1};
    case SYS_readlinkat: return {1};
    case SYS_getxattr: return {0};
    case SYS_lgetxattr: return {0};
    case SYS_listxattr: return {0};
    case SYS_llistxattr: return {0};
    case SYS_inotify_add_watch: return {1};
    case SYS_statfs: return {0};
#ifdef SYS_stat
    case SYS_stat: return {0};
#endif
#ifdef SYS_lstat
    case SYS_lstat: return {0};
#endif
#ifdef SYS_open
    case SYS_open: return {0};
#endif
#ifdef SYS_access
    case SYS_access: return {0};
#endif
#ifdef SYS_readlink
    case SYS_readlink: return {0};
#endif
    default: return {};
    }
}

std::string lastComponent(const std::string& path) {
    const auto slash = path.rfind('/');
    // For example, "/tmp/x/name" gives "name", and a path without a slash is returned whole.
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A lookup of "a/name/b" passes through "name" as surely as one of "a/name" does. A name of several
// components ("folder/name") is one run of whole components: one folder's "name", not another's.
bool hasComponent(const std::string& path, const std::string& name) {
    if (name.empty()) return false;
    // Tracing "a/name/b" for "name": the match at 2 follows a '/' and its end at 6 is a '/', so
    // the result is true. In "a/names", position 6 is 's' and there is no other match, so the
    // result is false.
    for (auto at = path.find(name); at != std::string::npos; at = path.find(name, at + 1)) {
        const auto end = at + name.size();
        if ((at == 0 || path[at - 1] == '/') && (end == path.size() || path[end] == '/')) return true;
    }
    return false;
}

// In the child: wait for the tracer before anything else happens.
void beTraced() {
    // Exit 126 marks a child that could not be traced. The raised SIGSTOP is the first stop the
    // parent's waitpid sees, so no call runs before the tracer sets its options.
    if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) ::_exit(126);
    ::raise(SIGSTOP);
}

// The held call is skipped (its number made invalid); at its exit, its result set to -error.
bool skipCall(int child) {
#if defined(__x86_64__)
    // With orig_rax set to -1 the kernel runs no call, and setResult overwrites the return
    // register at the exit stop. On other targets this returns false, so trace lets the call run.
    return ::ptrace(PTRACE_POKEUSER, child, offsetof(struct user, regs.orig_rax), -1L) == 0;
#else
    (void)child;
    return false;
#endif
}

void setResult(int child, long result) {
#if defined(__x86_64__)
    ::ptrace(PTRACE_POKEUSER, child, offsetof(struct user, regs.rax), result);
#else
    (void)child;
    (void)result;
#endif
}

}  // namespace

bool SyscallTrap::refuse(long call, int error) {
#if defined(__x86_64__)
    // These are only stored here; trace() compares them at each entry stop.
    refusedCall_ = call;
    refusedError_ = error;
    return true;
#else
    (void)call;
    (void)error;
    return false;
#endif
}

bool SyscallTrap::answer(long call, long result, int times) {
#if defined(__x86_64__)
    answeredCall_ = call;
    answer_ = result;
    answerTimes_ = times;
    return true;
#else
    (void)call;
    (void)result;
    (void)times;
    return false;
#endif
}

int SyscallTrap::trace(int child) {
    if (countLookups_) return traceLookups(child);
    int status = 0;
    // The first stop is the SIGSTOP from beTraced. A failed fork passes -1 here, and that also
    // returns -1.
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFSTOPPED(status)) return -1;
    ::ptrace(PTRACE_SETOPTIONS, child, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
    int signal = 0;
    bool skipping = false;  // the call held last is one refused or answered
    long skippedResult = 0;
    for (;;) {
        // Runs the child to its next call entry or exit, delivering any signal kept from the
        // previous stop.
        if (::ptrace(PTRACE_SYSCALL, child, nullptr, signal) != 0) break;
        signal = 0;
        if (::waitpid(child, &status, 0) != child) break;
        if (WIFEXITED(status)) return WEXITSTATUS(status);
        if (WIFSIGNALED(status)) return -1;
        if (!WIFSTOPPED(status)) continue;
        if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
            // A signal for the child goes on; the trap after an exec is ours.
            if (WSTOPSIG(status) != SIGTRAP) signal = WSTOPSIG(status);
            continue;
        }
        __ptrace_syscall_info info {};
        if (::ptrace(PTRACE_GET_SYSCALL_INFO, child, sizeof info, &info) <= 0) continue;
        // At the exit of a skipped call, the stored result is written: -error for a refusal, or
        // `answer_`.
        if (info.op == PTRACE_SYSCALL_INFO_EXIT && skipping) {
            setResult(child, skippedResult);
            skipping = false;
        }
        if (info.op != PTRACE_SYSCALL_INFO_ENTRY) continue;
        // Answering is checked before any path is read, whatever the call names, and only the
        // first `answerTimes_` matching calls are answered.
        if (static_cast<long>(info.entry.nr) == answeredCall_ && answered_ < answerTimes_ && skipCall(child)) {
            skipping = true;
            skippedResult = answer_;
            ++answered_;
            continue;
        }
        std::vector<int> arguments = pathArguments(info.entry.nr);
        for (const auto& [call, argument] : alsoHeld_)
            if (static_cast<long>(info.entry.nr) == call) arguments.push_back(argument);
        for (int argument : arguments) {
            if (lastComponent(textOf(child, info.entry.args[argument])) != name_) continue;
            // A refusal needs both the refused call number and a matching name; any other match
            // becomes a hold.
            if (static_cast<long>(info.entry.nr) == refusedCall_ && skipCall(child)) {
                skipping = true;
                skippedResult = -static_cast<long>(refusedError_);
                ++refused_;
            } else {
                // `atStop_` gets the number of earlier holds, starting at 0. The child stays
                // stopped until the next PTRACE_SYSCALL resumes it.
                atStop_(stops_++);
            }
            // One stop per call, even when both paths of a rename or link match.
            break;
        }
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    // This is reached only when ptrace or waitpid failed; the child has been killed and reaped
    // above.
    return -1;
}

int SyscallTrap::traceLookups(int child) {
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFSTOPPED(status)) return -1;
    // The threads it starts are traced from their first instruction.
    ::ptrace(PTRACE_SETOPTIONS, child, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL | PTRACE_O_TRACECLONE);
    // The thread that stopped last and must be resumed; 0 means there is nothing to resume.
    pid_t thread = child;
    int signal = 0;
    for (;;) {
        if (thread > 0) ::ptrace(PTRACE_SYSCALL, thread, nullptr, signal);
        signal = 0;
        // With pid -1 and __WALL, this waits for any traced thread, including the clone children
        // followed through TRACECLONE.
        thread = ::waitpid(-1, &status, __WALL);
        if (thread < 0) break;
        if (WIFEXITED(status) || WIFSIGNALED(status)) {
            // The leader is reported last, once every other thread is gone.
            if (thread == child) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            thread = 0;
            continue;
        }
        if (!WIFSTOPPED(status)) {
            thread = 0;
            continue;
        }
        if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
            // A new thread starts stopped, and the traps after a clone or an exec are ours.
            if (WSTOPSIG(status) != SIGTRAP && WSTOPSIG(status) != SIGSTOP) signal = WSTOPSIG(status);
            continue;
        }
        __ptrace_syscall_info info {};
        if (::ptrace(PTRACE_GET_SYSCALL_INFO, thread, sizeof info, &info) <= 0) continue;
        // `child` is the process id, which is also the id of its first thread.
        if (info.op != PTRACE_SYSCALL_INFO_ENTRY || (mainThreadOnly_ && thread != child)) continue;
        for (int argument : lookupArguments(info.entry.nr)) {
            if (!hasComponent(textOf(thread, info.entry.args[argument]), name_)) continue;
            // Each call counts once, however many of its paths match.
            ++lookups_;
            break;
        }
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, __WALL);
    return -1;
}

int SyscallTrap::runFunction(const std::function<int()>& work) {
    const pid_t child = ::fork();
    if (child == 0) {
        // The child stops itself before `work` runs. Only the low 8 bits of work()'s result reach
        // the exit status, so 256 is seen as 0.
        beTraced();
        ::_exit(work());
    }
    return trace(child);
}

int SyscallTrap::runProgram(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                            const std::string& input, std::string& output) {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0) return -1;
    if (::pipe2(out, O_CLOEXEC) != 0) {
        ::close(in[0]);
        ::close(in[1]);
        return -1;
    }
    // After a short write, `written` is false, so no child is forked and trace(-1) returns -1.
    const bool written = ::write(in[1], input.data(), input.size()) == static_cast<ssize_t>(input.size());
    ::close(in[1]);
    // Everything the child needs is made before the fork: only async-signal-safe calls after it.
    std::vector<std::string> texts{program.string()};
    texts.insert(texts.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // argv points into `texts`, so `texts` must live until the execve.
    for (auto& text : texts) argv.push_back(text.data());
    argv.push_back(nullptr);
    std::vector<std::string> variables;
    std::string sanitizer = "ASAN_OPTIONS=";
    for (char** e = environ; *e; ++e) {
        // 13 is the length of "ASAN_OPTIONS=". For example, "ASAN_OPTIONS=halt_on_error=1" becomes
        // "ASAN_OPTIONS=halt_on_error=1:detect_leaks=0", and with none set the entry is
        // "ASAN_OPTIONS=detect_leaks=0".
        if (std::strncmp(*e, "ASAN_OPTIONS=", 13) == 0)
            sanitizer = std::string(*e) + ":";
        else
            variables.emplace_back(*e);
    }
    variables.push_back(sanitizer + "detect_leaks=0");
    std::vector<char*> envp;
    for (auto& variable : variables) envp.push_back(variable.data());
    envp.push_back(nullptr);

    const pid_t child = written ? ::fork() : -1;
    if (child == 0) {
        // dup2 clears close-on-exec on fds 0 and 1, so they survive the exec while the O_CLOEXEC
        // pipe ends close. Exit 127 marks a failed setup or exec.
        if (::dup2(in[0], STDIN_FILENO) < 0 || ::dup2(out[1], STDOUT_FILENO) < 0) ::_exit(127);
        beTraced();
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    const int status = trace(child);
    char buffer[4096];
    // The pipe is read only after the child has ended; with the parent's write end closed above,
    // read returns 0 once the child's copy is gone.
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) output.append(buffer, static_cast<std::size_t>(n));
    ::close(out[0]);
    return status;
}

namespace {
const char* const kTrappedRun = "--kxp-trapped-run";
}  // namespace

bool inTrappedRun() {
    // /proc/self/cmdline holds the arguments, each ended by a NUL.
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    for (std::string argument; std::getline(in, argument, '\0');)
        if (argument == kTrappedRun) return true;
    return false;
}

int lookupsOfThisTest(const std::string& test, const std::string& name, int& status, std::string& output,
                      bool mainThreadOnly) {
    char self[PATH_MAX] = {};
    // readlink does not add a terminator; the zeroed buffer and the size minus one keep a NUL at
    // the end.
    if (::readlink("/proc/self/exe", self, sizeof self - 1) <= 0) {
        status = -1;
        return 0;
    }
    // Counting lookups holds nothing, so the stop callback never runs.
    SyscallTrap trap(name, [](int) {});
    trap.countLookups(mainThreadOnly);
    // The extra argument is the marker that inTrappedRun looks for in the rerun.
    status = trap.runProgram(self, {"--gtest_filter=" + test, kTrappedRun}, "", output);
    return trap.lookups();
}

}  // namespace kxptest
