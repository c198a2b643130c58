#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace kxptest {

// A private Xvfb server for the tests that need a real X display, and programs run on it (a tray
// host, xdotool). Everything started here ends with the object.
class XDisplay {
public:
    explicit XDisplay(const std::string& screen = "1280x800x24");
    ~XDisplay();
    XDisplay(const XDisplay&) = delete;
    XDisplay& operator=(const XDisplay&) = delete;

    // ":N"; empty when Xvfb could not be started.
    const std::string& display() const { return display_; }
    // Starts a program on this display, found on PATH; -1 when it cannot be started.
    pid_t start(const std::vector<std::string>& argv);
    // Runs a program on this display to its end and returns what it printed; nullopt-like empty
    // text with `ok` false when it failed.
    std::string run(const std::vector<std::string>& argv, bool* ok = nullptr);
    // Runs one test of this binary again, as its own process, with its windows on this display
    // (QT_QPA_PLATFORM=xcb). Its exit status, -1 when it did not exit normally within the limit.
    int runTest(const std::string& fullTestName,
                std::chrono::milliseconds realLimit = std::chrono::seconds(90)) const;

    // Programs this process starts from now on open their windows on this display (xcb).
    void becomeDisplayOfChildren() const;

    // For a test of an interface binary: true when it runs on an X display (QT_QPA_PLATFORM=xcb).
    static bool onX();
    // In the offscreen run: starts Xvfb and runs the current test again on it, expecting it to pass
    // (not skip); skips when Xvfb cannot start.
    static void rerunCurrentTestOnX(const std::string& screen = "1280x800x24");

private:
    pid_t server_ = -1;
    std::string display_;
    std::vector<pid_t> programs_;
};

}  // namespace kxptest
