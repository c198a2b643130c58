/*
 * Keeps every observer as a shared Entry in a list guarded by one mutex. post() copies the
 * matching entries under that lock and then calls each one outside it, either directly on the
 * posting thread or as a block on the entry's queue. Each Entry has its own lock, an alive flag
 * and a count of calls in progress. removeObserver() unlinks the entry, marks it dead and waits
 * for its running calls, except those on the caller's own stack. ObserverToken wraps one token and
 * removes the observer when it is reset, reassigned or destroyed.
 */
#include "NotificationCenter.h"

#include <algorithm>
#include <condition_variable>

namespace platform {

// Held by shared_ptr so that a post's copied list or a block already queued keeps the entry alive
// after removeObserver() unlinks it.
struct NotificationCenter::Entry {
    Token token = 0;
    std::string name;
    const void* object = nullptr;
    Callback callback;
    dispatch::QueuePtr queue;

    std::mutex guard;
    std::condition_variable idle;
    bool alive = true;
    int running = 0;  // calls in progress on any thread

    // An empty name or a null object matches anything: an observer with name "" and object null
    // receives every notification.
    bool matches(const Notification& n) const {
        return (name.empty() || name == n.name) && (!object || object == n.object);
    }
};

namespace {

// Observers being called on this thread, innermost last, so that removing one from inside its
// own call (or a nested one) does not wait for itself.
thread_local std::vector<const void*> callsOnThisThread;

}  // namespace

NotificationCenter& NotificationCenter::defaultCenter() {
    // Never destroyed: observer tokens in static objects may outlive any destruction order.
    static auto* center = new NotificationCenter;
    return *center;
}

NotificationCenter::Token NotificationCenter::addObserver(const std::string& name, Callback callback,
                                                          const void* object, dispatch::QueuePtr queue) {
    auto entry = std::make_shared<Entry>();
    entry->name = name;
    entry->object = object;
    entry->callback = std::move(callback);
    entry->queue = std::move(queue);
    std::lock_guard lock(mutex_);
    // Tokens start at 1, so 0 stays the value a reset ObserverToken holds.
    entry->token = next_++;
    entries_.push_back(entry);
    return entry->token;
}

void NotificationCenter::removeObserver(Token token) {
    std::shared_ptr<Entry> entry;
    {
        std::lock_guard lock(mutex_);
        auto it = std::find_if(entries_.begin(), entries_.end(), [&](const auto& e) { return e->token == token; });
        if (it == entries_.end()) return;
        entry = *it;
        entries_.erase(it);
    }
    std::unique_lock lock(entry->guard);
    entry->alive = false;
    // Calls of this entry already on this thread's stack are not waited for: removing an observer
    // inside its own callback gives own 1 and running 1, so the wait returns at once instead of
    // blocking forever.
    auto own = int(std::count(callsOnThisThread.begin(), callsOnThisThread.end(), entry.get()));
    entry->idle.wait(lock, [&] { return entry->running == own; });
}

std::size_t NotificationCenter::observerCount(const std::string& name) {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(
        std::count_if(entries_.begin(), entries_.end(), [&](const auto& e) { return e->name == name; }));
}

void NotificationCenter::post(const std::string& name, const void* object, Dict userInfo) {
    post(Notification{name, object, std::move(userInfo)});
}

void NotificationCenter::post(const Notification& notification) {
    // Callbacks run without mutex_ held, so they can add or remove observers or post again.
    std::vector<std::shared_ptr<Entry>> targets;
    {
        std::lock_guard lock(mutex_);
        for (const auto& e : entries_)
            if (e->matches(notification)) targets.push_back(e);
    }

    auto deliver = [](const std::shared_ptr<Entry>& entry, const Notification& n) {
        {
            std::lock_guard lock(entry->guard);
            // A delivery queued before removal finds alive false and skips the callback.
            if (!entry->alive) return;
            ++entry->running;
        }
        // The destructor runs even if the callback throws, keeping the running count and the
        // thread's call stack balanced and waking removeObserver().
        struct Finish {
            Entry& entry;
            ~Finish() {
                callsOnThisThread.pop_back();
                std::lock_guard lock(entry.guard);
                --entry.running;
                entry.idle.notify_all();
            }
        };
        callsOnThisThread.push_back(entry.get());
        Finish finish{*entry};
        entry->callback(n);
    };

    for (const auto& entry : targets) {
        if (entry->queue) {
            // The notification is copied into the block because the caller's object may be gone by
            // the time the queue runs it.
            entry->queue->async([deliver, entry, n = notification] { deliver(entry, n); });
        } else {
            deliver(entry, notification);
        }
    }
}

ObserverToken& ObserverToken::operator=(ObserverToken&& o) noexcept {
    if (this != &o) {
        // Removes the observer this token held before taking over the other's, which is then
        // emptied so it removes nothing.
        reset();
        center_ = o.center_;
        token_ = o.token_;
        o.center_ = nullptr;
    }
    return *this;
}

void ObserverToken::reset() {
    if (center_) center_->removeObserver(token_);
    center_ = nullptr;
    token_ = 0;
}

}  // namespace platform
