#pragma once

#include <cstdint>
#include <mutex>
#include <string>

// Base of a long-running job with a status and a result. Every transition runs under one
// recursive lock, so a subclass may call these while it already holds the lock; each refused
// transition is written to the system log.
class SimpleTask {
public:
    enum Status : std::int64_t {
        initialising = -1,  // constructed or reset; the subclass sets ready when it is prepared
        ready = 0,
        running = 1,
        suspended = 2,
        stopped = 3,
    };
    // `stop` ends a task with this result; any non-zero result means done.
    static constexpr std::int64_t stoppedResult = 3;

    explicit SimpleTask(std::string name = "SimpleTask");
    virtual ~SimpleTask() = default;
    SimpleTask(const SimpleTask&) = delete;
    SimpleTask& operator=(const SimpleTask&) = delete;

    virtual bool supportProgressQuerying() const { return false; }
    virtual bool supportSuspendingAndResuming() const { return false; }

    // 0 unless the class supports progress queries.
    double progress() const;
    void setProgress(double progress);

    bool start();
    bool suspend();
    bool resume();
    bool stop();
    void reset();

    std::int64_t status() const;
    void setStatus(std::int64_t status);
    std::int64_t result() const;
    void setResult(std::int64_t result);
    const std::string& name() const { return name_; }
    std::recursive_mutex& lock() const { return lock_; }

private:
    double progress_ = 0;
    mutable std::recursive_mutex lock_;
    std::string name_;
    std::int64_t status_ = initialising;
    std::int64_t result_ = 0;
};
