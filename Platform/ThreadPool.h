#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ExitHolds.h"

namespace platform::dispatch {

// The one elastic pool behind every global, serial and concurrent queue. A thread is added at once
// when work waits and no thread is idle, up to one per processor; beyond that (up to a cap) only
// when queued work stalls, so blocks that block cannot starve the others while a burst of short
// blocks does not crowd the processors. A thread idle for a few seconds leaves.
//
// The rule every block keeps: no pool block waits for queued work. At stop() the queued blocks are
// dropped unrun and the running ones joined, so a running block that waits for a queued one would
// hold the process for ever. The waits of Dispatch check it (blockingWait): when the pool has
// stopped and every block still running is waiting, none can end, and the wait fails loudly.
class ThreadPool {
public:
    struct Task {
        std::function<void()> run;
        // Called instead of `run` when the task will never run (shutdown), so owners can settle.
        std::function<void()> dropped;
    };

    static ThreadPool& shared();

    // Never blocks on the work itself. After stop(), the task's `dropped` runs on the calling thread.
    void submit(Task task);
    bool stopped() const;
    // No task starts afterwards; queued tasks are dropped, running ones finish, threads are joined.
    void stop();
    // The program's exit. A block that only reads may be stuck in the file system (a lookup on a
    // share whose server stopped answering waits until it answers), so it is not waited for long:
    // true when no block runs and none is queued, waiting `grace` at most.
    bool settle(std::chrono::milliseconds grace);
    // stop(), but only the blocks holding the exit (a removal under way, holdExit()) are waited for
    // whole; the others get `grace`, and one still running then is left to run on its detached
    // thread. False when one was: the process must then end without static destruction (_exit).
    bool stopForExit(std::chrono::milliseconds grace);
    // Around a block whose work must not be cut off by the exit (a removal): the exit waits for it.
    // Asked for once the exit has given up waiting, it never returns: the process is ending, and
    // the work must not begin. `what` names it for the exit's log.
    void holdExit(const void* hold, std::string what);
    void nameExitHold(const void* hold, std::string what, HeldWork work);
    void releaseExit(const void* hold);
    // The exit's wait for the blocks holding it, at most `bound` (dispatch::closeExitHolds); none
    // begins afterwards. The pool itself is left as it is.
    ExitHoldsClosed closeExitHolds(std::chrono::milliseconds bound);
    void abandonExitHolds(std::string why);
    std::vector<std::string> exitHolds() const;

    std::size_t threadCount() const;

    // Waits on `cv` (with `lock` held) until `done()`. Off the pool it is a plain wait. On a pool
    // thread, once the pool has stopped and every running block waits here, nothing can bring
    // what they wait for: a debug build aborts, naming `what`; otherwise the wait gives up (false).
    bool blockingWait(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                      const std::function<bool()>& done, const char* what);

private:
    // Drops the queued blocks and joins the threads, or leaves them running on when `leaveRunning`.
    void end(bool leaveRunning);
    ThreadPool();
    void work(std::list<std::thread>::iterator self);
    void watch();
    bool spawnLocked();
    bool stalledLocked() const;
    // A block holding the exit (holdExit).
    struct Held {
        std::uint64_t order;  // taken
        std::string name;
        HeldWork work;
    };
    std::vector<Held> holdsInOrderLocked() const;

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable watchWake_;
    std::deque<Task> queue_;
    std::list<std::thread> threads_;
    std::vector<std::thread> retired_;
    std::thread watcher_;
    std::size_t eagerLimit_;
    std::size_t idle_ = 0;
    // Threads running a block, and those of them inside blockingWait.
    std::size_t running_ = 0;
    std::size_t waiting_ = 0;
    // Idle threads already woken for queued work; no further wake-up is sent for them.
    std::size_t signalled_ = 0;
    std::uint64_t dequeued_ = 0;
    bool watcherWaiting_ = false;
    bool stopping_ = false;
    // Blocks holding the exit, by their names; once the exit gave up waiting (`leaving_`) none may
    // begin. The exit's wait for them ends at `holdsWaitEnds_`, or at once when abandoned (why).
    std::map<const void*, Held> holds_;
    std::uint64_t holdsTaken_ = 0;
    bool leaving_ = false;
    std::optional<std::chrono::steady_clock::time_point> holdsWaitEnds_;
    std::string abandoned_;
    std::condition_variable settled_;
};

// Runs a queued block; an exception escaping it is reported instead of ending the process.
void runBlock(const std::function<void()>& block);

}  // namespace platform::dispatch
