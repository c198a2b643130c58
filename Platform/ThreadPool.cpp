#include "ThreadPool.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <exception>
#include <string>
#include <system_error>
#include <utility>

#include "Clock.h"
#include "Diagnostics.h"

namespace platform::dispatch {

namespace {

constexpr std::size_t maxThreads = 64;
constexpr auto idleLimit = std::chrono::seconds(5);
// Queued work that no thread took for this long gets another thread (past one per processor).
constexpr auto stallLimit = std::chrono::milliseconds(4);

// How often a waiting pool block looks whether the stopped pool can still end its wait.
constexpr auto stuckCheckPeriod = std::chrono::milliseconds(50);

std::size_t processorCount() { return std::max(1u, std::thread::hardware_concurrency()); }

thread_local bool onPoolThread = false;

}  // namespace

ThreadPool& ThreadPool::shared() {
    // Never destroyed: a program that skips shutdown must not join or terminate from a static destructor.
    static auto* pool = new ThreadPool;
    return *pool;
}

ThreadPool::ThreadPool() : eagerLimit_(std::min(processorCount(), maxThreads)) {}

void ThreadPool::submit(Task task) {
    std::vector<std::thread> finished;
    bool queued = false;
    bool spawnFailed = false;
    {
        std::lock_guard lock(mutex_);
        if (!stopping_) {
            queue_.push_back(std::move(task));
            queued = true;
            if (idle_ > signalled_) {
                ++signalled_;
                wake_.notify_one();
            } else if (threads_.size() < eagerLimit_) {
                spawnFailed = !spawnLocked();
            } else if (threads_.size() < maxThreads) {
                if (!watcher_.joinable()) {
                    try {
                        watcher_ = std::thread([this] { watch(); });
                    } catch (const std::system_error&) {
                        spawnFailed = threads_.empty();
                    }
                } else if (watcherWaiting_) {
                    watcherWaiting_ = false;
                    watchWake_.notify_one();
                }
            }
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

bool ThreadPool::stalledLocked() const {
    return !queue_.empty() && idle_ <= signalled_ && threads_.size() < maxThreads;
}

void ThreadPool::work(std::list<std::thread>::iterator self) {
    onPoolThread = true;
    std::unique_lock lock(mutex_);
    for (;;) {
        if (stopping_) return;
        if (queue_.empty()) {
            ++idle_;
            const auto status = wake_.wait_for(lock, idleLimit);
            --idle_;
            // Whatever woke this thread used up a wake-up sent for queued work, if one was.
            if (signalled_ > 0) --signalled_;
            signalled_ = std::min(signalled_, idle_);
            if (status == std::cv_status::timeout && queue_.empty() && !stopping_) {
                // Joined by whoever submits next, or by stop().
                retired_.push_back(std::move(*self));
                threads_.erase(self);
                return;
            }
            continue;
        }
        Task task = std::move(queue_.front());
        queue_.pop_front();
        ++dequeued_;
        ++running_;
        lock.unlock();
        runBlock(task.run);
        task = {};
        lock.lock();
        --running_;
        if (running_ == 0) settled_.notify_all();
    }
}

// Adds a thread whenever queued work has not moved for a while with every thread busy: the
// busy ones may be waiting for that very work.
void ThreadPool::watch() {
    std::unique_lock lock(mutex_);
    bool reported = false;
    for (;;) {
        while (!stopping_ && !stalledLocked()) {
            watcherWaiting_ = true;
            watchWake_.wait(lock);
        }
        watcherWaiting_ = false;
        if (stopping_) return;
        const std::uint64_t seen = dequeued_;
        watchWake_.wait_for(lock, stallLimit, [&] { return stopping_; });
        if (stopping_) return;
        if (dequeued_ != seen || !stalledLocked()) continue;
        if (spawnLocked()) {
            reported = false;
        } else if (!reported) {
            reported = true;
            lock.unlock();
            diagnose(DiagnosticLevel::error, "cannot start another worker thread");
            lock.lock();
        }
    }
}

bool ThreadPool::stopped() const {
    std::lock_guard lock(mutex_);
    return stopping_;
}

void ThreadPool::stop() { end(false); }

void ThreadPool::end(bool leaveRunning) {
    std::deque<Task> dropped;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        dropped.swap(queue_);
        wake_.notify_all();
        watchWake_.notify_all();
    }
    for (auto& task : dropped) {
        if (task.dropped) task.dropped();
        task = {};
    }
    std::list<std::thread> running;
    std::vector<std::thread> finished;
    std::thread watcher;
    {
        std::lock_guard lock(mutex_);
        running.swap(threads_);
        finished.swap(retired_);
        watcher.swap(watcher_);
    }
    if (watcher.joinable()) watcher.join();
    for (auto& t : running) {
        if (!t.joinable()) continue;
        // A busy one may never come back (the pool is never destroyed, so it may run on); stop()
        // may be called from a block.
        if (leaveRunning || t.get_id() == std::this_thread::get_id()) t.detach();
        else t.join();
    }
    for (auto& t : finished) t.join();
}

bool ThreadPool::settle(std::chrono::milliseconds grace) {
    std::unique_lock lock(mutex_);
    // A queued block is work to come: one that no thread has taken yet would run during the teardown.
    return settled_.wait_for(lock, grace, [this] { return running_ == 0 && queue_.empty(); });
}

bool ThreadPool::stopForExit(std::chrono::milliseconds grace) {
    bool busy = false;
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            settled_.wait(lock, [this] { return holds_.empty(); });
            settled_.wait_for(lock, grace, [this] { return running_ == 0 || !holds_.empty(); });
            if (holds_.empty()) break;
        }
        leaving_ = true;
        // No block starts once stopping: the one counted now is all that may still run.
        stopping_ = true;
        busy = running_ > 0;
    }
    end(busy);
    return !busy;
}

void ThreadPool::holdExit(const void* hold, std::string what) {
    std::unique_lock lock(mutex_);
    if (leaving_) settled_.wait(lock, [] { return false; });
    holds_[hold] = {holdsTaken_++, std::move(what), HeldWork::inThisProcess};
}

void ThreadPool::nameExitHold(const void* hold, std::string what, HeldWork work) {
    std::lock_guard lock(mutex_);
    if (const auto held = holds_.find(hold); held != holds_.end()) {
        held->second.name = std::move(what);
        held->second.work = work;
    }
}

std::vector<ThreadPool::Held> ThreadPool::holdsInOrderLocked() const {
    std::vector<Held> taken;
    for (const auto& [hold, held] : holds_) taken.push_back(held);
    std::sort(taken.begin(), taken.end(), [](const Held& a, const Held& b) { return a.order < b.order; });
    return taken;
}

ExitHoldsClosed ThreadPool::closeExitHolds(std::chrono::milliseconds bound) {
    Clock& clock = Clock::current();
    std::unique_lock lock(mutex_);
    const auto done = [this] { return holds_.empty() || !abandoned_.empty(); };
    // A second waiter (the exit of a held main thread beside the main thread's own) ends no later.
    const auto ends = clock.monotonic() + bound;
    if (!holdsWaitEnds_ || ends < *holdsWaitEnds_) holdsWaitEnds_ = ends;
    clock.waitUntil(lock, settled_, *holdsWaitEnds_, done);
    leaving_ = true;
    ExitHoldsClosed closed;
    if (holds_.empty()) return closed;
    closed.end = abandoned_.empty() ? ExitHoldsClosed::End::timedOut : ExitHoldsClosed::End::abandoned;
    closed.abandonedBecause = abandoned_;
    for (auto& held : holdsInOrderLocked()) {
        closed.underWay.push_back(std::move(held.name));
        closed.runs.push_back(held.work);
    }
    return closed;
}

void ThreadPool::abandonExitHolds(std::string why) {
    std::lock_guard lock(mutex_);
    if (abandoned_.empty()) abandoned_ = why.empty() ? std::string("abandoned") : std::move(why);
    settled_.notify_all();
}

std::vector<std::string> ThreadPool::exitHolds() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> names;
    for (auto& held : holdsInOrderLocked()) names.push_back(std::move(held.name));
    return names;
}

