#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Dispatch.h"
#include "Value.h"

namespace platform {

struct Notification {
    std::string name;
    const void* object = nullptr;  // the sender, compared by identity only
    Dict userInfo;
};

// In-process notifications: observers run synchronously on the posting thread unless they
// named a queue, in which case they are posted to it.
class NotificationCenter {
public:
    using Callback = std::function<void(const Notification&)>;
    using Token = std::uint64_t;

    static NotificationCenter& defaultCenter();

    // Empty name: every notification. `object` non-null: only notifications from that sender.
    Token addObserver(const std::string& name, Callback callback, const void* object = nullptr,
                      dispatch::QueuePtr queue = nullptr);
    // After this returns, the observer is not called again (a call already running may finish).
    void removeObserver(Token token);
    void post(const std::string& name, const void* object = nullptr, Dict userInfo = {});
    void post(const Notification& notification);

    // Observers registered under exactly this name; for checks that a component stopped listening.
    std::size_t observerCount(const std::string& name);

private:
    struct Entry;
    std::mutex mutex_;
    std::vector<std::shared_ptr<Entry>> entries_;
    Token next_ = 1;
};

// Removes its observer when destroyed.
class ObserverToken {
public:
    ObserverToken() = default;
    ObserverToken(NotificationCenter& center, NotificationCenter::Token token) : center_(&center), token_(token) {}
    ObserverToken(ObserverToken&& o) noexcept : center_(o.center_), token_(o.token_) { o.center_ = nullptr; }
    ObserverToken& operator=(ObserverToken&& o) noexcept;
    ~ObserverToken() { reset(); }
    void reset();

private:
    NotificationCenter* center_ = nullptr;
    NotificationCenter::Token token_ = 0;
};

}  // namespace platform
