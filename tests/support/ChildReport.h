#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "Platform/UniqueFd.h"

namespace kxptest {

// A named pipe in the test's folder that a started program writes its process ids to (one line,
// numbers separated by blanks), so a test can wait for the program to be running without sleeping.
class ChildReport {
public:
    ChildReport();
    std::string path() const { return path_.string(); }
    // The numbers of the first line; empty, and a failure naming the bound, when nothing came within
    // the real-time bound (a stuck test).
    std::vector<pid_t> read();

private:
    std::filesystem::path path_;
    platform::UniqueFd fd_;
};

// The process has been reaped (kill(pid, 0) no longer finds it, not even as a zombie).
bool isReaped(pid_t pid);
// Waits (in real time, bounded) until the process has ended; a failure naming the bound when it
// still runs.
testing::AssertionResult awaitEnd(pid_t pid, std::chrono::milliseconds realBound = std::chrono::seconds(20));
// Waits like awaitEnd for a child of this process to end and reaps it: the signal that ended it,
// or 0 (a failure naming the bound when it still runs).
int endingSignal(pid_t pid);

}  // namespace kxptest
