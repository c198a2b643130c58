#pragma once

#include <memory>
#include <mutex>
#include <utility>

namespace platform {

// A shared_ptr that one thread replaces while others read it. libstdc++ 12's
// std::atomic<std::shared_ptr> releases its internal lock after a load with relaxed order, which
// leaves the load unordered against the next store; a mutex orders both.
template <class T>
class SharedSnapshot {
public:
    SharedSnapshot() = default;
    explicit SharedSnapshot(std::shared_ptr<T> value) : value_(std::move(value)) {}
    SharedSnapshot(const SharedSnapshot&) = delete;
    SharedSnapshot& operator=(const SharedSnapshot&) = delete;

    std::shared_ptr<T> load() const {
        std::lock_guard lock(mutex_);
        return value_;
    }

    void store(std::shared_ptr<T> value) {
        {
            std::lock_guard lock(mutex_);
            value_.swap(value);
        }
        // The old value goes outside the lock: its destructor may be a long chain.
    }

private:
    mutable std::mutex mutex_;
    std::shared_ptr<T> value_;
};

}  // namespace platform
