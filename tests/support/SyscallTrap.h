#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace kxptest {

// Runs a child process under ptrace and holds it at the entry of every unlink, rename or link that
// names `name` (as a path's last component, either side of a rename or link). `atStop` runs while the child is
// held there, with how many such stops came before: what it does to the files happens exactly
// between the child's last look and that call. Nothing is timed; the kernel holds the child.
class SyscallTrap {
public:
    using AtStop = std::function<void(int stop)>;
    SyscallTrap(std::string name, AtStop atStop) : name_(std::move(name)), atStop_(std::move(atStop)) {}

    // `work` in a forked child; its result is the child's exit status. The status, or -1 when the
    // child did not exit on its own.
    int runFunction(const std::function<int()>& work);
    // `program` with `arguments` and `input` on stdin (small: it is written before the child runs);
    // its stdout in `output`. Leak checking is off in the child: it cannot run under a tracer.
    int runProgram(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                   const std::string& input, std::string& output);

    int stops() const { return stops_; }

    // Calls of `call` (a SYS_ number) that name `name` do not run and fail with `error`, as on a file
    // system without them; no stop is counted for them. False where that cannot be done (x86-64 only).
    bool refuse(long call, int error);
    int refused() const { return refused_; }

    // Also holds at `call` (a SYS_ number) when its argument `argument` names `name` (SYS_mkdirat, 1):
    // a name claimed by creating it can then be taken at that very moment.
    void holdAt(long call, int argument) { alsoHeld_.emplace_back(call, argument); }

    // The next `times` calls of `call` (a SYS_ number), whatever they name, do not run and return
    // `result` (SYS_write, 0: a write that wrote nothing). False where that cannot be done.
    bool answer(long call, long result, int times);
    int answered() const { return answered_; }

    // Instead of holding anything: every thread of the child is followed, and its calls that look
    // a path up (stat and the like, open, access, readlink, extended attributes, an inotify watch)
    // through `name` (any component of the path: its last, or a folder on the way; or, spelled
    // "folder/name", that run of components) are counted. They run. With `mainThreadOnly`, only
    // those of the child's first thread: in a test binary, the main thread.
    void countLookups(bool mainThreadOnly = false) {
        countLookups_ = true;
        mainThreadOnly_ = mainThreadOnly;
    }
    int lookups() const { return lookups_; }

private:
    int trace(int child);
    int traceLookups(int child);

    std::string name_;
    AtStop atStop_;
    int stops_ = 0;
    long refusedCall_ = -1;
    int refusedError_ = 0;
    int refused_ = 0;
    std::vector<std::pair<long, int>> alsoHeld_;
    long answeredCall_ = -1;
    long answer_ = 0;
    int answerTimes_ = 0;
    int answered_ = 0;
    bool countLookups_ = false;
    bool mainThreadOnly_ = false;
    int lookups_ = 0;
};

// Whether this process is a test run again by lookupsOfThisTest, under its parent's trap.
bool inTrappedRun();

// Runs this test binary again for the one test `test` ("Suite.Name"), under a trap that counts the
// lookups through `name` (any component of the path) on every thread of the run, or on its main
// thread only; the run's exit status goes to `status` and what it printed to `output`.
int lookupsOfThisTest(const std::string& test, const std::string& name, int& status, std::string& output,
                      bool mainThreadOnly = false);

}  // namespace kxptest
