#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

namespace platform::dispatch {

// The one elastic pool behind every global, serial and concurrent queue. A thread is added when
// work waits and no thread is idle (so blocks that block cannot starve the others), up to a cap;
// a thread idle for a few seconds leaves.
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
    ThreadPool() = default;
    void work(std::list<std::thread>::iterator self);
    bool spawnLocked();

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Task> queue_;
    std::list<std::thread> threads_;
    std::vector<std::thread> retired_;
    std::size_t idle_ = 0;
    bool stopping_ = false;
};

// Runs a queued block; an exception escaping it is reported instead of ending the process.
void runBlock(const std::function<void()>& block);

}  // namespace platform::dispatch
