#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// The heartbeat of the live statistics: samples every enabled kind in parallel once per cycle
// and then posts the cycle's notifications on the main queue. A kind whose last sample still
// runs is not sampled again in that cycle, so a slow sampler never piles up tasks.
class Observer {
public:
    // Bits of observationFlags().
    enum Flag : std::uint64_t {
        processorFlag = 0x1,
        memoryFlag = 0x2,
        networkFlag = 0x4,
        batteryFlag = 0x8,
        processesFlag = 0x400,
    };

    static inline const std::string heartBeatNotification = "#HeartBeat";
    static inline const std::string batteryStatsNotification = "#BatteryStats";
    static inline const std::string processorStatsNotification = "#ProcessorStats";
    static inline const std::string memoryStatsNotification = "#MemoryStats";
    static inline const std::string networkStatsNotification = "#NetworkStats";
    static inline const std::string processStatsNotification = "#ProcessStats";

    // How the loop reaches the process manager: following the running applications, and
    // updating every entry of its table.
    struct ProcessHooks {
        std::function<void()> registerObservation;
        std::function<void()> unregisterObservation;
        std::function<void()> updateProcesses;
    };
    static ProcessHooks processManagerHooks();

    static Observer& sharedInstance();
    explicit Observer(ProcessHooks hooks = processManagerHooks());
    // Stops the observation; a cycle under way still finishes and reports.
    ~Observer();
    Observer(const Observer&) = delete;
    Observer& operator=(const Observer&) = delete;

    // Starts the loop on a new concurrent queue and returns at once.
    void startObservation();
    // The loop ends after its current sleep.
    void stopObservation();
    // Posts "#HeartBeat", then the notification of each kind whose bit is set.
    void reportObservationResults();

    bool shouldObserve() const;
    void setShouldObserve(bool observe);
    std::uint64_t observationFlags() const;
    void setObservationFlags(std::uint64_t flags);
    // Set or clear bits in one indivisible step, so callers on different threads never undo
    // each other's change.
    void addObservationFlags(std::uint64_t flags);
    void removeObservationFlags(std::uint64_t flags);
    double observationInterval() const;
    void setObservationInterval(double seconds);
    double expectedObservationInterval() const;
    void setExpectedObservationInterval(double seconds);

    struct State;

private:
    std::shared_ptr<State> state_;
};
