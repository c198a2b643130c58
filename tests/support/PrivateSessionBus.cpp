/*
 * Starts dbus-daemon in a child process, listening on a socket in XDG_RUNTIME_DIR, and counts it
 * as started once that socket appears. stop() and the destructor end it by destroying the
 * ChildProcess.
 */
#include "support/PrivateSessionBus.h"

#include <unistd.h>

#include <cstdlib>

#include "support/AppBundleFixture.h"

namespace kxptest {

PrivateSessionBus::PrivateSessionBus(const std::string& name)
    : socket_(std::filesystem::path(std::getenv("XDG_RUNTIME_DIR")) / name), address_("unix:path=" + socket_.string()) {
    daemon_ = std::make_unique<ChildProcess>([this](ChildProcess&) {
        const std::string arg = "--address=" + address_;
        execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", arg.c_str(), static_cast<char*>(nullptr));
        // Reached only if execlp fails; 127 is the shell's code for a command not found.
        return 127;
    });
    // The daemon is another process: its socket appears in real time.
    started_ = waitForFile(socket_);
}

PrivateSessionBus::~PrivateSessionBus() { stop(); }

void PrivateSessionBus::stop() { daemon_.reset(); }

}  // namespace kxptest
