#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// The running Flatpak sandboxes: one folder per instance under $XDG_RUNTIME_DIR/.flatpak, naming
// its application in `info`. An instance is live while its `.ref` file is locked; a crashed
// one's folder stays behind unlocked.
class PLFlatpakInstances {
public:
    struct Instance {
        std::string id;
        std::filesystem::path folder;
        std::optional<pid_t> childPid;  // bwrapinfo.json's "child-pid"
    };

    // $XDG_RUNTIME_DIR/.flatpak; empty without XDG_RUNTIME_DIR.
    static std::filesystem::path folder();
    // The live instances, in folder-name order.
    static std::vector<Instance> live(const std::filesystem::path& folder = PLFlatpakInstances::folder());
    static bool isRunning(const std::string& id);
    // Asks each live instance of `id` to end: SIGTERM through a pidfd to its child process.
    // Returns how many were signalled.
    static std::size_t terminate(const std::string& id);
};