void ThreadPool::releaseExit(const void* hold) {
    std::lock_guard lock(mutex_);
    holds_.erase(hold);
    settled_.notify_all();
}

std::size_t ThreadPool::threadCount() const {
    std::lock_guard lock(mutex_);
    return threads_.size();
}

bool ThreadPool::blockingWait(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                              const std::function<bool()>& done, const char* what) {
    if (!onPoolThread) {
        cv.wait(lock, done);
        return true;
    }
    // The caller's lock is held while the pool's is taken; the pool never takes a caller's lock.
    auto stuck = [this] {
        std::lock_guard poolLock(mutex_);
        return stopping_ && waiting_ >= running_;
    };
    {
        std::lock_guard poolLock(mutex_);
        ++waiting_;
    }
    bool ended = true;
    while (!done()) {
        if (cv.wait_for(lock, stuckCheckPeriod, done)) break;
        if (stuck()) {
            ended = false;
            break;
        }
    }
    {
        std::lock_guard poolLock(mutex_);
        --waiting_;
    }
    if (ended) return true;
    const std::string message = std::string("a pool block waits for ") + what +
                                ", which the stopped pool dropped: no pool block may wait for queued work";
    diagnose(DiagnosticLevel::error, message);
#ifndef NDEBUG
    std::fprintf(stderr, "%s\n", message.c_str());
    std::abort();
#endif
    return false;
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
