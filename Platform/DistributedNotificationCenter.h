#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace platform {

// Notifications between our two programs over the D-Bus session bus: the signal
// com.orb.solvane.Notify.Posted(s name) on /com/orb/solvane/Notify. A notification is delivered
// only when its sender currently owns the bus name the observer expects (the other program's
// identifier); callbacks run on the main queue.
class DistributedNotificationCenter {
public:
    using Callback = std::function<void(const std::string& name)>;
    using Token = std::uint64_t;

    static DistributedNotificationCenter& defaultCenter();

    // False when there is no session bus (logged once).
    bool post(const std::string& name);
    Token addObserver(const std::string& name, const std::string& senderBusName, Callback callback);
    // After this returns no callback of that observer starts.
    void removeObserver(Token token);

    ~DistributedNotificationCenter();

private:
    DistributedNotificationCenter();
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace platform
