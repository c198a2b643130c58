#include "ThreadPool.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <string>
#include <system_error>
#include <utility>

#include "Diagnostics.h"

namespace platform::dispatch {

namespace {

constexpr std::size_t maxThreads = 64;
constexpr auto idleLimit = std::chrono::seconds(5);

}  // namespace

ThreadPool& ThreadPool::shared() {
    // Never destroyed: a program that skips shutdown must not join or terminate from a static destructor.
    static auto* pool = new ThreadPool;
    return *pool;
}

void ThreadPool::submit(Task task) {
    std::vector<std::thread> finished;
    bool queued = false;
    bool spawnFailed = false;
    {
        std::lock_guard lock(mutex_);
        if (!stopping_) {
            queue_.push_back(std::move(task));
            queued = true;
            if (idle_ >= queue_.size() || threads_.size() >= maxThreads) wake_.notify_one();
            else spawnFailed = !spawnLocked();
            finished.swap(retired_);
        }
    }
    for (auto& t : finished) t.join();
    // The work stays queued for the threads there are; only a pool without any would stall.
    if (spawnFailed) diagnose(DiagnosticLevel::error, "cannot start another worker thread");
    if (!queued && task.dropped) task.dropped();
}

bool ThreadPool::spawnLocked() {
    threads_.emplace_back();
    auto self = std::prev(threads_.end());
    try {
        *self = std::thread([this, self] { work(self); });
    } catch (const std::system_error&) {
        threads_.erase(self);
        return false;
    }
    return true;
}

void ThreadPool::work(std::list<std::thread>::iterator self) {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (stopping_) return;
        if (queue_.empty()) {
            ++idle_;
            bool woken = wake_.wait_for(lock, idleLimit, [&] { return stopping_ || !queue_.empty(); });
            --idle_;
            if (!woken) {
                // Joined by whoever submits next, or by stop().
                retired_.push_back(std::move(*self));
                threads_.erase(self);
                return;
            }
            continue;
        }
        Task task = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        runBlock(task.run);
        task = {};
        lock.lock();
    }
}

bool ThreadPool::stopped() const {
    std::lock_guard lock(mutex_);
    return stopping_;
}

void ThreadPool::stop() {
    std::deque<Task> dropped;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        dropped.swap(queue_);
        wake_.notify_all();
    }
    for (auto& task : dropped) {
        if (task.dropped) task.dropped();
        task = {};
    }
    std::list<std::thread> running;
    std::vector<std::thread> finished;
    {
        std::lock_guard lock(mutex_);
        running.swap(threads_);
        finished.swap(retired_);
    }
    for (auto& t : running) {
        if (t.get_id() == std::this_thread::get_id()) t.detach();  // stop() called from a block
        else if (t.joinable()) t.join();
    }
    for (auto& t : finished) t.join();
}

std::size_t ThreadPool::threadCount() const {
    std::lock_guard lock(mutex_);
    return threads_.size();
}

void runBlock(const std::function<void()>& block) {
    try {
        if (block) block();
    } catch (const std::exception& e) {
        diagnose(DiagnosticLevel::error, std::string("a queued block failed: ") + e.what());
    } catch (...) {
        diagnose(DiagnosticLevel::error, "a queued block failed with an unknown exception");
    }
}

}  // namespace platform::dispatch
