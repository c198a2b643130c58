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
        // The deploy it runs, "<installation>/app/<id>/<arch>/<branch>/<commit>/files" (`info`'s
        // original-app-path, else its app-path); empty when `info` names none.
        std::filesystem::path appPath;
    };

    // $XDG_RUNTIME_DIR/.flatpak; empty without XDG_RUNTIME_DIR.
    static std::filesystem::path folder();
    // The live instances, in folder-name order.
    static std::vector<Instance> live(const std::filesystem::path& folder = PLFlatpakInstances::folder());
    static bool isRunning(const std::string& id);
    // Asks each live instance of `id` that runs a deploy of `installation` (the folder of a
    // Flatpak installation, compared by device and inode) to end, by SIGTERM through a pidfd. An
    // instance whose bwrapinfo.json child-pid is the init of a PID namespace of its own (its last
    // NSpid is 1) has each process below that init asked, never the init: it is a reaper without a
    // handler, so the kernel drops a SIGTERM sent to it from outside its namespace. One sharing its
    // parent's PID namespace (a sub-sandbox started with shared pids) has no init: its child-pid is
    // the program, which is asked itself. Only our user's processes are asked. A copy of the same
    // application in another installation may stay installed and keep running: an instance that
    // does not name its deploy is left alone. `root` holds the /proc read. Returns how many
    // instances had a process signalled.
    static std::size_t terminate(const std::string& id, const std::filesystem::path& installation,
                                 const std::filesystem::path& root = "/");
};
