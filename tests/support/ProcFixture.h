#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/FixtureTree.h"

namespace kxptest {

// One process folder of a fixture /proc (relative to the tree's root: proc/<pid>/…).
struct FixtureProcess {
    pid_t pid = 0;
    pid_t ppid = 1;
    std::string comm = "process";
    std::uint64_t startTime = 1000;  // clock ticks after boot, field 22 of stat
    std::optional<uid_t> uid;        // absent: the test's own real uid
    std::vector<std::string> argv;
    std::vector<std::string> environment;
    std::optional<std::string> exe;  // the target of the exe link; absent: no link
    std::int64_t userTicks = 0;
    std::int64_t systemTicks = 0;
    std::int64_t residentPages = 0;
    char state = 'S';  // 'Z' for a zombie
};

// A stat line as the kernel writes it (52 fields).
std::string fixtureStatLine(const FixtureProcess& process);
void writeFixtureProcess(FixtureTree& tree, const FixtureProcess& process);
void removeFixtureProcess(FixtureTree& tree, pid_t pid);

// Field 22 of the real /proc/<pid>/stat (0 when it cannot be read): what a running-application
// row holds to recognise a live process.
std::uint64_t liveStartTime(pid_t pid);

}  // namespace kxptest
