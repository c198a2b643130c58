#include "KXPelorin/CoreServices/Uninstaller/Tasks/PLFlatpakUninstallStep.h"

#include <utility>

#include "KXPelorin/CoreServices/Uninstaller/Flatpak/PLFlatpakApp.h"
#include "KXPelorin/CoreServices/Uninstaller/Flatpak/PLFlatpakInstances.h"
#include "KXPelorin/CoreServices/Uninstaller/Flatpak/PLFlatpakUninstaller.h"
#include "Platform/Dispatch.h"

namespace dispatch = platform::dispatch;

PLFlatpakUninstallStep::PLFlatpakUninstallStep(std::shared_ptr<PLFlatpakUninstaller> uninstaller)
    : uninstaller_(std::move(uninstaller)) {}

void PLFlatpakUninstallStep::run(std::vector<std::shared_ptr<const PLFlatpakApp>> apps,
                                 std::function<void(Outcomes)> completion) const {
    dispatch::globalQueue(dispatch::QoS::userInitiated)
        ->async([uninstaller = uninstaller_, apps = std::move(apps), completion = std::move(completion)] {
            Outcomes outcomes = uninstaller->uninstall(apps);
            for (std::size_t i = 0; i < apps.size(); ++i) {
                // As a removed bundle's application is asked to quit: politely, never killed, and
                // only the copy that went (the same application may stay in the other installation).
                if (!outcomes[i]) PLFlatpakInstances::terminate(apps[i]->identifier(), apps[i]->installationFolder());
            }
            dispatch::mainQueue()->async(
                [completion, outcomes = std::move(outcomes)]() mutable { completion(std::move(outcomes)); });
        });
}
