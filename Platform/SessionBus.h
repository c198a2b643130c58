#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <sdbus-c++/sdbus-c++.h>

namespace platform {

// The process's one session-bus connection, its event loop on a thread of its own. Only the
// platform layer's sources include this header: sdbus-c++ is a private dependency.
class SessionBus {
public:
    static constexpr std::chrono::seconds kCallTimeout{5};

    // nullptr when there is no session bus; only the first failure is reported.
    static SessionBus* shared();

    sdbus::IConnection& connection() { return *connection_; }
    // False once the bus went away (the daemon ended, e.g. at logout); calls then fail at once.
    bool isConnected() const { return !lost_; }
    // Runs `handler` once, on the bus thread, when the bus goes away (at once when it is gone).
    void setLostHandler(std::function<void()> handler);

    // Objects and match slots handed over here live as long as the connection and are released
    // before it, after its event loop has stopped.
    sdbus::IObject& keep(std::unique_ptr<sdbus::IObject> object);
    void keep(sdbus::Slot slot);

    // The unique name that owns `name`; empty when none does (or the bus could not be asked).
    std::string nameOwner(const std::string& name);
    bool nameHasOwner(const std::string& name);
    // False when another connection owns the name already.
    bool requestName(const std::string& name);
    // Calls a method, ignoring its results; true when a reply (not an error) came in time. Never
    // from the bus thread itself (its handlers), which delivers the reply.
    bool call(const std::string& destination, const std::string& path, const std::string& interface,
              const std::string& method, const std::function<void(sdbus::MethodCall&)>& arguments = {},
              std::chrono::milliseconds timeout = kCallTimeout);

    // Starts the connection's event loop on a thread of its own.
    explicit SessionBus(std::unique_ptr<sdbus::IConnection> connection);
    ~SessionBus();
    SessionBus(const SessionBus&) = delete;
    SessionBus& operator=(const SessionBus&) = delete;

private:
    void runLoop();

    std::unique_ptr<sdbus::IConnection> connection_;
    std::atomic<bool> lost_{false};
    std::mutex lostMutex_;
    std::function<void()> lostHandler_;
    std::thread loop_;
    std::mutex keptMutex_;
    std::vector<std::unique_ptr<sdbus::IObject>> objects_;
    std::vector<sdbus::Slot> slots_;
};

// A well-known bus name: dot-separated elements of [A-Za-z0-9_-], none empty or starting with a
// digit, at least two, at most 255 characters in all.
bool isValidBusName(std::string_view name);

}  // namespace platform
