/*
 * Runs the live-statistics loop. One task on its own concurrent queue starts a sampling task per
 * kind, sleeps for observationInterval seconds, and repeats while observation is on. Once a
 * cycle's tasks finish, it posts the cycle's notifications on the main queue. All settings live in
 * a State that the Observer, the loop and each task share. Setters therefore take effect on the
 * next cycle, and a cycle under way can finish after the Observer is gone. The interval starts at
 * 0 and grows by half a second per cycle until it reaches the expected interval.
 */
#include "Observer.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <utility>
#include <vector>

#include "BatteryStatisticsViewModel.h"
#include "MemoryStatisticsViewModel.h"
#include "NetworkStatisticsViewModel.h"
#include "Platform/Clock.h"
#include "Platform/Dispatch.h"
#include "Platform/NotificationCenter.h"
#include "ProcessManager.h"
#include "ProcessStatisticsViewModel.h"
#include "ProcessorStatisticsViewModel.h"

// Shared with the running loop and its tasks, which may outlive the observer by one cycle.
struct Observer::State {
    // Written only through setObserving, under sleepMutex, so a loop that is asleep cannot miss
    // the change.
    std::atomic<bool> shouldObserve{false};
    // All bits start set, so every kind is sampled until the flags are changed.
    std::atomic<std::uint64_t> observationFlags{~std::uint64_t{0}};
    std::atomic<double> observationInterval{0.0};
    std::atomic<double> expectedObservationInterval{1.5};
    ProcessHooks hooks;
    // Per kind: its sample of an earlier cycle still runs.
    std::mutex runningMutex;
    // Holds Observer flag values. A bit is set when a kind's task is queued and cleared when that
    // task ends, both under runningMutex.
    std::uint64_t running = 0;
    // The loop sleeps here between cycles; a stop wakes it, so no pool thread is held asleep
    // (the pool's stop at exit waits for its threads).
    std::mutex sleepMutex;
    std::condition_variable wake;

    bool isSet(std::uint64_t bit) const { return (observationFlags.load() & bit) != 0; }
    // The store happens under sleepMutex and the notify after it. So the predicate in sleep()
    // either already sees the new value or is woken by the notify.
    void setObserving(bool observe) {
        {
            std::lock_guard lock(sleepMutex);
            shouldObserve.store(observe);
        }
        wake.notify_all();
    }
    // Returns at the deadline on the platform clock's monotonic time, or earlier once observation
    // is switched off.
    void sleep(double seconds) {
        auto& clock = platform::Clock::current();
        std::unique_lock lock(sleepMutex);
        clock.waitUntil(lock, wake, clock.monotonic() + platform::seconds(seconds),
                        [this] { return !shouldObserve.load(); });
    }
};

namespace {

using platform::dispatch::QueuePtr;

void report(const Observer::State& state) {
    auto& center = platform::NotificationCenter::defaultCenter();
    center.post(Observer::heartBeatNotification);
    if (state.isSet(Observer::batteryFlag)) center.post(Observer::batteryStatsNotification);
    if (state.isSet(Observer::processorFlag)) center.post(Observer::processorStatsNotification);
    if (state.isSet(Observer::memoryFlag)) center.post(Observer::memoryStatsNotification);
    if (state.isSet(Observer::networkFlag)) center.post(Observer::networkStatsNotification);
    if (state.isSet(Observer::processesFlag)) center.post(Observer::processStatsNotification);
}

void observe(const std::shared_ptr<Observer::State>& state, const QueuePtr& queue) {
    if (!state->shouldObserve.load()) return;
    do {
        {
            platform::dispatch::Group group;
            // Skips a kind whose earlier task still runs. The bit is not checked here but inside
            // the task, so a kind switched off after queueing only clears its running bit.
            auto task = [&](std::uint64_t bit, std::function<void()> update) {
                {
                    std::lock_guard lock(state->runningMutex);
                    if (state->running & bit) return;
                    state->running |= bit;
                }
                // The task captures the shared State rather than the Observer, so it can still
                // finish after the Observer is destroyed.
                group.async(queue, [state, bit, update = std::move(update)] {
                    if (state->isSet(bit)) update();
                    std::lock_guard lock(state->runningMutex);
                    state->running &= ~bit;
                });
            };
            task(Observer::batteryFlag, [] { BatteryStatisticsViewModel::sharedInstance().update(); });
            task(Observer::processorFlag, [] { ProcessorStatisticsViewModel::sharedInstance().update(); });
            task(Observer::memoryFlag, [] { MemoryStatisticsViewModel::sharedInstance().update(); });
            task(Observer::networkFlag, [] { NetworkStatisticsViewModel::sharedInstance().update(); });
            task(Observer::processesFlag, [state] {
                if (state->hooks.updateProcesses) state->hooks.updateProcesses();
            });
            // Fires once every task queued into this group has finished. A kind skipped this cycle
            // is not waited for, yet report() still posts its notification when its bit is set.
            group.notify(platform::dispatch::mainQueue(), [state] { report(*state); });
        }
        // The sleep does not wait for the tasks: a slow sampler delays only its own cycle's report.
        state->sleep(state->observationInterval.load());
        double interval = state->observationInterval.load();
        double expected = state->expectedObservationInterval.load();
        // With expected 1.5, the sleeps run 0, 0.5, 1.0 and 1.5 seconds, then stay at 1.5. An
        // interval set above the expected one is left unchanged.
        if (interval < expected) state->observationInterval.store(std::min(expected, interval + 0.5));
    } while (state->shouldObserve.load());
}

}  // namespace

