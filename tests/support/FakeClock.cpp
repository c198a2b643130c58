/*
 * Replaces the process-wide platform clock with fake time that moves only through advance().
 * Sleepers register in sleepers_ through waitUntil and poll their own condition variable. Timers
 * sit in timers_, ordered by deadline and then id, and timerKeys_ maps an id back to its key for
 * cancel. advance moves time stop by stop: it fires due timers one at a time with the lock
 * released, wakes due sleepers and waits in real time until they leave, then jumps to the next
 * deadline. close restores the previous clock and releases every sleeper.
 */
#include "support/FakeClock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/RealTimeWait.h"

namespace kxptest {

namespace {

// Far from zero, so code that treats a zero time point as "unset" is not fooled.
const platform::Clock::MonoTime monoStart{std::chrono::hours(1)};

// Sleepers re-check fake time this often in case advance() notified them between their check
// and their wait.
constexpr auto pollInterval = std::chrono::milliseconds(2);
// How long a woken or released sleeper may take to resume, in real time (scaled): a woken thread
// only has to take its lock and look again, so only a stuck one reaches it.
constexpr auto resumeLimit = std::chrono::seconds(10);

// Shared by every fake clock, so a timer id from a clock that is gone never names another's.
std::atomic<platform::Clock::TimerId> nextTimerId{1};

}  // namespace

// The previous clock is kept so close() can put it back.
FakeClock::FakeClock(WallTime start) : previous_(&platform::Clock::current()), wallStart_(start) {
    platform::Clock::setCurrent(this);
}

FakeClock::~FakeClock() { close(); }

void FakeClock::close() {
    // closed_ lets close() run once, whether it is called explicitly or by the destructor.
    if (closed_) return;
    closed_ = true;
    platform::Clock::setCurrent(previous_);
    // Declared before the lock, so the dropped callbacks are destroyed only after the mutex is
    // released.
    decltype(timers_) dropped;
    std::unique_lock lock(mutex_);
    // closing_ makes every waitUntil loop end at its next look.
    closing_ = true;
    for (auto& [id, sleeper] : sleepers_) sleeper.cv->notify_all();
    if (!changed_.wait_for(lock, scaled(resumeLimit), [&] { return sleepers_.empty(); })) {
        std::vector<std::uint64_t> ids;
        for (const auto& [id, sleeper] : sleepers_) ids.push_back(id);
        const std::string left = sleepersText(ids);
        lock.unlock();
        ADD_FAILURE() << "~FakeClock: " << left << " released as the fake clock goes away did not leave it within "
                      << describeBound(resumeLimit) << " of real time";
        // The thread is still inside this clock: freeing it would hand it a dead object.
        std::fflush(stdout);
        // Aborting keeps the clock's memory in place under the thread that is still inside it.
        std::abort();
    }
    dropped.swap(timers_);
    timerKeys_.clear();
    lock.unlock();
}

// Deadlines are shown relative to the fake start, e.g. "2 threads (fake time +1.5 s; deadlines +3
// s +4 s)".
std::string FakeClock::sleepersText(const std::vector<std::uint64_t>& ids) const {
    std::ostringstream out;
    out << ids.size() << (ids.size() == 1 ? " thread" : " threads") << " (fake time +"
        << std::chrono::duration<double>(elapsed_).count() << " s; " << (ids.size() == 1 ? "deadline" : "deadlines");
    for (auto id : ids)
        if (auto it = sleepers_.find(id); it != sleepers_.end())
            out << " +" << std::chrono::duration<double>(it->second.deadline - monoStart).count() << " s";
    out << ")";
    return out.str();
}

platform::Clock::WallTime FakeClock::now() const {
    std::lock_guard lock(mutex_);
    // Wall time is start + offset + elapsed; setWallTime changes only the offset.
    return wallStart_ + std::chrono::duration_cast<WallTime::duration>(wallOffset_ + elapsed_);
}

platform::Clock::MonoTime FakeClock::monotonic() const {
    std::lock_guard lock(mutex_);
    return monoStart + elapsed_;
}

// The caller's lock guards pred and is released by the wait on cv. mutex_ guards only the clock's
// own state and is never held while pred runs.
bool FakeClock::waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, MonoTime deadline,
                          const std::function<bool()>& pred) {
    if (pred()) return true;
    std::uint64_t id;
    {
        std::lock_guard guard(mutex_);
        // A deadline already reached, or a closing clock, means no registration: pred gives the
        // answer at once.
        if (closing_ || monoStart + elapsed_ >= deadline) return pred();
        id = nextId_++;
        sleepers_.emplace(id, Sleeper{deadline, &cv});
        // Lets waitForSleepers and advance see the new sleeper.
        changed_.notify_all();
    }
    bool result = false;
    for (;;) {
        if (pred()) {
            result = true;
            break;
        }
        bool due;
        {
            std::lock_guard guard(mutex_);
            due = closing_ || monoStart + elapsed_ >= deadline;
        }
        if (due) {
            result = pred();
            break;
        }
        // The short real-time timeout catches a notify sent between the due check and this wait.
        cv.wait_for(lock, pollInterval);
    }
    // Erasing the sleeper and notifying is what advance() and close() wait for.
    std::lock_guard guard(mutex_);
    sleepers_.erase(id);
    changed_.notify_all();
    return result;
}

