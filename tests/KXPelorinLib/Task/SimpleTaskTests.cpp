/*
 * Tests SimpleTask's lifecycle through its status numbers: -1 (initialising), 0 (ready), 1
 * (running), 2 (suspended) and 3 (stopped), plus a result that blocks further transitions once it
 * is nonzero. checkTransitions drives tables of rows. Each row sets status and result directly,
 * runs one operation while stderr is captured, then checks the returned answer, the new state and
 * the log text. PausableTask switches on the optional suspend/resume and progress support, so the
 * same row format covers both the base class's refusals and a subclass's moves. The remaining
 * tests walk whole runs, reset, locking and the log line format.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "KXPelorinLib/Task/SimpleTask.h"

namespace {

// A job that can pause and reports progress, as a subclass may declare.
class PausableTask : public SimpleTask {
public:
    // The name given here is what the log lines print, as in "task reset: PausableTask".
    PausableTask() : SimpleTask("PausableTask") {}
    bool supportProgressQuerying() const override { return true; }
    bool supportSuspendingAndResuming() const override { return true; }
};

// Runs `operation` and returns what it wrote to the system log.
template <class F> std::string systemLogOf(F&& operation) {
    // gtest's stderr capture stands in for the system log, so only what the task writes to stderr
    // during `operation` is returned.
    testing::internal::CaptureStderr();
    operation();
    return testing::internal::GetCapturedStderr();
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

enum class Operation { start, suspend, resume, stop };

// Gives the verb the task prints in its "task <verb>: <name>" line; the empty fallback is only
// reached for a value outside the enum.
const char* nameOf(Operation operation) {
    switch (operation) {
    case Operation::start: return "start";
    case Operation::suspend: return "suspend";
    case Operation::resume: return "resume";
    case Operation::stop: return "stop";
    }
    return "";
}

// Maps each table operation onto the matching SimpleTask call and passes back its yes/no answer.
bool run(SimpleTask& task, Operation operation) {
    switch (operation) {
    case Operation::start: return task.start();
    case Operation::suspend: return task.suspend();
    case Operation::resume: return task.resume();
    case Operation::stop: return task.stop();
    }
    return false;
}

// One row: the state forced before the call, the operation, then the expected answer, status,
// result and a substring of the refusal message.
struct Transition {
    std::int64_t status;
    std::int64_t result;
    Operation operation;
    bool answer;
    std::int64_t statusAfter;
    std::int64_t resultAfter;
    const char* refusal;  // empty when the operation succeeds
};

void checkTransitions(SimpleTask& task, const std::vector<Transition>& transitions) {
    for (const auto& t : transitions) {
        SCOPED_TRACE(std::string(nameOf(t.operation)) + " from state " + std::to_string(t.status) + " result " +
                     std::to_string(t.result));
        // Forcing status and result keeps every row independent of the rows before it, so a failed
        // row cannot shift the starting state of the next.
        task.setStatus(t.status);
        task.setResult(t.result);
        bool answer = false;
        const std::string log = systemLogOf([&] { answer = run(task, t.operation); });
        EXPECT_EQ(answer, t.answer);
        EXPECT_EQ(task.status(), t.statusAfter);
        EXPECT_EQ(task.result(), t.resultAfter);
        // Every call, accepted or refused, logs "task <verb>: <name>" first.
        EXPECT_TRUE(contains(log, std::string("task ") + nameOf(t.operation) + ": " + task.name())) << log;
        // A nonempty refusal must appear in the log; an accepted call must write no "returning NO"
        // line at all.
        if (*t.refusal)
            EXPECT_TRUE(contains(log, t.refusal)) << log;
        else
            EXPECT_FALSE(contains(log, "returning NO")) << log;
    }
}

}  // namespace

// A bare task reports status -1, result 0, progress 0, its default name, and no optional features.
TEST(SimpleTask, StartsInitialisingWithNothingDone) {
    SimpleTask task;
    EXPECT_EQ(task.status(), SimpleTask::initialising);
    EXPECT_EQ(task.status(), -1);
    EXPECT_EQ(task.result(), 0);
    EXPECT_EQ(task.progress(), 0);
    EXPECT_EQ(task.name(), "SimpleTask");
    EXPECT_FALSE(task.supportProgressQuerying());
    EXPECT_FALSE(task.supportSuspendingAndResuming());
}

// Start refuses -1 with the same "initializing or already started" message it gives a running
// task; only an explicit move to ready lets it run.
TEST(SimpleTask, StartRightAfterConstructionIsRefusedUntilMarkedReady) {
    SimpleTask task;
    bool started = true;
    const std::string log = systemLogOf([&] { started = task.start(); });
    EXPECT_FALSE(started);
    EXPECT_EQ(task.status(), -1);
    EXPECT_TRUE(contains(log, "task start: SimpleTask")) << log;
    EXPECT_TRUE(contains(log, "returning NO: task is either initializing or already started (state=-1)")) << log;

    task.setStatus(SimpleTask::ready);
    EXPECT_TRUE(task.start());
    EXPECT_EQ(task.status(), SimpleTask::running);
}

// Start succeeds only from status 0 with result 0. Stop succeeds from any status but 3 while the
// result is 0, and sets both status and result to 3. Suspend and resume are refused as unsupported
// whatever the state.
TEST(SimpleTask, BaseClassRefusesEveryTransitionItDoesNotSupport) {
    SimpleTask task;
    checkTransitions(task, {
        {0, 0, Operation::start, true, 1, 0, ""},
        {1, 0, Operation::start, false, 1, 0, "returning NO: task is either initializing or already started (state=1)"},
        {3, 0, Operation::start, false, 3, 0, "(state=3)"},
        {0, 1, Operation::start, false, 0, 1, "returning NO: task is already done (result=1)"},
        {1, 0, Operation::suspend, false, 1, 0, "returning NO: unsupported operation"},
        {2, 0, Operation::resume, false, 2, 0, "returning NO: unsupported operation"},
        {-1, 0, Operation::stop, true, 3, 3, ""},
        {1, 0, Operation::stop, true, 3, 3, ""},
        {3, 3, Operation::stop, false, 3, 3, "returning NO: task is already stopped (state=3)"},
        {1, 1, Operation::stop, false, 1, 1, "returning NO: task is already done (result=1)"},
    });
}

// With support switched on, suspend works only from 1 and resume only from 2. A nonzero result (5
// here) is checked before the state, so it yields "already done", and stop also works from the
// suspended state.
TEST(SimpleTask, SubclassThatSupportsSuspendingMovesThroughEveryState) {
    PausableTask task;
    checkTransitions(task, {
        {1, 0, Operation::suspend, true, 2, 0, ""},
        {2, 0, Operation::resume, true, 1, 0, ""},
        {0, 0, Operation::suspend, false, 0, 0, "returning NO: task is not running (state=0)"},
        {2, 0, Operation::suspend, false, 2, 0, "returning NO: task is not running (state=2)"},
        {1, 0, Operation::resume, false, 1, 0, "returning NO: task is not suspended (state=1)"},
        {1, 5, Operation::suspend, false, 1, 5, "returning NO: task is already done (result=5)"},
        {2, 5, Operation::resume, false, 2, 5, "returning NO: task is already done (result=5)"},
        {2, 0, Operation::stop, true, 3, 3, ""},
    });
}

// After a full run, a second stop gives "already stopped" and start is refused because status 3 is
// neither initialising nor ready.
TEST(SimpleTask, FullRunFromReadyToStopped) {
    PausableTask task;
    task.setStatus(SimpleTask::ready);
    EXPECT_TRUE(task.start());
    EXPECT_TRUE(task.suspend());
    EXPECT_TRUE(task.resume());
    EXPECT_TRUE(task.stop());
    EXPECT_EQ(task.status(), SimpleTask::stopped);
    EXPECT_EQ(task.result(), SimpleTask::stoppedResult);

    std::string log = systemLogOf([&] { EXPECT_FALSE(task.stop()); });
    EXPECT_TRUE(contains(log, "returning NO: task is already stopped (state=3)")) << log;
    log = systemLogOf([&] { EXPECT_FALSE(task.start()); });
    EXPECT_TRUE(contains(log, "(state=3)")) << log;
}

// The subclass ends the job by setting stopped and result 1; from then on every operation is
// refused and progress stays at 0.75.
TEST(SimpleTask, FinishedTaskRefusesEverythingUntilReset) {
    PausableTask task;
    task.setStatus(SimpleTask::ready);
    ASSERT_TRUE(task.start());
    task.setProgress(0.75);
    // The subclass ends the job itself.
    task.setStatus(SimpleTask::stopped);
    task.setResult(1);

    EXPECT_FALSE(task.start());
    EXPECT_FALSE(task.suspend());
    EXPECT_FALSE(task.resume());
    EXPECT_FALSE(task.stop());
    EXPECT_EQ(task.result(), 1);
    EXPECT_DOUBLE_EQ(task.progress(), 0.75);

    // reset clears status, result and progress and logs "task reset", but leaves the task unready,
    // so the subclass must mark it ready again.
    const std::string log = systemLogOf([&] { task.reset(); });
    EXPECT_TRUE(contains(log, "task reset: PausableTask")) << log;
    EXPECT_EQ(task.status(), SimpleTask::initialising);
    EXPECT_EQ(task.result(), 0);
    EXPECT_EQ(task.progress(), 0);
    EXPECT_FALSE(task.start());  // not ready again until the subclass says so
    task.setStatus(SimpleTask::ready);
    EXPECT_TRUE(task.start());
}

// The base class reports no progress support, so setProgress is ignored and progress stays at 0;
// the subclass keeps 0.5.
TEST(SimpleTask, ProgressIsKeptOnlyWhenTheClassSupportsIt) {
    SimpleTask base;
    base.setProgress(0.5);
    EXPECT_EQ(base.progress(), 0);

    PausableTask pausable;
    pausable.setProgress(0.5);
    EXPECT_DOUBLE_EQ(pausable.progress(), 0.5);
}

// The lock is held on this thread while start, stop and reset run; the test would hang if those
// calls took the same lock again in a non-recursive way.
TEST(SimpleTask, SubclassMayCallTransitionsWhileHoldingTheLock) {
    PausableTask task;
    std::lock_guard guard(task.lock());
    task.setStatus(SimpleTask::ready);
    EXPECT_TRUE(task.start());
    EXPECT_TRUE(task.stop());
    task.reset();
    EXPECT_EQ(task.status(), SimpleTask::initialising);
}

// The log line carries the program's short invocation name (glibc's
// program_invocation_short_name), then "[pid:", and ends with a newline.
TEST(SimpleTask, LogLinesNameTheProgram) {
    SimpleTask task("PLLargeFileScanningTask");
    const std::string log = systemLogOf([&] { task.stop(); });
    EXPECT_TRUE(contains(log, "task stop: PLLargeFileScanningTask")) << log;
    EXPECT_TRUE(contains(log, std::string(program_invocation_short_name) + "[" + std::to_string(::getpid()) + ":"))
        << log;
    EXPECT_EQ(log.back(), '\n');
}
