#pragma once

#include <string>
#include <vector>

namespace kxpbench {

// Starts the measured programs from a small process forked before the benchmark grows. A child
// created by posix_spawn or fork starts from its parent's memory, and the kernel counts that
// memory into the child's peak resident size; started from this process, the peak is the
// program's own (give or take the launcher's few MiB).
class Launcher {
public:
    struct Command {
        std::vector<std::string> argv;         // argv[0] is a path
        std::vector<std::string> environment;  // NAME=value entries, the whole environment
        std::string folder;                    // working folder
        std::string output;                    // stdout goes to this file
        std::string errorOutput;               // stderr goes to this file
    };
    struct Result {
        double seconds = 0;     // from spawn to reaped, steady clock
        double cpuSeconds = 0;  // user and system time of the child
        long peakKiB = 0;       // ru_maxrss of the child
        int status = 0;         // exit status, or 128 + the signal that ended it
        int spawnError = 0;     // errno of posix_spawn; the rest is unset when not 0
    };

    // First thing in main, while the process is single-threaded and small.
    static void start();
    // Throws when the launcher is gone.
    static Result run(const Command& command);
    static void stop();
};

}  // namespace kxpbench
