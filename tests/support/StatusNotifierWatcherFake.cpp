/*
 * Serves a StatusNotifierWatcher on the session bus and records the services that register with
 * it. The constructor claims the watcher's bus name, registers its methods, properties and
 * signals, and runs the connection's event loop on its own thread. The registration method runs on
 * that thread and appends to `items` under the mutex, waking waitForItems. activate() calls an
 * item over a separate connection.
 */
#include "support/StatusNotifierWatcherFake.h"

#include <sdbus-c++/sdbus-c++.h>

#include <condition_variable>
#include <mutex>

#include "support/RealTimeWait.h"

namespace kxptest {

namespace {

constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";

}  // namespace

// The callbacks capture this as a raw pointer, so it must outlive the event loop; the destructor
// stops the loop before anything in it is freed.
struct StatusNotifierWatcherFake::State {
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::vector<std::string> items;
    std::unique_ptr<sdbus::IConnection> connection;
    std::unique_ptr<sdbus::IObject> object;
};

StatusNotifierWatcherFake::StatusNotifierWatcherFake() : state_(std::make_unique<State>()) {
    state_->connection = sdbus::createSessionBusConnection(kWatcherName);
    state_->object = sdbus::createObject(*state_->connection, kWatcherPath);
    State* state = state_.get();
    sdbus::IObject* object = state_->object.get();
    object->registerMethod("RegisterStatusNotifierItem")
        .onInterface(kWatcherName)
        .implementedAs([state, object](const std::string& service) {
            // An item may give only its path; then the sender is the service.
            std::string name = service;
            // For example, a call with "/StatusNotifierItem" records the caller's unique bus name
            // instead of that path.
            if (name.empty() || name.front() == '/') name = object->getCurrentlyProcessedMessage()->getSender();
            std::lock_guard lock(state->mutex);
            state->items.push_back(name);
            state->changed.notify_all();
        });
    object->registerMethod("RegisterStatusNotifierHost").onInterface(kWatcherName).implementedAs([](const std::string&) {});
    // Returns a copy taken under the lock, because the test thread may read `items` at the same
    // time through items().
    object->registerProperty("RegisteredStatusNotifierItems").onInterface(kWatcherName).withGetter([state] {
        std::lock_guard lock(state->mutex);
        return state->items;
    });
    object->registerProperty("IsStatusNotifierHostRegistered").onInterface(kWatcherName).withGetter([] { return true; });
    // RegisterStatusNotifierHost accepts and ignores its argument, and
    // IsStatusNotifierHostRegistered is always true, so items see a host.
    object->registerProperty("ProtocolVersion").onInterface(kWatcherName).withGetter([] { return 0; });
    object->registerSignal("StatusNotifierItemRegistered").onInterface(kWatcherName).withParameters<std::string>();
    object->registerSignal("StatusNotifierItemUnregistered").onInterface(kWatcherName).withParameters<std::string>();
    object->registerSignal("StatusNotifierHostRegistered").onInterface(kWatcherName);
    object->finishRegistration();
    // From here on, every callback above runs on the loop's thread, not on the test's thread.
    state_->connection->enterEventLoopAsync();
}

StatusNotifierWatcherFake::~StatusNotifierWatcherFake() {
    // The loop stops before the object and connection are destroyed, so no callback runs on freed
    // members; the object goes before the connection it was registered on.
    state_->connection->leaveEventLoop();
    state_->object.reset();
    state_->connection.reset();
}

std::vector<std::string> StatusNotifierWatcherFake::items() const {
    std::lock_guard lock(state_->mutex);
    return state_->items;
}

bool StatusNotifierWatcherFake::waitForItems(std::size_t count, std::chrono::milliseconds realLimit) const {
    std::unique_lock lock(state_->mutex);
    // Registrations made before this call count too, because the predicate is checked before
    // waiting. The result is false once the scaled limit passes with fewer than `count`.
    return state_->changed.wait_for(lock, scaled(realLimit), [&] { return state_->items.size() >= count; });
}

bool StatusNotifierWatcherFake::activate(const std::string& service, int x, int y) {
    try {
        // A connection of its own: the watcher's loop thread must stay free for its methods.
        auto connection = sdbus::createSessionBusConnection();
        auto proxy = sdbus::createProxy(*connection, service, kItemPath);
        // This blocks until the item replies; an error reply or a missing service throws
        // sdbus::Error, which becomes false.
        proxy->callMethod("Activate").onInterface(kItemInterface).withArguments(x, y);
        return true;
    } catch (const sdbus::Error&) {
        return false;
    }
}

}  // namespace kxptest
