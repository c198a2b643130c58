#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "KXPelorin/CoreServices/Tasks/PLAppObject.h"
#include "Platform/Value.h"

// An application bundle (".app") as discovery lists it.
class PLAppBundleFile : public PLAppObject {
public:
    // The processes whose executable lies inside a folder.
    using ProcessProbe = std::function<std::vector<pid_t>(const std::filesystem::path& folder)>;

    explicit PLAppBundleFile(std::string filePath);

    // The bundle's file name without ".app".
    std::string displayName() const override;
    // A process runs from inside the bundle.
    bool isRunning() const override;

    // When the application last ran: its executable's access time, or the executable's
    // modification time where the mount does not keep access times; none without an executable.
    static std::optional<platform::Date> lastRunDate(const PLAppObject& application);

    // Replaces the process lookup (null: the real one).
    static void setProcessProbeForTesting(ProcessProbe probe);
};
