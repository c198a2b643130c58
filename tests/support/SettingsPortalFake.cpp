/*
 * Serves a fake settings portal on the session bus through sdbus-c++. The constructor claims the
 * portal's name and exports an object whose Read method answers from State. It also registers
 * SettingChanged and runs the connection's event loop on a thread of its own. changeColorScheme
 * updates the held scheme under the mutex and then emits the signal.
 */
#include "support/SettingsPortalFake.h"

#include <sdbus-c++/sdbus-c++.h>

#include <mutex>
#include <string>

namespace kxptest {

namespace {

constexpr const char* kName = "org.freedesktop.portal.Desktop";
constexpr const char* kPath = "/org/freedesktop/portal/desktop";
constexpr const char* kInterface = "org.freedesktop.portal.Settings";

}  // namespace

// State stays at one heap address for the fake's whole life, so the raw pointer captured by the
// Read handler remains valid.
struct SettingsPortalFake::State {
    std::mutex mutex;
    std::optional<std::uint32_t> colorScheme;
    std::unique_ptr<sdbus::IConnection> connection;
    std::unique_ptr<sdbus::IObject> object;
};

SettingsPortalFake::SettingsPortalFake(std::optional<std::uint32_t> colorScheme) : state_(std::make_unique<State>()) {
    state_->colorScheme = colorScheme;
    state_->connection = sdbus::createSessionBusConnection(kName);
    state_->object = sdbus::createObject(*state_->connection, kPath);
    State* state = state_.get();
    state_->object->registerMethod("Read")
        .onInterface(kInterface)
        .implementedAs([state](const std::string& group, const std::string& key) {
            // Read runs on the event loop's thread while changeColorScheme runs on the test's,
            // hence the lock.
            std::lock_guard lock(state->mutex);
            if (group != "org.freedesktop.appearance" || key != "color-scheme" || !state->colorScheme)
                throw sdbus::Error("org.freedesktop.portal.Error.NotFound", "Requested setting not found");
            // Read wraps the value in a second variant.
            return sdbus::Variant(sdbus::Variant(*state->colorScheme));
        });
    state_->object->registerSignal("SettingChanged")
        .onInterface(kInterface)
        .withParameters<std::string, std::string, sdbus::Variant>();
    state_->object->finishRegistration();
    state_->connection->enterEventLoopAsync();
}

SettingsPortalFake::~SettingsPortalFake() {
    // The loop stops before the object and connection are destroyed, so no call can reach a freed
    // object.
    state_->connection->leaveEventLoop();
    state_->object.reset();
    state_->connection.reset();
}

void SettingsPortalFake::changeColorScheme(std::uint32_t colorScheme) {
    {
        std::lock_guard lock(state_->mutex);
        // The lock ends before the emit, so a Read arriving meanwhile sees the new value and the
        // signal is sent without holding the mutex.
        state_->colorScheme = colorScheme;
    }
    state_->object->emitSignal("SettingChanged")
        .onInterface(kInterface)
        .withArguments(std::string("org.freedesktop.appearance"), std::string("color-scheme"),
                       sdbus::Variant(colorScheme));
}

}  // namespace kxptest