// Each hook looks up the process manager's shared instance only when called, not when the hooks
// are built.
Observer::ProcessHooks Observer::processManagerHooks() {
    ProcessHooks hooks;
    hooks.registerObservation = [] { ProcessManager::sharedInstance().registerObservation(); };
    hooks.unregisterObservation = [] { ProcessManager::sharedInstance().unregisterObservation(); };
    hooks.updateProcesses = [] {
        auto& manager = ProcessManager::sharedInstance();
        std::vector<ProcessManager::ViewModelPtr> viewModels;
        {
            std::lock_guard lock(manager.lock());
            viewModels.reserve(manager.processes().size());
            for (const auto& entry : manager.processes()) viewModels.push_back(entry.second);
        }
        // Each view model guards its own figures; the table lock is not held over the readings,
        // so the lists the interface asks for never wait for a whole sampling pass.
        for (const auto& viewModel : viewModels) viewModel->update();
    };
    return hooks;
}

// Never destroyed: at exit the process manager it would unregister from may already be gone.
Observer& Observer::sharedInstance() {
    static Observer* instance = new Observer;
    return *instance;
}

Observer::Observer(ProcessHooks hooks) : state_(std::make_shared<State>()) { state_->hooks = std::move(hooks); }

Observer::~Observer() { stopObservation(); }

// Each call registers with the process manager and makes a new queue and loop. If observation is
// already off by the time the loop runs, it returns at once.
void Observer::startObservation() {
    state_->setObserving(true);
    if (state_->hooks.registerObservation) state_->hooks.registerObservation();
    auto queue = platform::dispatch::makeConcurrentQueue("");
    // The loop captures the queue, which keeps it alive for the tasks it queues every cycle.
    queue->async([state = state_, queue] { observe(state, queue); });
}

void Observer::stopObservation() {
    state_->setObserving(false);
    if (state_->hooks.unregisterObservation) state_->hooks.unregisterObservation();
}

void Observer::reportObservationResults() { report(*state_); }

bool Observer::shouldObserve() const { return state_->shouldObserve.load(); }
// Only switches the flag. Unlike start and stop, it neither touches the process-manager
// registration nor starts a loop.
void Observer::setShouldObserve(bool observe) { state_->setObserving(observe); }
std::uint64_t Observer::observationFlags() const { return state_->observationFlags.load(); }
void Observer::setObservationFlags(std::uint64_t flags) { state_->observationFlags.store(flags); }
void Observer::addObservationFlags(std::uint64_t flags) { state_->observationFlags.fetch_or(flags); }
void Observer::removeObservationFlags(std::uint64_t flags) { state_->observationFlags.fetch_and(~flags); }
double Observer::observationInterval() const { return state_->observationInterval.load(); }
void Observer::setObservationInterval(double seconds) { state_->observationInterval.store(seconds); }
double Observer::expectedObservationInterval() const { return state_->expectedObservationInterval.load(); }
void Observer::setExpectedObservationInterval(double seconds) { state_->expectedObservationInterval.store(seconds); }
