#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "Platform/Error.h"

class PLFlatpakApp;
class PLFlatpakUninstaller;

// The Flatpak part of an uninstall run, before the removal task takes the other files: the
// bundles go through flatpak on a global queue (one request for administrator rights per run),
// those left running are asked to quit, and the outcomes come back on the main queue.
class PLFlatpakUninstallStep {
public:
    // One per application, in the order given: nothing when it went, else why not.
    using Outcomes = std::vector<std::optional<platform::Error>>;

    explicit PLFlatpakUninstallStep(std::shared_ptr<PLFlatpakUninstaller> uninstaller);

    void run(std::vector<std::shared_ptr<const PLFlatpakApp>> apps, std::function<void(Outcomes)> completion) const;

private:
    std::shared_ptr<PLFlatpakUninstaller> uninstaller_;
};
