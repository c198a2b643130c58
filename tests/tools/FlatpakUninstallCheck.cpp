// Uninstalls one application of the user's Flatpak installation through the uninstaller's own
// code, for scripts/check-flatpak-uninstall.sh: prints "ok" or the failure, exit status 0 or 1.
// With "--list" it prints the identifiers the uninstaller reads from that installation instead.

#include <cstdio>
#include <string>

#include "KXPelorin/CoreServices/Uninstaller/Flatpak/PLFlatpakInstallation.h"
#include "KXPelorin/CoreServices/Uninstaller/Flatpak/PLFlatpakUninstaller.h"
#include "PLLib/Utility/PLLibStartup.h"
#include "Platform/Dispatch.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: kxp-flatpak-uninstall-check <application id> | --list\n");
        return 64;
    }
    platform::dispatch::mainLoopDriver();
    pllib::startUp();
    const std::string wanted = argv[1];
    int status = 1;
    for (const auto& installation : PLFlatpakInstallation::installations()) {
        if (installation.kind() != PLFlatpakApp::Installation::user) continue;
        for (const auto& app : installation.applications()) {
            if (wanted == "--list") {
                std::printf("%s\n", app->identifier().c_str());
                status = 0;
                continue;
            }
            if (app->identifier() != wanted) continue;
            const auto error = PLFlatpakUninstaller().uninstall(*app);
            std::printf("%s\n", error ? error->description().c_str() : "ok");
            status = error ? 1 : 0;
        }
    }
    pllib::shutDown();
    platform::dispatch::shutdown();
    return status;
}
