#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

namespace platform::dispatch {

// The one elastic pool behind every global, serial and concurrent queue. A thread is added at once
// when work waits and no thread is idle, up to one per processor; beyond that (up to a cap) only
// when queued work stalls, so blocks that block cannot starve the others while a burst of short
// blocks does not crowd the processors. A thread idle for a few seconds leaves.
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

    std::size_t threadCount() const;

private:
    ThreadPool();
    void work(std::list<std::thread>::iterator self);
    void watch();
    bool spawnLocked();
    bool stalledLocked() const;

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable watchWake_;
    std::deque<Task> queue_;
    std::list<std::thread> threads_;
    std::vector<std::thread> retired_;
    std::thread watcher_;
    std::size_t eagerLimit_;
    std::size_t idle_ = 0;
    // Idle threads already woken for queued work; no further wake-up is sent for them.
    std::size_t signalled_ = 0;
    std::uint64_t dequeued_ = 0;
    bool watcherWaiting_ = false;
    bool stopping_ = false;
};

// Runs a queued block; an exception escaping it is reported instead of ending the process.
void runBlock(const std::function<void()>& block);

}  // namespace platform::dispatch
