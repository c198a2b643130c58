#include "support/BundledProgram.h"

#include <unistd.h>

#include <fstream>
#include <string>

#include "support/TestEnvironment.h"

namespace kxptest {

BundledProgram::BundledProgram(const std::filesystem::path& executable) {
    pidFile_ = TestEnvironment::current().tmp() / ("program-" + std::to_string(++count_) + ".pid");
    child_ = std::make_unique<ChildProcess>([executable, pidFile = pidFile_](ChildProcess&) {
        { std::ofstream(pidFile) << getpid() << '\n'; }
        execl(executable.c_str(), executable.c_str(), static_cast<char*>(nullptr));
        return 127;
    });
}

pid_t BundledProgram::pid() const {
    pid_t pid = -1;
    std::ifstream(pidFile_) >> pid;
    return pid;
}

}  // namespace kxptest
