/*
 * Serves ShowItems on the session bus. The constructor claims the well-known name, registers the
 * method on an object at the fixed path and runs the bus loop on its own thread. Each incoming
 * call appends its URI list to State under the mutex and wakes waiters, so calls() and
 * waitForCalls() read what the loop thread wrote.
 */
#include "support/FileManagerOwner.h"

#include <sdbus-c++/sdbus-c++.h>

#include <condition_variable>
#include <mutex>

#include "support/RealTimeWait.h"

namespace kxptest {

namespace {

constexpr const char* kName = "org.freedesktop.FileManager1";
constexpr const char* kPath = "/org/freedesktop/FileManager1";

}  // namespace

struct FileManagerOwner::State {
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::vector<std::vector<std::string>> calls;
    std::unique_ptr<sdbus::IConnection> connection;
    std::unique_ptr<sdbus::IObject> object;
};

FileManagerOwner::FileManagerOwner() : state_(std::make_unique<State>()) {
    state_->connection = sdbus::createSessionBusConnection(kName);
    state_->object = sdbus::createObject(*state_->connection, kPath);
    // The handler captures the raw State pointer; State is on the heap and lives until after the
    // destructor has stopped the loop.
    State* state = state_.get();
    state_->object->registerMethod("ShowItems")
        .onInterface(kName)
        .implementedAs([state](const std::vector<std::string>& uris, const std::string&) {
            std::lock_guard lock(state->mutex);
            state->calls.push_back(uris);
            state->changed.notify_all();
        });
    state_->object->finishRegistration();
    state_->connection->enterEventLoopAsync();
}

FileManagerOwner::~FileManagerOwner() {
    // The loop thread is stopped first so no handler runs while the object, and then the
    // connection it was made on, are destroyed.
    state_->connection->leaveEventLoop();
    state_->object.reset();
    state_->connection.reset();
}

std::vector<std::vector<std::string>> FileManagerOwner::calls() const {
    std::lock_guard lock(state_->mutex);
    return state_->calls;
}

bool FileManagerOwner::waitForCalls(std::size_t count, std::chrono::milliseconds realLimit) const {
    std::unique_lock lock(state_->mutex);
    // Returns true at once when `count` calls are already recorded; otherwise waits on changed_
    // for up to the scaled limit.
    return state_->changed.wait_for(lock, scaled(realLimit), [&] { return state_->calls.size() >= count; });
}

}  // namespace kxptest
