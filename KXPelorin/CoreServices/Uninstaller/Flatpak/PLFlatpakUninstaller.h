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
// "flatpak-uninstall" verb, since a non-interactive flatpak never asks for rights itself: one
// request carries every system reference of a run, so the user is asked once.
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
    // The applications of one run, an outcome each in their order: every reference of the
    // system installation in one privileged request, each with its own result; an application's
    // outcome is its first failed reference. The user installation's go one at a time as above.
    std::vector<std::optional<platform::Error>> uninstall(const std::vector<std::shared_ptr<const PLFlatpakApp>>& apps);

    // `program` uninstall --noninteractive --user <ref>
    static std::vector<std::string> userArguments(const std::string& program, const PLFlatpakApp::Ref& ref);

private:
    std::optional<platform::Error> uninstallFromUser(const PLFlatpakApp::Ref& ref);
    // An outcome per reference, in order.
    std::vector<std::optional<platform::Error>> uninstallFromSystem(const std::vector<std::string>& refs);

    std::shared_ptr<platform::Elevator> elevator_;
};
