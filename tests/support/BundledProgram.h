#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <memory>

#include "support/ChildProcess.h"

namespace kxptest {

// A program as the bundle holds it, started in this test's environment (home, XDG folders,
// session bus, offscreen display).
class BundledProgram {
public:
    // Only fails a stuck test: the program starts (and ends) under sanitizers, beside other tests.
    static constexpr std::chrono::seconds realLimit{90};

    explicit BundledProgram(const std::filesystem::path& executable);

    pid_t pid() const;
    // The exit status, -1 when it did not exit normally in time.
    int finish() { return child_->finish(realLimit); }

private:
    static inline int count_ = 0;
    std::filesystem::path pidFile_;
    std::unique_ptr<ChildProcess> child_;
};

}  // namespace kxptest
