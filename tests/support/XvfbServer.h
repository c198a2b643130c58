#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>

namespace kxptest {

// A private X server on a display number of its own; empty display() when Xvfb could not start.
class XvfbServer {
public:
    explicit XvfbServer(const char* screen = "640x480x24");
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    const std::string& display() const { return display_; }

    // Runs one test of this binary again, as its own process, with its windows on this display
    // (QT_QPA_PLATFORM=xcb). Its exit status, -1 when it did not exit normally within the limit.
    int runTest(const std::string& fullTestName,
                std::chrono::milliseconds realLimit = std::chrono::seconds(90)) const;

private:
    pid_t pid_ = -1;
    std::string display_;
};

}  // namespace kxptest
