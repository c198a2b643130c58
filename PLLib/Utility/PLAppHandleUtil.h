#pragma once

#include <functional>
#include <string>

#include "Platform/Error.h"

// What the programs do to other applications, and to themselves, by bundle identifier: login
// items, launching, asking to quit, relaunching.
class PLAppHandleUtil {
public:
    PLAppHandleUtil() = delete;

    // On: posts `notifyName` (the running item is asked to quit), then registers the login item,
    // which starts it. Off: removes the login item, then starts the application normally.
    // True when the login item is in the wanted state; callers record their flags only then.
    static bool setAutoStart(bool on, const std::string& bundleIdentifier, const std::string& notifyName);
    static void terminateWithNotifyName(const std::string& notifyName);
    // Launches the application; a failed launch is tried again a few times, further apart each
    // time, from the main queue, and logged once when the last attempt fails too.
    static void startAppWithBundleIdentifer(const std::string& bundleIdentifier);
    static platform::Result<void> launchApp(const std::string& bundleIdentifier);
    static bool isApplicationRunning(const std::string& bundleIdentifier);
    // Asks the running application to quit (a request it may refuse).
    static void terminateWithBundleIdentifer(const std::string& bundleIdentifier);
    // False only when the login item waits for the user's approval, which never happens here.
    static bool adjustManualLockLoginItemPermission(const std::string& bundleIdentifier);
    // There is no settings pane for login items: the autostart folder is opened instead.
    static void openSystemSettingsLoginItems();
    // Starts a new instance even when one runs.
    static void launchApplication(const std::string& bundleIdentifier);
    // Ends this application through its terminate handler, with true as the sender.
    static void relaunchApp();

    // The application's termination; the shell sets it.
    using TerminateHandler = std::function<void(bool sender)>;
    static void setTerminateHandler(TerminateHandler handler);
};
