/*
 * Tests how PLBaseTask notifies listeners. setState stores the new state and then calls taskReady,
 * taskStart or taskFinished on each registered listener in registration order. listenTaskProgress
 * reaches only listeners derived from PLTaskProgressListener. RecorderOf appends "<name>:<event>"
 * to a shared Journal and notes the state and thread seen, then runs an optional hook so a test
 * can add or remove listeners in the middle of a pass. PatternTask replays the sequence a
 * subclass's startTask follows: ready, a precondition check, running, progress, the outcome
 * exception, and finished.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "KXPelorin/CoreServices/Tasks/PLBaseTask.h"
#include "KXPelorin/CoreServices/Tasks/PLTaskException.h"

namespace {

// One log shared by several recorders, so the order of calls across listeners shows up in a single
// list.
struct Journal {
    std::vector<std::string> events;
};

// Writes "<name>:<event>" for each call; `hook` runs inside the call.
template <class Base>
class RecorderOf : public Base {
public:
    RecorderOf(std::string name, Journal& journal) : name_(std::move(name)), journal_(journal) {}

    void taskReady(PLTaskAction& task) override { record("ready", task); }
    void taskStart(PLTaskAction& task) override { record("start", task); }
    // The error code is written as its integer, for example "finished(2)" for scriptFailed.
    // lastException keeps the exact pointer so tests can compare by identity.
    void taskFinished(PLTaskAction& task, const std::shared_ptr<PLTaskException>& exception) override {
        lastException = exception;
        record(exception ? "finished(" + std::to_string(static_cast<int>(exception->code())) + ")" : "finished", task);
    }

    // Receives the bare event name, such as "finished", after the event is logged.
    std::function<void(const std::string& event)> hook;
    std::vector<PLTaskStatus> statesSeen;
    std::vector<std::thread::id> threads;
    std::shared_ptr<PLTaskException> lastException;

protected:
    // The state is read at call time, which shows whether the new value was stored before
    // notification. The hook runs last, so anything it changes happens after this event is logged.
    void record(const std::string& event, PLTaskAction& task) {
        journal_.events.push_back(name_ + ":" + event);
        statesSeen.push_back(task.state());
        threads.push_back(std::this_thread::get_id());
        if (hook) hook(event);
    }

    std::string name_;
    Journal& journal_;
};

using Recorder = RecorderOf<PLTaskListener>;

// Only this recorder derives from the progress listener base; the plain Recorder receives no
// taskProgress calls.
class ProgressRecorder : public RecorderOf<PLTaskProgressListener> {
public:
    using RecorderOf::RecorderOf;
    void taskProgress(PLTaskAction& task, double progress) override {
        progresses.push_back(progress);
        record("progress", task);
    }
    std::vector<double> progresses;
};

// Exposes the progress report as a subclass would use it, and runs the subclasses' pattern.
class PatternTask : public PLBaseTask {
public:
    std::shared_ptr<PLTaskException> outcome;
    bool hasWork = true;

    // The exception is set before the finished state so that listeners receive it in taskFinished.
    // When hasWork is false the run ends after ready, which leaves the state ready and keeps the
    // exception of the previous run.
    void startTask() override {
        setState(PLTaskStatus::ready);
        if (!hasWork) return;
        setState(PLTaskStatus::running);
        listenTaskProgress(1.0);
        setTaskException(outcome);
        setState(PLTaskStatus::finished);
    }
};

using Events = std::vector<std::string>;

}  // namespace

// Adding a listener triggers no call, and a new task starts out ready with no exception.
TEST(PLBaseTask, NewTaskIsReadyWithoutExceptionAndCallsNoListener) {
    Journal journal;
    PLBaseTask task;
    task.addListener(std::make_shared<Recorder>("A", journal));
    EXPECT_EQ(task.state(), PLTaskStatus::ready);
    EXPECT_EQ(task.taskException(), nullptr);
    EXPECT_TRUE(journal.events.empty());
}

// The base startTask is a no-op: a state written earlier stays as it was, and no listener is
// called.
TEST(PLBaseTask, StartTaskOfTheBaseChangesNothingAndCallsNoListener) {
    Journal journal;
    PLBaseTask task;
    task.addListener(std::make_shared<Recorder>("A", journal));
    task.setState(PLTaskStatus::running);
    journal.events.clear();
    task.startTask();
    EXPECT_EQ(task.state(), PLTaskStatus::running);
    EXPECT_TRUE(journal.events.empty());
}

TEST(PLBaseTask, EachStateWriteCallsItsOperationOnEveryListenerInRegistrationOrder) {
    Journal journal;
    PLBaseTask task;
    auto a = std::make_shared<Recorder>("A", journal);
    auto b = std::make_shared<ProgressRecorder>("B", journal);
    auto c = std::make_shared<Recorder>("C", journal);
    task.addListener(a);
    task.addListener(b);
    task.addListener(c);

    task.setState(PLTaskStatus::ready);
    task.setState(PLTaskStatus::running);
    task.setState(PLTaskStatus::finished);

    // Each write finishes its pass over all three listeners before the next write begins.
    EXPECT_EQ(journal.events, (Events{"A:ready", "B:ready", "C:ready", "A:start", "B:start", "C:start", "A:finished",
                                      "B:finished", "C:finished"}));
    // The new value is stored before any listener runs.
    EXPECT_EQ(a->statesSeen,
              (std::vector<PLTaskStatus>{PLTaskStatus::ready, PLTaskStatus::running, PLTaskStatus::finished}));
}

TEST(PLBaseTask, WritingTheSameStateAgainNotifiesAgain) {
    Journal journal;
    PLBaseTask task;
    task.addListener(std::make_shared<Recorder>("A", journal));
    task.addListener(std::make_shared<Recorder>("B", journal));
    task.setState(PLTaskStatus::running);
    task.setState(PLTaskStatus::running);
    // Writing an unchanged state is not filtered out; every write notifies again.
    EXPECT_EQ(journal.events, (Events{"A:start", "B:start", "A:start", "B:start"}));
}

TEST(PLBaseTask, ListenerAddedTwiceIsCalledTwiceAndOneRemovalRemovesBoth) {
    Journal journal;
    PLBaseTask task;
    auto a = std::make_shared<Recorder>("A", journal);
    task.addListener(a);
    task.addListener(a);
    task.setState(PLTaskStatus::finished);
    // Listeners are not deduplicated, but a single removeListener removes every copy.
    EXPECT_EQ(journal.events, (Events{"A:finished", "A:finished"}));

    journal.events.clear();
    task.removeListener(a);
    task.setState(PLTaskStatus::finished);
    EXPECT_TRUE(journal.events.empty());
}

TEST(PLBaseTask, RemovingAListenerKeepsTheOrderOfTheOthersAndAnUnknownOneIsIgnored) {
    Journal journal;
    PLBaseTask task;
    auto a = std::make_shared<Recorder>("A", journal);
    auto b = std::make_shared<Recorder>("B", journal);
    auto c = std::make_shared<Recorder>("C", journal);
    task.addListener(a);
    task.addListener(b);
    task.addListener(c);
    task.removeListener(b);
    // Removal goes by identity: a distinct object with the same name and journal removes nothing,
    // and A and C keep their order.
    task.removeListener(std::make_shared<Recorder>("B", journal));  // equal in every way but identity
    task.setState(PLTaskStatus::ready);
    EXPECT_EQ(journal.events, (Events{"A:ready", "C:ready"}));
}

TEST(PLBaseTask, ListenerRemovingItselfIsFollowedByTheRestOfThatPassAndNotCalledInTheNext) {
    Journal journal;
    PLBaseTask task;
    auto a = std::make_shared<Recorder>("A", journal);
    auto b = std::make_shared<Recorder>("B", journal);
    auto c = std::make_shared<Recorder>("C", journal);
    std::weak_ptr<Recorder> weakB = b;
    // Capturing b through a weak_ptr avoids a reference cycle, since b would otherwise own its own
    // hook. The removal during the first finished pass still lets C run in that pass, and B is
    // skipped in the second pass.
    b->hook = [&task, weakB](const std::string& event) {
        if (event == "finished") task.removeListener(weakB.lock());
    };
    task.addListener(a);
    task.addListener(b);
    task.addListener(c);

    task.setState(PLTaskStatus::finished);
    task.setState(PLTaskStatus::finished);
    EXPECT_EQ(journal.events, (Events{"A:finished", "B:finished", "C:finished", "A:finished", "C:finished"}));
}

TEST(PLBaseTask, ListenerAddedDuringAPassIsCalledFromTheNextPassOn) {
    Journal journal;
    PLBaseTask task;
    auto a = std::make_shared<Recorder>("A", journal);
    auto late = std::make_shared<Recorder>("Late", journal);
    bool added = false;
    // The added flag makes sure Late is registered at most once. Late misses the start pass in
    // which it was added and first hears finished.
    a->hook = [&](const std::string& event) {
        if (event == "start" && !added) {
            added = true;
            task.addListener(late);
        }
    };
    task.addListener(a);
    task.setState(PLTaskStatus::running);
    task.setState(PLTaskStatus::finished);
    EXPECT_EQ(journal.events, (Events{"A:start", "A:finished", "Late:finished"}));
}

TEST(PLBaseTask, ProgressReachesOnlyListenersThatFollowItWithTheValueUnchanged) {
    // Out-of-range values, infinity and NaN are all forwarded unchanged. Only the follower hears
    // them, because plain is not a progress listener.
    const std::vector<double> values{0.5, 0.0, 1.0, 1.7, -0.25, std::numeric_limits<double>::infinity(),
                                     std::numeric_limits<double>::quiet_NaN(), 0.5};
    Journal journal;
    PatternTask task;
    auto plain = std::make_shared<Recorder>("plain", journal);
    auto follower = std::make_shared<ProgressRecorder>("follower", journal);
    task.addListener(plain);
    task.addListener(follower);
    for (double value : values) task.listenTaskProgress(value);

    EXPECT_EQ(journal.events, Events(values.size(), "follower:progress"));
    ASSERT_EQ(follower->progresses.size(), values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        SCOPED_TRACE(i);
        // NaN never compares equal to itself, so it is checked with isnan.
        if (std::isnan(values[i]))
            EXPECT_TRUE(std::isnan(follower->progresses[i]));
        else
            EXPECT_EQ(follower->progresses[i], values[i]);  // exactly, no clamping or rounding
    }
}

TEST(PLBaseTask, TaskWithoutListenersAcceptsStateWritesAndProgressSilently) {
    PatternTask task;
    // With no listeners, state writes and progress reports still update the task without error.
    task.setState(PLTaskStatus::running);
    task.listenTaskProgress(0.3);
    task.setState(PLTaskStatus::finished);
    EXPECT_EQ(task.state(), PLTaskStatus::finished);
}

TEST(PLBaseTask, ListenersAreCalledOnTheThreadThatChangesTheStateOrReportsProgress) {
    Journal journal;
    PatternTask task;
    auto listener = std::make_shared<ProgressRecorder>("A", journal);
    task.addListener(listener);
    std::thread::id worker;
    std::thread thread([&] {
        worker = std::this_thread::get_id();
        task.setState(PLTaskStatus::running);
        task.listenTaskProgress(0.5);
        task.setState(PLTaskStatus::finished);
    });
    // Joining before the main thread's write keeps the order of events fixed. The thread ids show
    // that listeners run synchronously on whichever thread writes the state or reports progress.
    thread.join();
    task.setState(PLTaskStatus::ready);

    EXPECT_EQ(journal.events, (Events{"A:start", "A:progress", "A:finished", "A:ready"}));
    ASSERT_EQ(listener->threads.size(), 4u);
    EXPECT_EQ(listener->threads[0], worker);
    EXPECT_EQ(listener->threads[1], worker);
    EXPECT_EQ(listener->threads[2], worker);
    EXPECT_EQ(listener->threads[3], std::this_thread::get_id());
}

TEST(PLBaseTask, RunFollowingThePatternReportsReadyStartProgressAndFinishedWithItsException) {
    struct Case {
        PLTaskErrorCode code;
        std::string expected;
    };
    // The integer in each expected string is the code's value after casting: removeFailed is 1,
    // scriptFailed is 2 and authCancelled is 3.
    for (const auto& c : {Case{PLTaskErrorCode::removeFailed, "A:finished(1)"},
                          Case{PLTaskErrorCode::scriptFailed, "A:finished(2)"},
                          Case{PLTaskErrorCode::authCancelled, "A:finished(3)"}}) {
        SCOPED_TRACE(c.expected);
        Journal journal;
        PatternTask task;
        auto listener = std::make_shared<ProgressRecorder>("A", journal);
        task.addListener(listener);
        task.outcome = std::make_shared<PLTaskException>(c.code, "failed");
        task.startTask();
        EXPECT_EQ(journal.events, (Events{"A:ready", "A:start", "A:progress", c.expected}));
        // The listener and taskException() both see the very object that was set, not a copy.
        EXPECT_EQ(listener->lastException, task.outcome);
        EXPECT_EQ(task.taskException(), task.outcome);
    }
}

TEST(PLBaseTask, SuccessfulRunAfterAFailedOneFinishesWithoutException) {
    Journal journal;
    PatternTask task;
    auto listener = std::make_shared<Recorder>("A", journal);
    task.addListener(listener);
    task.outcome = std::make_shared<PLTaskException>(PLTaskErrorCode::removeFailed, "failed");
    task.startTask();
    ASSERT_NE(listener->lastException, nullptr);

    // A null outcome clears the stored exception, so this finished pass delivers no exception.
    task.outcome = nullptr;
    task.startTask();
    EXPECT_EQ(listener->lastException, nullptr);
    EXPECT_EQ(journal.events.back(), "A:finished");
}

TEST(PLBaseTask, RunThatStopsAtItsPreconditionStaysReadyAndKeepsThePreviousException) {
    Journal journal;
    PatternTask task;
    task.addListener(std::make_shared<Recorder>("A", journal));
    task.outcome = std::make_shared<PLTaskException>(PLTaskErrorCode::scriptFailed, "failed");
    task.startTask();
    journal.events.clear();

    task.hasWork = false;
    task.startTask();
    // A run that stops at its precondition only repeats ready; taskException() still holds the
    // exception of the earlier run.
    EXPECT_EQ(journal.events, Events{"A:ready"});
    EXPECT_EQ(task.state(), PLTaskStatus::ready);
    EXPECT_EQ(task.taskException(), task.outcome);
}

TEST(PLBaseTask, KeepsARegisteredListenerAliveAndReleasesItWhenRemoved) {
    Journal journal;
    PLBaseTask task;
    auto listener = std::make_shared<Recorder>("A", journal);
    std::weak_ptr<Recorder> weak = listener;
    task.addListener(listener);
    // Once the test drops its own pointer, the task's registration is what keeps the listener
    // alive.
    listener.reset();
    ASSERT_FALSE(weak.expired());
    task.setState(PLTaskStatus::ready);
    EXPECT_EQ(journal.events, Events{"A:ready"});

    // removeListener also accepts a raw pointer. The temporary from lock() is released at the end
    // of this statement, so afterwards no owner remains and the weak_ptr has expired.
    task.removeListener(weak.lock().get());
    EXPECT_TRUE(weak.expired());
}
