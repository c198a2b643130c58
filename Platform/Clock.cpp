/*
 * Implements the real clock on the system and steady clocks, plus one timer thread that starts on
 * the first schedule and fires callbacks in deadline order. Pending timers live in a multimap
 * keyed by (deadline, id), and a second map from id to key lets cancel find an entry; both are
 * guarded by one mutex. Clock::current returns an installed clock when there is one, else the real
 * one, which is never destroyed. After shutdown, schedule still hands out ids, but their callbacks
 * never run.
 */
#include "Clock.h"

#include <atomic>
#include <map>
#include <thread>
#include <utility>

#include "Diagnostics.h"

namespace platform {

namespace {

// Never reused, so a stale id cannot cancel a later timer.
std::atomic<Clock::TimerId> nextTimerId{1};

class RealClock final : public Clock {
public:
    WallTime now() const override { return std::chrono::system_clock::now(); }
    MonoTime monotonic() const override { return std::chrono::steady_clock::now(); }

    bool waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, MonoTime deadline,
                   const std::function<bool()>& pred) override {
        return cv.wait_until(lock, deadline, pred);
    }

    TimerId schedule(MonoTime deadline, std::function<void()> fire) override {
        // The id is taken before the lock and even when the callback is dropped, so a later cancel
        // with it finds nothing in keys_ and returns quietly.
        TimerId id = nextTimerId++;
        std::unique_lock lock(mutex_);
        if (stopped_) {
            lock.unlock();
            return id;  // after shutdown nothing fires; the callback is dropped outside the lock
        }
        // Only a new head deadline needs the sleeping thread to wake and shorten its wait. Because
        // ids grow, keys with equal deadlines sort in scheduling order.
        bool earliest = timers_.empty() || deadline < timers_.begin()->first.first;
        keys_.emplace(id, Key{deadline, id});
        timers_.emplace(Key{deadline, id}, std::move(fire));
        if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
        else if (earliest) wake_.notify_one();
        return id;
    }

    void cancel(TimerId id) override {
        std::function<void()> dropped;  // destroyed after the lock: it may own things that cancel too
        std::lock_guard lock(mutex_);
        auto key = keys_.find(id);
        if (key == keys_.end()) return;
        auto it = timers_.find(key->second);
        dropped = std::move(it->second);
        timers_.erase(it);
        keys_.erase(key);
    }

    void shutdown() {
        std::multimap<Key, std::function<void()>> dropped;
        std::thread thread;
        {
            std::lock_guard lock(mutex_);
            stopped_ = true;
            dropped.swap(timers_);
            keys_.clear();
            thread = std::move(thread_);
            wake_.notify_all();
        }
        // A shutdown called from inside a timer callback runs on the timer thread, which cannot
        // join itself, so it is detached; on relocking, run sees stopped_ and returns.
        if (thread.joinable() && thread.get_id() != std::this_thread::get_id()) thread.join();
        else if (thread.joinable()) thread.detach();
    }

private:
    using Key = std::pair<MonoTime, TimerId>;

    void run() {
        std::unique_lock lock(mutex_);
        while (!stopped_) {
            if (timers_.empty()) {
                wake_.wait(lock);
                continue;
            }
            auto first = timers_.begin();
            const MonoTime deadline = first->first.first;  // a copy: cancel() may erase the entry meanwhile
            // After any wake-up the loop reads the head again, since a cancel or an earlier timer
            // may have changed it while this thread waited.
            if (deadline > monotonic()) {
                wake_.wait_until(lock, deadline);
                continue;
            }
            // The entry is removed before unlocking, so a cancel made during the callback finds no
            // entry and does nothing.
            auto fire = std::move(first->second);
            keys_.erase(first->first.second);
            timers_.erase(first);
            lock.unlock();
            try {
                fire();
            } catch (const std::exception& e) {
                diagnose(DiagnosticLevel::error, std::string("timer callback failed: ") + e.what());
            }
            // The callback is destroyed before relocking, for the same reason as in cancel: what
            // it owns may call back into the clock.
            fire = nullptr;
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::multimap<Key, std::function<void()>> timers_;
    std::map<TimerId, Key> keys_;
    std::thread thread_;
    bool stopped_ = false;
};

RealClock& realClock() {
    // Never destroyed, so a timer thread left running by a program that skipped shutdown is
    // simply ended with the process instead of terminating it from a static destructor.
    static auto* clock = new RealClock;
    return *clock;
}

std::atomic<Clock*> installed{nullptr};

}  // namespace

void Clock::sleepUntil(MonoTime deadline) {
    std::mutex mutex;
    std::condition_variable cv;
    std::unique_lock lock(mutex);
    // The predicate is never true, so the wait lasts until the deadline on whichever clock is
    // current.
    waitUntil(lock, cv, deadline, [] { return false; });
}

double Clock::secondsSince1970() const {
    return std::chrono::duration<double>(now().time_since_epoch()).count();
}

Clock& Clock::current() {
    Clock* clock = installed.load(std::memory_order_acquire);
    return clock ? *clock : realClock();
}

void Clock::setCurrent(Clock* clock) {
    // Passing the real clock itself is stored as nullptr, so it behaves the same as restoring the
    // default.
    installed.store(clock == &realClock() ? nullptr : clock, std::memory_order_release);
}

void Clock::shutdownRealClock() { realClock().shutdown(); }

}  // namespace platform
