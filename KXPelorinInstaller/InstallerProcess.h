#pragma once

#include <sys/types.h>

#include "KXPelorinInstaller/InstallerTool.h"

// What the tool's process sets up around the run.
class InstallerProcess {
public:
    InstallerProcess() = delete;

    // Run as root (a maintainer script, perhaps through `sudo -E`), a user's HOME and XDG folders
    // must not receive root-owned files: drops HOME and every XDG_* variable and takes the home of
    // `uid`'s user record under the system root instead (unset when there is no record).
    static void useOwnHome(uid_t uid);

    // SIGTERM, SIGINT and SIGHUP end the run's wait, so the log is flushed and the exit status
    // stays 0. Blocking comes first, before any thread starts: every thread inherits the mask,
    // and only the watcher takes the signals.
    static void blockTerminationSignals();
    static void watchTerminationSignals();

    // Prints to standard output (flushed at once) and logs to syslog.
    static InstallerTool::Output standardOutput();
};
