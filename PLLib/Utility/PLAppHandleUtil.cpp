/*
 * Acts on other applications and on this one by bundle identifier: login items, launches, quit
 * requests and relaunch. Launches go through launch, which resolves the identifier to a location
 * and starts it. startAppWithBundleIdentifer retries it from the main queue with growing delays,
 * while launchApp returns its result. The terminate handler is shared state that the shell sets
 * and relaunchApp reads, both under terminateMutex.
 */
#include "PLAppHandleUtil.h"

#include <chrono>
#include <mutex>
#include <system_error>

#include "PLLib/Logs/PLLog.h"
#include "Platform/DistributedNotificationCenter.h"
#include "Platform/Dispatch.h"
#include "Platform/LoginItems.h"
#include "Platform/Workspace.h"

namespace {

// A launch that fails is tried this many times in all, 1, 2, 4, 8 seconds apart: an application
// that cannot start (a missing one above all) never keeps the main queue busy.
constexpr int kLaunchAttempts = 5;

// Error domain of the failure returned when no application location is found, with code 0.
const char* const kNotFoundDomain = "找不到应用程序";

std::mutex terminateMutex;
PLAppHandleUtil::TerminateHandler terminateHandler;

// logFailure only silences the two failure logs, for retries; success is logged on every call.
platform::Result<void> launch(const std::string& bundleIdentifier, bool logFailure) {
    auto location = platform::Workspace::urlForApplication(bundleIdentifier);
    if (location.empty()) {
        if (logFailure) PLLog::error("找不到应用程序");
        return platform::Error{kNotFoundDomain, 0, {}};
    }
    auto launched = platform::Workspace::launchApplication(location, false);
    if (!launched) {
        if (logFailure) PLLog::error("应用程序启动失败：" + launched.error().description());
        return launched.error();
    }
    PLLog::info("应用程序启动成功");
    return {};
}

// attempt counts from 1. Failures at attempts 1 to 4 reschedule after 1, 2, 4 and 8 seconds (1 <<
// (attempt - 1)), and a fifth failure logs the last error and stops. Retries are queued, not
// slept, so the main queue keeps running between them.
void attemptStart(const std::string& bundleIdentifier, int attempt) {
    auto launched = launch(bundleIdentifier, false);
    if (launched) return;
    if (attempt < kLaunchAttempts) {
        auto delay = std::chrono::seconds(1) * (1 << (attempt - 1));
        platform::dispatch::after(delay, platform::dispatch::mainQueue(),
                                  [bundleIdentifier, attempt] { attemptStart(bundleIdentifier, attempt + 1); });
        return;
    }
    PLLog::error("startAppWithBundleIdentifer(_:) error: " + launched.error().description());
}

}  // namespace

// Off starts the application only when removal succeeded. On posts the quit notification before
// registering, whatever the outcome. The info line is logged on both paths.
bool PLAppHandleUtil::setAutoStart(bool on, const std::string& bundleIdentifier, const std::string& notifyName) {
    bool done = false;
    if (on) {
        terminateWithNotifyName(notifyName);
        auto registered = platform::LoginItems::registerItem(bundleIdentifier);
        done = registered.ok();
        if (!done)
            PLLog::error("login item " + bundleIdentifier + " not registered: " + registered.error().description());
    } else {
        auto unregistered = platform::LoginItems::unregisterItem(bundleIdentifier);
        done = unregistered.ok();
        if (done)
            startAppWithBundleIdentifer(bundleIdentifier);
        else
            PLLog::error("login item " + bundleIdentifier + " not removed: " + unregistered.error().description());
    }
    PLLog::info("已经设置过自启");
    return done;
}

void PLAppHandleUtil::terminateWithNotifyName(const std::string& notifyName) {
    if (!platform::DistributedNotificationCenter::defaultCenter().post(notifyName))
        PLLog::error("cannot post " + notifyName);
}

void PLAppHandleUtil::startAppWithBundleIdentifer(const std::string& bundleIdentifier) {
    attemptStart(bundleIdentifier, 1);
}

platform::Result<void> PLAppHandleUtil::launchApp(const std::string& bundleIdentifier) {
    return launch(bundleIdentifier, true);
}

bool PLAppHandleUtil::isApplicationRunning(const std::string& bundleIdentifier) {
    return platform::Workspace::isRunning(bundleIdentifier);
}

void PLAppHandleUtil::terminateWithBundleIdentifer(const std::string& bundleIdentifier) {
    // One process at most owns an identifier.
    if (!platform::Workspace::isRunning(bundleIdentifier)) return;
    bool asked = platform::Workspace::terminate(bundleIdentifier);
    PLLog::info(bundleIdentifier + " 退出是否成功: " + (asked ? "true" : "false"));
}

bool PLAppHandleUtil::adjustManualLockLoginItemPermission(const std::string&) {
    const bool permission = true;
    PLLog::info(std::string("adjustAutoStartPermission permissionStatus: ") + (permission ? "true" : " false"));
    return permission;
}

// Creates the autostart folder first so there is something to open; a creation error or a failed
// open is logged.
void PLAppHandleUtil::openSystemSettingsLoginItems() {
    auto folder = platform::LoginItems::autostartFolder();
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec || !platform::Workspace::openURL(platform::Workspace::fileURL(folder)))
        PLLog::error("cannot open the login items folder " + folder.string());
}

// Passes true where launch passes false; per the class's contract this starts a new instance even
// when one already runs.
void PLAppHandleUtil::launchApplication(const std::string& bundleIdentifier) {
    auto location = platform::Workspace::urlForApplication(bundleIdentifier);
    if (location.empty()) {
        PLLog::error("找不到应用程序");
        return;
    }
    auto launched = platform::Workspace::launchApplication(location, true);
    if (!launched) PLLog::error("应用程序启动失败：" + launched.error().description());
}

// The handler is copied under the lock and called after the lock is released, so it may itself
// call setTerminateHandler without blocking on terminateMutex.
void PLAppHandleUtil::relaunchApp() {
    TerminateHandler handler;
    {
        std::lock_guard lock(terminateMutex);
        handler = terminateHandler;
    }
    if (handler)
        handler(true);
    else
        PLLog::error("relaunchApp: the application has no terminate handler");
}

void PLAppHandleUtil::setTerminateHandler(TerminateHandler handler) {
    std::lock_guard lock(terminateMutex);
    terminateHandler = std::move(handler);
}
