#pragma once

#include <filesystem>
#include <memory>
#include <vector>

#include "KXPelorin/CoreServices/Uninstaller/Flatpak/PLFlatpakApp.h"

// One Flatpak installation: the user's ($XDG_DATA_HOME/flatpak) or the system's
// (/var/lib/flatpak under the system root). Only read, never changed.
class PLFlatpakInstallation {
public:
    PLFlatpakInstallation(std::filesystem::path base, PLFlatpakApp::Installation kind);

    // The user's installation, then the system's; none in the macos layout.
    static std::vector<PLFlatpakInstallation> installations();

    const std::filesystem::path& base() const { return base_; }
    PLFlatpakApp::Installation kind() const { return kind_; }

    // The installed applications, by display name (ignoring case), then identifier.
    std::vector<std::shared_ptr<PLFlatpakApp>> applications() const;

private:
    std::filesystem::path base_;
    PLFlatpakApp::Installation kind_;
};
