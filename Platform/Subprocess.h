#pragma once

#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Clock.h"
#include "Error.h"

namespace platform::subprocess {

// Every child starts with stdin from /dev/null (or a pipe carrying the caller's input), an
// empty signal mask, default signal actions and no descriptor of ours beyond the standard
// three. Arguments are argv entries as they are: no shell ever reads them.

struct Output {
    int status = 0;  // exit status, or 128 + the signal that ended it
    std::string output;
    std::string errorOutput;  // empty when the error output is shared with ours
};

enum class ErrorOutput { shared, captured };

// Where a child runs. In a process group of its own it is ended with everything it started; in
// the caller's group it is ended alone, and goes with the caller's group when whoever started the
// caller ends that group (a helper's password prompt ends with the helper).
enum class ProcessGroup { own, callers };

// What the program's exit does with an untimed run still under way.
enum class AtExit {
    // The child is killed (with its group, in a group of its own) and reaped; one that can no
    // longer be signalled (it became root) is left to end on its own.
    end,
    // A request for administrator rights: ended as above while the child runs with our rights (a
    // password prompt nobody answered). Once it runs as root, and from its start when we are root,
    // neither it nor anything of its group is signalled or waited for: privileged work finishes.
    endUnlessPrivileged,
    // The child starts in a session of its own (the group setting does not apply) and is never
    // signalled or waited for: it finishes on its own, whatever it writes to us failing with EPIPE.
    // For a run that quits the program that started it.
    leave,
    // A removal: the exit neither signals the child nor ends the wait, so its answer is read as
    // ever. The run holds the exit (dispatch::ExitHold) from before the child starts until it has
    // been reaped; asked for once the exit stopped waiting, the run never starts. Its output and
    // captured error output go to files in memory, read once it ended, so a child the exit gave up
    // on writes on after we are gone instead of dying of SIGPIPE.
    finish,
};

// Runs argv[0] (a path, not searched) and waits for it. Each captured stream keeps at most
// `limit` bytes; the rest is read and dropped so the child never blocks on a full pipe.
// `input`, when given, is written to the child's stdin, which is then closed; a child that
// stops reading early simply does not get the rest.
// Dispatch's shutdown ends the wait at once (an error with ECANCELED), and `atExit` says what
// becomes of the child. The exit waits for no child, however long it would run, but a removal's
// (AtExit::finish).
Result<Output> run(const std::vector<std::string>& argv, ErrorOutput errorOutput,
                   std::size_t limit = std::numeric_limits<std::size_t>::max(),
                   std::optional<std::string_view> input = std::nullopt, ProcessGroup group = ProcessGroup::own,
                   AtExit atExit = AtExit::end);

// run() with a time limit on Clock::current().monotonic(): the child leads a process group of its
// own, and once `deadline` passes that whole group is killed and the child reaped; the result is
// then an error with ETIMEDOUT. Until then it waits for the end of the output and of the child.
// Dispatch's shutdown ends it as above. The captured error output keeps at most `errorLimit`
// bytes as well.
Result<Output> run(const std::vector<std::string>& argv, ErrorOutput errorOutput, Clock::MonoTime deadline,
                   std::size_t limit = std::numeric_limits<std::size_t>::max(),
                   std::optional<std::string_view> input = std::nullopt,
                   std::size_t errorLimit = std::numeric_limits<std::size_t>::max());

// Appends a list in the form our helpers read on stdin: the item count in decimal, then the
// items, each field ended by a NUL byte. An item may hold any byte but NUL.
void appendList(std::string& input, const std::vector<std::string>& items);
// Ends such an input after its last list with the field "end": a helper takes no input without
// it, so one cut short (the writer gone half-way) is refused rather than read as fewer lists.
void endLists(std::string& input);

// Starts a program that is no child of ours: an intermediate process spawns it in a new
// session and exits at once, so nothing is left to reap. `searchPath` looks the program up in PATH.
Result<void> spawnDetached(const std::string& program, const std::vector<std::string>& argv, bool searchPath);

}  // namespace platform::subprocess
