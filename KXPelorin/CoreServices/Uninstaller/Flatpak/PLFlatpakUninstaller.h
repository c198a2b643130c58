#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KXPelorin/CoreServices/Uninstaller/Flatpak/PLFlatpakApp.h"
#include "Platform/Error.h"

namespace platform {
class Elevator;
}

// Uninstalls a Flatpak application through flatpak itself (never by removing its files), every
// installed branch of it; runtimes are left alone. The user's installation runs the program of
// the setting FLATPAK_PROGRAM; the system's goes through the privileged helper's
// "flatpak-uninstall" verb, since a non-interactive flatpak never asks for rights itself.
// Blocking: call it off the main queue.
class PLFlatpakUninstaller {
public:
    static constexpr const char* kErrorDomain = "com.orb.solvane.Flatpak";
    // pkexec's status when the user dismissed the authorisation prompt.
    static constexpr int kDismissed = 126;

    // Null: our privileged helper in the main bundle.
    explicit PLFlatpakUninstaller(std::shared_ptr<platform::Elevator> elevator = nullptr);

    // Nothing when every branch went; else why not (flatpak's own message where it gave one).
    // Stops at the first failure.
    std::optional<platform::Error> uninstall(const PLFlatpakApp& app);

    // `program` uninstall --noninteractive --user <ref>
    static std::vector<std::string> userArguments(const std::string& program, const PLFlatpakApp::Ref& ref);

private:
    std::optional<platform::Error> uninstallFromUser(const PLFlatpakApp::Ref& ref);
    std::optional<platform::Error> uninstallFromSystem(const PLFlatpakApp::Ref& ref);

    std::shared_ptr<platform::Elevator> elevator_;
};
