#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "support/ChildProcess.h"

namespace kxptest {

// A session-bus daemon of the test's own, which the test can end (as a logout does) while the
// processes on it still run. Its socket lies in the test's runtime folder.
class PrivateSessionBus {
public:
    explicit PrivateSessionBus(const std::string& name = "private-bus");
    ~PrivateSessionBus();

    // False when the daemon did not come up.
    bool started() const { return started_; }
    const std::string& address() const { return address_; }
    // Ends the daemon and waits for it.
    void stop();

private:
    std::filesystem::path socket_;
    std::string address_;
    std::unique_ptr<ChildProcess> daemon_;
    bool started_ = false;
};

}  // namespace kxptest
