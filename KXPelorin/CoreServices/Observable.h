#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

// Observers of an object's named properties. A change made on the main thread is delivered
// there at once, in registration order; one made on another thread is posted to the main queue.
// An observer removed before its delivery runs is not called.
class Observable {
public:
    using Observer = std::function<void()>;
    using Token = std::uint64_t;

    Observable();
    virtual ~Observable();
    Observable(const Observable&) = delete;
    Observable& operator=(const Observable&) = delete;

    // With `initial`, the observer is also told once now (posted when not on the main thread).
    Token addObserver(const std::string& key, Observer observer, bool initial = false);
    void removeObserver(Token token);

protected:
    // Tells every observer of `key`.
    void didChange(const std::string& key) const;

private:
    struct Registry;
    // Shared with posted deliveries, so they can outlive the object and find it gone.
    std::shared_ptr<Registry> registry_;
};
