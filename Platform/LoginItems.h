#pragma once

#include <filesystem>
#include <string>

#include "Error.h"

namespace platform {

// Login items are autostart entries: $XDG_CONFIG_HOME/autostart/<identifier>.desktop starting
// the bundle's executable, with TryExec so a removed program is skipped. Nothing here waits for
// the user's approval.
class LoginItems {
public:
    enum class Status { notRegistered, enabled };

    static std::filesystem::path autostartFolder();
    // Empty for an identifier that cannot be a file name.
    static std::filesystem::path entryPath(const std::string& identifier);

    // Succeeds once the entry is written; then starts the application (once a running instance
    // of it has gone, waiting a few seconds at most). A failed start is reported on its own and
    // does not undo the registration.
    static Result<void> registerItem(const std::string& identifier);
    // Removes the entry; an entry that is not there is no failure.
    static Result<void> unregisterItem(const std::string& identifier);
    // Registered when the entry exists and is not hidden.
    static Status status(const std::string& identifier);
};

}  // namespace platform
