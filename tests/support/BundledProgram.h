#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>

#include "support/ChildProcess.h"
#include "support/RealTimeWait.h"

namespace kxptest {

// A program as the bundle holds it, started in this test's environment (home, XDG folders,
// session bus, offscreen display).
class BundledProgram {
public:
    // Only fails a stuck test: the program starts (and ends) under sanitizers, beside other tests.
    // Like every real-time bound here, it stretches by scaled() where it is used.
    static constexpr std::chrono::seconds realLimit{90};
    // How long a program told to end may take before the test calls it hung. Only a hang guard:
    // how fast the programs end is a benchmark's figure (bench/ProgramExitBench.cpp), never a
    // test's, which a loaded machine or the sanitizers' teardown would turn red.
    static constexpr std::chrono::seconds hangLimit{15};
    // How long a test's share stays stalled once the user's steps begin: past every wait of the
    // test on a loaded machine (a stall that ends early lets the program through and proves
    // nothing), below the root pass's time-out. The test releases it when it ends.
    static constexpr std::chrono::seconds stallLimit{180};

    explicit BundledProgram(const std::filesystem::path& executable);

    pid_t pid() const;
    // The exit status, -1 when it did not exit normally in time.
    int finish(std::chrono::milliseconds limit = realLimit) { return child_->finish(limit); }
    // Sends `signalNumber` and waits for the end: the time from the signal to the exit, nothing
    // when the program did not exit normally with 0 within `limit`. Call allowTimedExit() before
    // the start.
    std::optional<std::chrono::milliseconds> endBySignal(int signalNumber,
                                                         std::chrono::milliseconds limit = hangLimit);
    // The leak check at exit takes a sanitizer build's teardown well past the program's own end:
    // off for programs started after this call in this test.
    static void allowTimedExit();

private:
    static inline int count_ = 0;
    std::filesystem::path pidFile_;
    std::unique_ptr<ChildProcess> child_;
};

}  // namespace kxptest
