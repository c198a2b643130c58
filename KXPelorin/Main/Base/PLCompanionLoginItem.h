#pragma once

#include <functional>
#include <string>

// Turns the menu-bar companion's start at login on or off: on asks a running companion to quit
// first, off starts it again. True when the autostart entry is in the wanted state; callers
// store their flags only then. Main thread.
class PLCompanionLoginItem {
public:
    PLCompanionLoginItem() = delete;

    static bool set(bool on);

    // Receives (on, companion identifier, quit notification) in place of the real login item.
    using Handler = std::function<bool(bool on, const std::string& bundleIdentifier, const std::string& notifyName)>;
    // An empty handler restores the real one.
    static void setHandlerForTesting(Handler handler);
};
