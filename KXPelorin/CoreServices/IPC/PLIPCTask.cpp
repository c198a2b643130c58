/*
 * Keeps one process-wide map from message name to handler. Each name is subscribed with the
 * distributed notification center for the tray's bundle identifier. A delivered message first
 * activates the main application, then runs the stored handler, if any.
 */
#include "KXPelorin/CoreServices/IPC/PLIPCTask.h"

#include <utility>

#include "PLLib/Utility/PLMacroDefines.h"
#include "Platform/DistributedNotificationCenter.h"
#include "Platform/Workspace.h"

PLIPCTask& PLIPCTask::task() {
    // Observations point at it until the process ends.
    static PLIPCTask* const instance = new PLIPCTask();
    return *instance;
}

void PLIPCTask::registerTask(const std::string& name, Handler received) {
    task().registerTaskFor(name, std::move(received));
}

void PLIPCTask::registerTaskFor(const std::string& name, Handler received) {
    // An empty handler leaves any earlier one in place but still adds an observer.
    if (received) callbacks_[name] = std::move(received);
    platform::DistributedNotificationCenter::defaultCenter().addObserver(
        name, PLMacroDefines::trayBundleIdentifer(),
        [this](const std::string& notificationName) { receivedNotification(notificationName); });
}

void PLIPCTask::receivedNotification(const std::string& name) {
    // Activation happens even for a name that has no stored handler.
    active();
    const auto found = callbacks_.find(name);
    if (found == callbacks_.end()) return;
    // A copy: the handler may register a new one under its own name.
    Handler handler = found->second;
    handler(name);
}

void PLIPCTask::active() {
    const std::string identifier = PLMacroDefines::mainBundleIdentifer();
    // Without a running main application nothing is activated.
    if (!platform::Workspace::isRunning(identifier)) return;
    platform::Workspace::activate(identifier);
}
