#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "Clock.h"

namespace platform::dispatch {

using Block = std::function<void()>;

// The main queue runs on whatever event loop drives the main thread: the own run loop
// (installer tool, engine tests) or Qt's (applications, interface tests).
class MainLoopDriver {
public:
    virtual ~MainLoopDriver() = default;
    // Thread-safe; the block runs later on the main thread, in posting order.
    virtual void post(Block block) = 0;
    // Runs the loop on the calling (main) thread until `done()` is true after some block ran,
    // or until quit(); blocks posted meanwhile run inside this nested run.
    virtual void runNested(const std::function<bool()>& done) = 0;
    // Ends the innermost running loop.
    virtual void quit() = 0;
    // Runs the loop until `done()` or until `realLimit` of real time passed; returns `done()`.
    // The real limit only ends a stuck test or wait, it is no timer.
    virtual bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds realLimit) = 0;
};

// The own loop: a FIFO drained on the thread that runs it. Timers reach it as posts from the
// current Clock, so it waits for posts only.
class RunLoopDriver : public MainLoopDriver {
public:
    RunLoopDriver();
    ~RunLoopDriver() override;
    void post(Block block) override;
    void runNested(const std::function<bool()>& done) override;
    void quit() override;
    bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds realLimit) override;
    // Runs whatever is queued now (and what those blocks post) without waiting; returns how many ran.
    std::size_t drain();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Installs the driver of the main queue and makes the calling thread the main thread.
// Without a call, a RunLoopDriver is created on first use with the first user's thread as main.
void setMainLoopDriver(std::shared_ptr<MainLoopDriver> driver);
std::shared_ptr<MainLoopDriver> mainLoopDriver();
bool isMainThread();

// Queues live in shared pointers (the factories below make them so): `after` and pending work
// keep their queue alive.
class Queue : public std::enable_shared_from_this<Queue> {
public:
    virtual ~Queue() = default;
    virtual void async(Block block) = 0;
    // Runs the block and waits for it; on the main queue from the main thread it runs at once.
    virtual void sync(Block block);
    void after(Clock::Duration delay, Block block);
    virtual const std::string& label() const = 0;
    virtual bool isSerial() const = 0;
};
using QueuePtr = std::shared_ptr<Queue>;

enum class QoS { background, utility, normal, userInitiated, userInteractive };

QueuePtr mainQueue();
QueuePtr globalQueue(QoS qos = QoS::normal);
QueuePtr makeSerialQueue(const std::string& label);
QueuePtr makeConcurrentQueue(const std::string& label);

// Runs fn(0) … fn(n-1) in parallel (the caller helps) and returns when all are done.
void concurrentPerform(std::size_t n, const std::function<void(std::size_t)>& fn);

void after(Clock::Duration delay, const QueuePtr& queue, Block block);

class Group {
public:
    Group();
    void enter();
    void leave();
    void async(const QueuePtr& queue, Block block);
    // Runs once the group is empty (at once, posted, when it already is).
    void notify(const QueuePtr& queue, Block block);
    void wait();
    // False when the time-out passed first.
    bool waitFor(Clock::Duration timeout);

private:
    struct State;
    std::shared_ptr<State> state_;
};

class Semaphore {
public:
    explicit Semaphore(long value = 0);
    void signal();
    void wait();
    bool waitFor(Clock::Duration timeout);

private:
    struct State;
    std::shared_ptr<State> state_;
};

// A one-shot or repeating timer whose block runs on `queue`. A repeating timer's deadlines are
// start + k·interval; destroying or invalidating it stops it, and no block starts afterwards.
class Timer {
public:
    static std::shared_ptr<Timer> schedule(const QueuePtr& queue, Clock::Duration interval, bool repeats, Block block);
    ~Timer();
    void invalidate();
    bool isValid() const;

    struct State;

private:
    explicit Timer(std::shared_ptr<State> state);
    std::shared_ptr<State> state_;
};

class Operation {
public:
    virtual ~Operation() = default;
    void cancel() { cancelled_ = true; }
    bool isCancelled() const { return cancelled_; }
    bool isFinished() const { return finished_; }
    virtual void main() = 0;

private:
    friend class OperationQueue;
    std::atomic<bool> cancelled_{false};
    std::atomic<bool> finished_{false};
};

class BlockOperation : public Operation {
public:
    explicit BlockOperation(Block block) : block_(std::move(block)) {}
    void main() override { block_(); }

private:
    Block block_;
};

// Runs at most `maxConcurrent` operations at once on the global pool; a cancelled operation
// that has not started never runs (it still counts as finished).
class OperationQueue {
public:
    explicit OperationQueue(int maxConcurrent = -1);  // -1: no limit
    ~OperationQueue();                                // waits for its operations, unless run from one
    void setMaxConcurrentOperationCount(int n);
    int maxConcurrentOperationCount() const;
    std::shared_ptr<Operation> addOperation(Block block);
    void addOperation(std::shared_ptr<Operation> op);
    void cancelAllOperations();
    void waitUntilAllOperationsAreFinished();
    std::size_t operationCount() const;  // queued + running

private:
    struct State;
    std::shared_ptr<State> state_;
};

// Program exit (after PLLog::flush()): no new work starts; blocks already running finish, queued
// ones (pool, serial queues, the main queue's own loop, pending timers) are dropped unrun, which
// releases any sync() or Group waiting on them; pool and timer threads are joined. Idempotent.
// Afterwards mainLoopDriver() is null and async() drops its block.
void shutdown();
// The program's exit, where a block that only reads may be stuck in the file system (a lookup on a
// share whose server stopped answering lasts until it answers). settleForExit waits up to `grace`
// for the running and queued blocks: true when none runs or waits any more. shutdownForExit is shutdown() waiting for
// every ExitHold whole, the other blocks `grace`, and leaving one still running then (its thread
// detached): false when one was, and then the process must end without static destruction (_exit).
bool settleForExit(std::chrono::milliseconds grace);
bool shutdownForExit(std::chrono::milliseconds grace);
// The exit's bounded wait for the ExitHolds: ExitHolds.h.

// Held by a block whose work the exit must not cut off (a removal under way): the exit waits
// until it ends. Taken once the exit has stopped waiting, it never returns: the work must not begin.
class ExitHold {
public:
    ExitHold();
    ~ExitHold();
    ExitHold(const ExitHold&) = delete;
    ExitHold& operator=(const ExitHold&) = delete;
};

// Runs `step` inside shutdown(), once isShuttingDown() is true and before the pool stops: the owner
// of a thread outside the pool (the HTTP loop) ends and joins it there. After shutdown, at once.
void onShutdown(Block step);
// True from the moment shutdown() begins: a block that may run long (a network transfer) gives up
// instead of holding up the join.
bool isShuttingDown();

}  // namespace platform::dispatch
