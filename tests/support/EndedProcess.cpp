/*
 * Forks a child that exits at once and reaps it, returning its id as text; empty when fork or
 * waitpid fails.
 */
#include "support/EndedProcess.h"

#include <sys/wait.h>
#include <unistd.h>

namespace kxptest {

std::string endedProcessId() {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    int status = 0;
    if (child <= 0 || ::waitpid(child, &status, 0) != child) return {};
    return std::to_string(child);
}

}  // namespace kxptest
