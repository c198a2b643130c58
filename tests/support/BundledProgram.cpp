/*
 * Starts a bundled executable in a forked ChildProcess. The child first writes its own pid to a
 * numbered file in the test's temporary folder and then execs the program, so pid() reads the file
 * back and endBySignal can signal the program and time its exit through finish().
 */
#include "support/BundledProgram.h"

#include <signal.h>
#include <unistd.h>

#include <cstdlib>

#include <fstream>
#include <string>

#include "support/TestEnvironment.h"

namespace kxptest {

BundledProgram::BundledProgram(const std::filesystem::path& executable) {
    // count_ is shared by all instances, so each program gets its own file: program-1.pid,
    // program-2.pid and so on.
    pidFile_ = TestEnvironment::current().tmp() / ("program-" + std::to_string(++count_) + ".pid");
    child_ = std::make_unique<ChildProcess>([executable, pidFile = pidFile_](ChildProcess&) {
        { std::ofstream(pidFile) << getpid() << '\n'; }
        // exec keeps the process id, so the recorded pid is the program's. The child returns 127
        // only when exec fails.
        execl(executable.c_str(), executable.c_str(), static_cast<char*>(nullptr));
        return 127;
    });
}

pid_t BundledProgram::pid() const {
    pid_t pid = -1;
    // Stays -1 when the file is missing or holds no number.
    std::ifstream(pidFile_) >> pid;
    return pid;
}

std::optional<std::chrono::milliseconds> BundledProgram::endBySignal(int signalNumber,
                                                                     std::chrono::milliseconds limit) {
    // The clock is read before kill, so the measured time includes delivery of the signal.
    const auto signalled = std::chrono::steady_clock::now();
    if (kill(pid(), signalNumber) != 0) return std::nullopt;
    if (finish(limit) != 0) return std::nullopt;
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - signalled);
}

void BundledProgram::allowTimedExit() {
    // Appends to the existing options with a ':' separator, e.g. "abort_on_error=1" becomes
    // "abort_on_error=1:detect_leaks=0".
    const char* options = std::getenv("ASAN_OPTIONS");
    const std::string current = options ? options : "";
    ::setenv("ASAN_OPTIONS", (current.empty() ? "" : current + ":").append("detect_leaks=0").c_str(), 1);
}

}  // namespace kxptest
