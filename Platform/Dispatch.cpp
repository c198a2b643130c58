/*
 * Implements the dispatch layer: a main queue posting into a MainLoopDriver, concurrent and serial
 * queues on the shared ThreadPool, sync waits, delayed blocks through Clock, groups, semaphores,
 * timers and process shutdown. The main state (driver, main thread id, stopped flag) lives in a
 * never-destroyed singleton under one mutex; the first use creates a RunLoopDriver unless one was
 * set or shutdown has begun. Untimed waits go through ThreadPool::blockingWait, timed ones through
 * Clock::waitUntil. Shutdown runs the registered steps once, drops the main driver, then stops the
 * pool and the real clock.
 */
#include "Dispatch.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "Diagnostics.h"
#include "ExitHolds.h"
#include "ThreadPool.h"

namespace platform::dispatch {

namespace {

struct MainState {
    std::mutex mutex;
    std::shared_ptr<MainLoopDriver> driver;
    std::thread::id mainThread;
    bool stopped = false;
};

MainState& mainState() {
    static auto* state = new MainState;  // never destroyed: no work may depend on static destruction order
    return *state;
}

// Creates the own loop on first use; the first user's thread becomes the main thread.
std::shared_ptr<MainLoopDriver> currentDriver(bool create) {
    auto& state = mainState();
    std::lock_guard lock(state.mutex);
    // Created only when none exists, the caller asks for it and shutdown has not begun; once
    // stopped the function returns null for good.
    if (!state.driver && create && !state.stopped) {
        state.driver = std::make_shared<RunLoopDriver>();
        state.mainThread = std::this_thread::get_id();
    }
    return state.stopped ? nullptr : state.driver;
}

class MainQueue final : public Queue {
public:
    void async(Block block) override {
        // After shutdown there is no driver, so the block is dropped unrun.
        if (auto driver = currentDriver(true)) driver->post(std::move(block));
    }
    void sync(Block block) override {
        // On the main thread the block runs inline, since posting it and then waiting would block
        // the very loop that must run it.
        if (isMainThread()) block();
        else Queue::sync(std::move(block));
    }
    const std::string& label() const override { return label_; }
    bool isSerial() const override { return true; }

private:
    std::string label_ = "main";
};

class PoolQueue final : public Queue {
public:
    explicit PoolQueue(std::string label) : label_(std::move(label)) {}
    // Each block is its own pool task with no drop action, so blocks may run concurrently and in
    // any order.
    void async(Block block) override { ThreadPool::shared().submit({std::move(block), {}}); }
    const std::string& label() const override { return label_; }
    bool isSerial() const override { return false; }

private:
    std::string label_;
};

// One block at a time on the pool, in posting order; each block is a separate pool task so a
// busy serial queue does not hold a thread between blocks.
class SerialQueue final : public Queue {
public:
    explicit SerialQueue(std::string label) : label_(std::move(label)) {}

    void async(Block block) override {
        bool start;
        {
            std::lock_guard lock(mutex_);
            pending_.push_back(std::move(block));
            // scheduled_ is true while a task is submitted or running; only the post that finds it
            // false submits. Three posts on an idle queue submit once and queue two.
            start = !scheduled_;
            scheduled_ = true;
        }
        if (start) submitNext();
    }
    const std::string& label() const override { return label_; }
    bool isSerial() const override { return true; }

private:
    void submitNext() {
        // The task holds a shared pointer to the queue, so pending blocks still run after users
        // drop their QueuePtr.
        auto self = std::static_pointer_cast<SerialQueue>(shared_from_this());
        // dropAll is the task's second action; it empties the queue and clears scheduled_.
        ThreadPool::shared().submit({[self] { self->runOne(); }, [self] { self->dropAll(); }});
    }

    void runOne() {
        Block block;
        {
            std::lock_guard lock(mutex_);
            block = std::move(pending_.front());
            pending_.pop_front();
        }
        runBlock(block);
        // The block and its captures are destroyed before the next block is submitted.
        block = nullptr;
        bool more;
        {
            std::lock_guard lock(mutex_);
            more = !pending_.empty();
            // scheduled_ stays true exactly when another task is about to be submitted, so an
            // async arriving now does not submit a second one.
            scheduled_ = more;
        }
        if (more) submitNext();
    }

