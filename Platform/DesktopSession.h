#pragma once

#include <functional>
#include <string>

namespace platform {

// What the desktop session tells programs over the session bus: the colour scheme the user chose
// (the settings portal) and whether a service is there.
class DesktopSession {
public:
    DesktopSession() = delete;

    enum class ColorScheme { noPreference = 0, dark = 1, light = 2 };

    // The portal's "org.freedesktop.appearance" "color-scheme"; noPreference when there is no
    // portal, no such setting or no session bus.
    static ColorScheme colorScheme();
    // `changed` runs on the main queue with each new scheme the portal announces. False without a
    // session bus. The watch lasts as long as the process.
    static bool watchColorScheme(std::function<void(ColorScheme)> changed);
    // `changed` runs on the main queue each time `name` gains (true) or loses (false) an owner.
    // False without a session bus or for an invalid name. The watch lasts as long as the process.
    static bool watchNameOwner(const std::string& name, std::function<void(bool hasOwner)> changed);
    static bool nameHasOwner(const std::string& name);
};

}  // namespace platform
