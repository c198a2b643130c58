#pragma once

#include <functional>
#include <string>
#include <vector>

// The run that the package's maintainer scripts start: it records the channel (PID) taken from the
// package's file name, sends the install or uninstall report and keeps the main run loop going
// for five seconds so the report can complete. Messages go to standard output, progress lines to
// the system log; the exit status is always 0.
class InstallerTool {
public:
    InstallerTool() = delete;

    // Where the run's texts go; tests record them.
    struct Output {
        std::function<void(const std::string&)> print;  // standard output, one print each
        std::function<void(const std::string&)> log;    // the system log
    };

    // Entry point: the run, then 0 whatever happened. `arguments` start with the program path.
    static int main(const std::vector<std::string>& arguments, const Output& output);
    static void mainImp(const std::vector<std::string>& arguments, const Output& output);
    // Stores the channel of a package path: the second "+"-separated part of the file name
    // without its extension, "home" when there is none.
    static void getPIDFromPkgpath(const std::string& path, const Output& output);

    // ["a", "b"]: every argument quoted, with quotes, backslashes and control characters escaped,
    // so one argument never reads as two and the list stays on one line.
    static std::string argumentListText(const std::vector<std::string>& arguments);
};
