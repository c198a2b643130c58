#include "support/PrivateSessionBus.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace kxptest {

PrivateSessionBus::PrivateSessionBus(const std::string& name)
    : socket_(std::filesystem::path(std::getenv("XDG_RUNTIME_DIR")) / name), address_("unix:path=" + socket_.string()) {
    daemon_ = std::make_unique<ChildProcess>([this](ChildProcess&) {
        const std::string arg = "--address=" + address_;
        execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", arg.c_str(), static_cast<char*>(nullptr));
        return 127;
    });
    // The daemon is another process: its socket appears in real time.
    for (int i = 0; i < 1000 && !started_; ++i) {
        started_ = std::filesystem::exists(socket_);
        if (!started_) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

PrivateSessionBus::~PrivateSessionBus() { stop(); }

void PrivateSessionBus::stop() { daemon_.reset(); }

}  // namespace kxptest