    void dropAll() {
        // Declared before the lock, so it is destroyed after the unlock; a block's destructor that
        // reaches back into this queue would otherwise find mutex_ held.
        std::deque<Block> dropped;  // destroyed outside the lock
        std::lock_guard lock(mutex_);
        dropped.swap(pending_);
        scheduled_ = false;
    }

    std::string label_;
    std::mutex mutex_;
    std::deque<Block> pending_;
    bool scheduled_ = false;
};

// Settles a waiter exactly once: when the block ran, or when the block is destroyed unrun.
class Completion {
public:
    explicit Completion(std::function<void()> settle) : settle_(std::move(settle)) {}
    ~Completion() { settle(); }
    void settle() {
        // The exchange lets only the first of settle and the destructor call the waiter.
        if (!done_.exchange(true)) settle_();
    }

private:
    std::function<void()> settle_;
    std::atomic<bool> done_{false};
};

// "Wait for ever" may come as the largest duration; the deadline saturates instead of overflowing.
Clock::MonoTime deadlineAfter(Clock& clock, Clock::Duration timeout) {
    auto now = clock.monotonic();
    // With now at 5 s and a timeout of MonoTime::max, plain addition would overflow; the deadline
    // is capped at max.
    if (timeout > Clock::MonoTime::max() - now) return Clock::MonoTime::max();
    return now + timeout;
}

const char* qosLabel(QoS qos) {
    switch (qos) {
    case QoS::background: return "global.background";
    case QoS::utility: return "global.utility";
    case QoS::normal: return "global.default";
    case QoS::userInitiated: return "global.userInitiated";
    case QoS::userInteractive: return "global.userInteractive";
    }
    return "global.default";
}

}  // namespace

void setMainLoopDriver(std::shared_ptr<MainLoopDriver> driver) {
    auto& state = mainState();
    std::unique_lock lock(state.mutex);
    // The previous driver ends up in the parameter and is released after the unlock.
    std::swap(state.driver, driver);
    // The calling thread becomes the one isMainThread compares against.
    state.mainThread = std::this_thread::get_id();
    lock.unlock();
}

std::shared_ptr<MainLoopDriver> mainLoopDriver() { return currentDriver(true); }

bool isMainThread() {
    // Forces the driver's creation first, so a first caller is recorded as the main thread before
    // the comparison.
    currentDriver(true);
    auto& state = mainState();
    std::lock_guard lock(state.mutex);
    return state.mainThread == std::this_thread::get_id();
}

void Queue::sync(Block block) {
    struct Waiter {
        std::mutex mutex;
        std::condition_variable cv;
        bool done = false;
        std::exception_ptr error;
    };
    auto waiter = std::make_shared<Waiter>();
    // The completion settles the waiter whether the block runs or is destroyed unrun.
    auto completion = std::make_shared<Completion>([waiter] {
        std::lock_guard lock(waiter->mutex);
        waiter->done = true;
        waiter->cv.notify_all();
    });
    // Exceptions from the block are captured and rethrown on the calling thread.
    async([completion, waiter, &block] {
        try {
            block();
        } catch (...) {
            waiter->error = std::current_exception();
        }
        completion->settle();
    });
    // Only the posted block holds the completion now, so a queue that drops the block unrun still
    // wakes this waiter.
    completion.reset();
    std::unique_lock lock(waiter->mutex);
    // When blockingWait reports false the call returns without the block's outcome.
    if (!ThreadPool::shared().blockingWait(lock, waiter->cv, [&] { return waiter->done; }, "a sync block")) return;
    if (waiter->error) std::rethrow_exception(waiter->error);
}

void Queue::after(Clock::Duration delay, Block block) { dispatch::after(delay, shared_from_this(), std::move(block)); }

QueuePtr mainQueue() {
    static auto* queue = new QueuePtr(std::make_shared<MainQueue>());
    return *queue;
}

QueuePtr globalQueue(QoS qos) {
    static auto* queues = new std::array<QueuePtr, 5>{
        std::make_shared<PoolQueue>(qosLabel(QoS::background)),
        std::make_shared<PoolQueue>(qosLabel(QoS::utility)),
        std::make_shared<PoolQueue>(qosLabel(QoS::normal)),
        std::make_shared<PoolQueue>(qosLabel(QoS::userInitiated)),
        std::make_shared<PoolQueue>(qosLabel(QoS::userInteractive)),
    };
    // Indexes by the enum's underlying value, so the array order matches the QoS order, background
    // at 0.
    return (*queues)[static_cast<std::size_t>(qos)];
}

QueuePtr makeSerialQueue(const std::string& label) { return std::make_shared<SerialQueue>(label); }

QueuePtr makeConcurrentQueue(const std::string& label) { return std::make_shared<PoolQueue>(label); }

void concurrentPerform(std::size_t n, const std::function<void(std::size_t)>& fn) {
    if (n == 0) return;
    // The caller counts as one worker: with n = 3 on 8 cores, three workers run, the caller and
    // two helpers.
    const std::size_t workers = std::min<std::size_t>(n, std::max(1u, std::thread::hardware_concurrency()));

    std::atomic<std::size_t> next{0};
    std::mutex errorMutex;
    std::exception_ptr error;
    auto loop = [&] {
        // Each index is claimed by one atomic increment, so each runs at most once across all
        // threads.
        for (std::size_t i; (i = next++) < n;) {
            try {
                fn(i);
            } catch (...) {
                std::lock_guard lock(errorMutex);
                if (!error) error = std::current_exception();
                // After the first exception no new indices are claimed; calls already under way
                // finish.
                next = n;
            }
        }
    };
    // The caller waits only for helpers that have begun: one still queued when the work is done
    // finds the call closed and touches nothing of this frame, so no thread waits for queued work.
    struct Helpers {
        std::mutex mutex;
        std::condition_variable done;
        std::size_t active = 0;
        bool closed = false;
    };
    auto helpers = std::make_shared<Helpers>();
    // help captures loop by reference; the closed check under the mutex keeps a helper that starts
    // late from touching it after the caller returns.
    std::function<void()> help = [helpers, &loop] {
        {
            std::lock_guard lock(helpers->mutex);
            if (helpers->closed) return;
            ++helpers->active;
        }
        loop();
        std::lock_guard lock(helpers->mutex);
        if (--helpers->active == 0) helpers->done.notify_all();
    };
    for (std::size_t h = 1; h < workers; ++h) ThreadPool::shared().submit({help, {}});
    loop();
    {
        std::unique_lock lock(helpers->mutex);
        helpers->closed = true;
        // Waits only for helpers counted in active; queued ones that start later see closed and
        // return.
        helpers->done.wait(lock, [&] { return helpers->active == 0; });
    }
    if (error) std::rethrow_exception(error);
}

void after(Clock::Duration delay, const QueuePtr& queue, Block block) {
    // A zero or negative delay posts at once.
    if (delay <= Clock::Duration::zero()) {
        queue->async(std::move(block));
        return;
    }
    auto& clock = Clock::current();
    // The lambda is not mutable, so block is copied into async rather than moved.
    clock.schedule(deadlineAfter(clock, delay), [queue, block = std::move(block)] { queue->async(block); });
}

struct Group::State {
    std::mutex mutex;
    std::condition_variable emptied;
    long count = 0;
    std::uint64_t generation = 0;  // bumped each time the group empties, so no waiter misses it
    std::vector<std::pair<QueuePtr, Block>> notifications;
};

Group::Group() : state_(std::make_shared<State>()) {}

void Group::enter() {
    std::lock_guard lock(state_->mutex);
    ++state_->count;
}

void Group::leave() {
    std::vector<std::pair<QueuePtr, Block>> due;
    {
        std::lock_guard lock(state_->mutex);
        // An unbalanced leave is reported and ignored, so the count never drops below zero.
        if (state_->count == 0) {
            diagnose(DiagnosticLevel::error, "group left more often than entered");
            return;
        }
        if (--state_->count > 0) return;
        ++state_->generation;
        due.swap(state_->notifications);
        state_->emptied.notify_all();
    }
    // Notifications are posted after the unlock, so they may call back into the group.
    for (auto& [queue, block] : due) queue->async(std::move(block));
}

void Group::async(const QueuePtr& queue, Block block) {
    enter();
    // A block dropped at shutdown still leaves, so nobody waits for it forever.
    auto completion = std::make_shared<Completion>([group = *this]() mutable { group.leave(); });
    queue->async([completion, block = std::move(block)] {
        runBlock(block);
        completion->settle();
    });
}

void Group::notify(const QueuePtr& queue, Block block) {
    {
        std::lock_guard lock(state_->mutex);
        // With the group empty the block is posted at once; otherwise it waits for the count to
        // reach zero.
        if (state_->count > 0) {
            state_->notifications.emplace_back(queue, std::move(block));
            return;
        }
    }
    queue->async(std::move(block));
}

void Group::wait() {
    std::unique_lock lock(state_->mutex);
    // Comparing generations lets a waiter return even if the group emptied and was entered again
    // before it woke.
    auto generation = state_->generation;
    ThreadPool::shared().blockingWait(
        lock, state_->emptied, [&] { return state_->count == 0 || state_->generation != generation; }, "a group");
}

bool Group::waitFor(Clock::Duration timeout) {
    auto& clock = Clock::current();
    auto deadline = deadlineAfter(clock, timeout);
    std::unique_lock lock(state_->mutex);
    auto generation = state_->generation;
    // Returns what waitUntil reports: true once the group emptied before the deadline.
    return clock.waitUntil(lock, state_->emptied, deadline,
                           [&] { return state_->count == 0 || state_->generation != generation; });
}

struct Semaphore::State {
    std::mutex mutex;
    std::condition_variable signalled;
    long value;
};

Semaphore::Semaphore(long value) : state_(std::make_shared<State>()) { state_->value = value; }

void Semaphore::signal() {
    std::lock_guard lock(state_->mutex);
    ++state_->value;
    // One signal adds one unit, so it wakes one waiter.
    state_->signalled.notify_one();
}

void Semaphore::wait() {
    std::unique_lock lock(state_->mutex);
    // When blockingWait reports false the call returns without taking a unit.
    if (!ThreadPool::shared().blockingWait(lock, state_->signalled, [&] { return state_->value > 0; }, "a semaphore"))
        return;
    --state_->value;
}

bool Semaphore::waitFor(Clock::Duration timeout) {
    auto& clock = Clock::current();
    auto deadline = deadlineAfter(clock, timeout);
    std::unique_lock lock(state_->mutex);
    if (!clock.waitUntil(lock, state_->signalled, deadline, [&] { return state_->value > 0; })) return false;
    --state_->value;
    return true;
}

struct Timer::State {
    std::mutex mutex;
    bool valid = true;
    Clock* clock = nullptr;
    Clock::TimerId id = 0;
    Clock::MonoTime start;
    Clock::Duration interval{};
    bool repeats = false;
    std::int64_t fired = 0;
    QueuePtr queue;
    Block block;
};

namespace {

// A repeating timer needs some interval, or fake time would never get past its deadline.
constexpr Clock::Duration minimumRepeatInterval = std::chrono::microseconds(100);

void armTimer(const std::shared_ptr<Timer::State>& state);

void runTimerBlock(const std::weak_ptr<Timer::State>& weak) {
    auto state = weak.lock();
    if (!state) return;
    {
        std::lock_guard lock(state->mutex);
        if (!state->valid) return;
        // A one-shot timer invalidates itself before running, so its block runs once.
        if (!state->repeats) state->valid = false;
    }
    // The block runs outside the mutex, so it may invalidate its own timer.
    state->block();
}

void fireTimer(const std::weak_ptr<Timer::State>& weak) {
    auto state = weak.lock();
    if (!state) return;
    QueuePtr queue;
    {
        std::lock_guard lock(state->mutex);
        if (!state->valid) return;
        // Counting the fire before arming is what places the next deadline one interval further.
        ++state->fired;
        if (state->repeats) armTimer(state);
        queue = state->queue;
    }
    // runTimerBlock rechecks valid on the target queue, so an invalidate between fire and run
    // still stops the block.
    queue->async([weak] { runTimerBlock(weak); });
}

// Called with the state's mutex held. Deadlines count from the start, so a late fire never shifts
// the ones after it.
void armTimer(const std::shared_ptr<Timer::State>& state) {
    // With start at 0, an interval of 10 ms and three fires so far, the next deadline is 40 ms.
    auto deadline = state->start + state->interval * (state->fired + 1);
    std::weak_ptr<Timer::State> weak = state;
    state->id = state->clock->schedule(deadline, [weak] { fireTimer(weak); });
}

}  // namespace

std::shared_ptr<Timer> Timer::schedule(const QueuePtr& queue, Clock::Duration interval, bool repeats, Block block) {
    auto state = std::make_shared<State>();
    state->clock = &Clock::current();
    state->start = state->clock->monotonic();
    // A repeating interval is raised to at least 100 µs; a negative one-shot interval becomes
    // zero.
    state->interval = repeats ? std::max(interval, minimumRepeatInterval) : std::max(interval, Clock::Duration::zero());
    state->repeats = repeats;
    state->queue = queue;
    state->block = std::move(block);
    {
        std::lock_guard lock(state->mutex);
        armTimer(state);
    }
    return std::shared_ptr<Timer>(new Timer(std::move(state)));
}

Timer::Timer(std::shared_ptr<State> state) : state_(std::move(state)) {}

// Destroying the Timer invalidates it, so a timer lives only as long as its handle.
Timer::~Timer() { invalidate(); }

void Timer::invalidate() {
    Clock* clock;
    Clock::TimerId id;
    {
        std::lock_guard lock(state_->mutex);
        state_->valid = false;
        clock = state_->clock;
        id = state_->id;
    }
    // A clock that is no longer current may be a fake one that is gone; its callbacks check
    // `valid` anyway.
    if (clock == &Clock::current()) clock->cancel(id);
}

bool Timer::isValid() const {
    std::lock_guard lock(state_->mutex);
    return state_->valid;
}

namespace {
std::atomic<bool> shuttingDown{false};

struct ShutdownSteps {
    std::mutex mutex;
    std::vector<Block> steps;
    bool ran = false;
};

ShutdownSteps& shutdownSteps() {
    static auto* steps = new ShutdownSteps;  // never destroyed
    return *steps;
}
}  // namespace

bool isShuttingDown() { return shuttingDown.load(std::memory_order_acquire); }

void onShutdown(Block step) {
    auto& steps = shutdownSteps();
    {
        std::lock_guard lock(steps.mutex);
        // Steps registered before shutdown wait for beginShutdown; once it has run, a new step
        // runs at once on the caller's thread.
        if (!steps.ran) {
            steps.steps.push_back(std::move(step));
            return;
        }
    }
    if (step) step();
}

namespace {

// The shutdown steps and the main queue's end; false when shutdown had begun already.
bool beginShutdown() {
    // The exchange lets only the first caller go on.
    if (shuttingDown.exchange(true, std::memory_order_acq_rel)) return false;
    std::vector<Block> steps;
    {
        auto& registered = shutdownSteps();
        std::lock_guard lock(registered.mutex);
        registered.ran = true;
        steps.swap(registered.steps);
    }
    // Steps run outside the lock, so a step may call onShutdown, which then runs its argument at
    // once.
    for (auto& step : steps)
        if (step) step();
    std::shared_ptr<MainLoopDriver> driver;
    {
        auto& state = mainState();
        std::lock_guard lock(state.mutex);
        // stopped makes currentDriver return null from now on, so later main-queue posts are
        // dropped.
        state.stopped = true;
        driver.swap(state.driver);
    }
    driver.reset();  // the own loop's queued blocks go with it
    return true;
}

}  // namespace

void shutdown() {
    if (!beginShutdown()) return;
    // The order is steps, then the main driver, then the pool, then the real clock.
    ThreadPool::shared().stop();
    Clock::shutdownRealClock();
}

bool settleForExit(std::chrono::milliseconds grace) { return ThreadPool::shared().settle(grace); }

bool shutdownForExit(std::chrono::milliseconds grace) {
    // A second caller gets true without waiting again.
    if (!beginShutdown()) return true;
    return ThreadPool::shared().stopForExit(grace);
}

ExitHoldsClosed closeExitHolds(std::chrono::milliseconds bound) { return ThreadPool::shared().closeExitHolds(bound); }

void abandonExitHolds(std::string why) { ThreadPool::shared().abandonExitHolds(std::move(why)); }

std::vector<std::string> exitHoldsUnderWay() { return ThreadPool::shared().exitHolds(); }

void nameExitHold(const ExitHold& hold, std::string what, HeldWork work) {
    ThreadPool::shared().nameExitHold(&hold, std::move(what), work);
}

// Registers this object's address with the pool until the destructor releases it.
ExitHold::ExitHold() { ThreadPool::shared().holdExit(this, "a removal"); }

ExitHold::~ExitHold() { ThreadPool::shared().releaseExit(this); }

}  // namespace platform::dispatch