platform::Clock::TimerId FakeClock::schedule(MonoTime deadline, std::function<void()> fire) {
    // The id is taken even while closing. It is never stored, so a later cancel of it finds
    // nothing.
    TimerId id = nextTimerId++;
    std::unique_lock lock(mutex_);
    if (closing_) {
        lock.unlock();
        return id;
    }
    // Pairing the deadline with the id keeps keys unique and fires timers with equal deadlines in
    // scheduling order.
    std::pair key{deadline, id};
    timers_.emplace(key, std::move(fire));
    timerKeys_.emplace(id, key);
    changed_.notify_all();
    return id;
}

void FakeClock::cancel(TimerId id) {
    // Declared before the guard, so the callback's captures are destroyed after the unlock.
    std::function<void()> dropped;  // destroyed after the lock is released
    std::lock_guard lock(mutex_);
    auto key = timerKeys_.find(id);
    if (key == timerKeys_.end()) return;
    auto it = timers_.find(key->second);
    dropped = std::move(it->second);
    timers_.erase(it);
    timerKeys_.erase(key);
}

void FakeClock::advance(Duration d) {
    // A negative step counts as zero.
    d = std::max(d, Duration::zero());
    // Sleepers already woken during this call are not woken or waited for again, so one that
    // failed to resume in time cannot stall the loop.
    std::set<std::uint64_t> woken;
    std::unique_lock lock(mutex_);
    const Duration target = elapsed_ + d;
    const MonoTime end = monoStart + target;
    for (;;) {
        const MonoTime current = monoStart + elapsed_;

        // Timers first, one at a time: a callback may schedule another that is already due.
        if (!timers_.empty() && timers_.begin()->first.first <= current) {
            auto first = timers_.begin();
            auto fire = std::move(first->second);
            timerKeys_.erase(first->first.second);
            timers_.erase(first);
            // The callback runs unlocked, so it may call schedule or cancel on this clock.
            lock.unlock();
            fire();
            // Destroys the callback before the lock is taken again.
            fire = nullptr;
            lock.lock();
            continue;
        }

        std::vector<std::uint64_t> due;
        for (auto& [id, sleeper] : sleepers_) {
            if (sleeper.deadline <= current && !woken.count(id)) {
                due.push_back(id);
                sleeper.cv->notify_all();
            }
        }
        if (!due.empty()) {
            woken.insert(due.begin(), due.end());
            const auto resumed = [&] {
                return std::none_of(due.begin(), due.end(), [&](auto id) { return sleepers_.count(id) != 0; });
            };
            // Waits in real time for every woken sleeper to leave before time moves on, so they
            // see fake time stand still at their deadline.
            if (!changed_.wait_for(lock, scaled(resumeLimit), resumed)) {
                std::vector<std::uint64_t> late;
                for (auto id : due)
                    if (sleepers_.count(id)) late.push_back(id);
                const std::string left = sleepersText(late);
                lock.unlock();
                ADD_FAILURE() << "FakeClock::advance: " << left << " woken by fake time did not resume within "
                              << describeBound(resumeLimit) << " of real time";
                lock.lock();
            }
            continue;
        }

        std::optional<MonoTime> next;
        // The next stop is the earliest deadline, among timers and not-yet-woken sleepers, that
        // lies no later than the end.
        if (!timers_.empty() && timers_.begin()->first.first <= end) next = timers_.begin()->first.first;
        for (auto& [id, sleeper] : sleepers_) {
            if (sleeper.deadline <= end && !woken.count(id) && (!next || sleeper.deadline < *next))
                next = sleeper.deadline;
        }
        if (!next) {
            // Nothing is due before the end, so time jumps straight to the target.
            elapsed_ = target;
            break;
        }
        // Example: advance(5 s) from +0 with a timer at +2 s stops at +2 s, fires it, then ends at
        // +5 s. max keeps elapsed from ever moving back.
        elapsed_ = std::max(elapsed_, *next - monoStart);
    }
    changed_.notify_all();
}

void FakeClock::advanceSeconds(double s) { advance(std::chrono::duration_cast<Duration>(platform::seconds(s))); }

void FakeClock::setWallTime(WallTime t) {
    std::lock_guard lock(mutex_);
    // The offset makes now() return t at the current elapsed time; later advances move wall time
    // on from t.
    wallOffset_ = std::chrono::duration_cast<Duration>(t - wallStart_) - elapsed_;
}

std::size_t FakeClock::sleeperCount() const {
    std::lock_guard lock(mutex_);
    return sleepers_.size();
}

std::size_t FakeClock::timerCount() const {
    std::lock_guard lock(mutex_);
    return timers_.size();
}

// Waits until at least n threads are registered as sleepers.
bool FakeClock::waitForSleepers(std::size_t n, std::chrono::milliseconds realLimit) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, scaled(realLimit), [&] { return sleepers_.size() >= n; });
}

}  // namespace kxptest
