/*
 * Builds a fake /proc and /sys tree and installs it as the current HostStatistics for as long as
 * the object lives, so the samplers under test read these files. Each writer method replaces one
 * file and returns the fixture for chaining. The destructor uninstalls the tree.
 */
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "Platform/HostStatistics.h"
#include "support/FixtureTree.h"
#include "support/TestEnvironment.h"

namespace kxptest {

// A /proc and /sys tree in the test's folder, installed as the machine the samplers read:
// 4096-byte pages, 100 clock ticks a second.
class HostFixture {
public:
    static constexpr std::int64_t pageSize = 4096;
    static constexpr std::int64_t clockTicks = 100;

    HostFixture() : tree_(TestEnvironment::current().tmp() / "host") {
        tree_.dir("proc").dir("sys/class");
        platform::HostStatistics::setCurrent(
            std::make_shared<platform::HostStatistics>(tree_.root(), pageSize, clockTicks));
    }
    // Clearing the current statistics keeps later tests from reading this tree.
    ~HostFixture() { platform::HostStatistics::setCurrent(nullptr); }
    // Copying is deleted because each copy's destructor would reset the current host statistics.
    HostFixture(const HostFixture&) = delete;
    HostFixture& operator=(const HostFixture&) = delete;

    FixtureTree& tree() { return tree_; }

    // The "cpu" line; one processor line with the same figures.
    HostFixture& cpu(std::int64_t user, std::int64_t nice, std::int64_t system, std::int64_t idle,
                     std::int64_t iowait = 0, std::int64_t irq = 0, std::int64_t softirq = 0, std::int64_t steal = 0) {
        // Eight given fields plus two trailing zeros make ten columns, so cpu(1, 2, 3, 4) gives "1
        // 2 3 4 0 0 0 0 0 0".
        std::string figures = std::to_string(user) + " " + std::to_string(nice) + " " + std::to_string(system) + " " +
                              std::to_string(idle) + " " + std::to_string(iowait) + " " + std::to_string(irq) + " " +
                              std::to_string(softirq) + " " + std::to_string(steal) + " 0 0\n";
        // The whole file is rewritten on each call, with intr and ctxt lines after the two cpu
        // lines.
        tree_.file("proc/stat", "cpu  " + figures + "cpu0 " + figures + "intr 5 0 0\nctxt 77\n");
        return *this;
    }

    HostFixture& meminfo(const std::string& lines) {
        tree_.file("proc/meminfo", lines);
        return *this;
    }

    // Lines of "name: 16 numbers" after the two header lines.
    HostFixture& netDev(const std::string& lines) {
        tree_.file("proc/net/dev",
                   "Inter-|   Receive                                                |  Transmit\n"
                   " face |bytes    packets errs drop fifo frame compressed multicast|bytes    packets errs drop "
                   "fifo colls carrier compressed\n" +
                       lines);
        return *this;
    }

    static std::string interface(const std::string& name, std::int64_t rxBytes, std::int64_t rxPackets,
                                 std::int64_t txBytes, std::int64_t txPackets) {
        // The line holds receive bytes and packets, six zero receive counters, then transmit bytes
        // and packets and six more zeros. For example, interface("eth0", 1000, 10, 500, 5) gives
        // "eth0: 1000 10 0 0 0 0 0 0 500 5 0 0 0 0 0 0".
        return name + ": " + std::to_string(rxBytes) + " " + std::to_string(rxPackets) + " 0 0 0 0 0 0 " +
               std::to_string(txBytes) + " " + std::to_string(txPackets) + " 0 0 0 0 0 0\n";
    }

    HostFixture& supply(const std::string& name, const std::string& attribute, const std::string& value) {
        tree_.file("sys/class/power_supply/" + name + "/" + attribute, value + "\n");
        return *this;
    }

    // /proc/<pid>/stat with the fields the samplers and the running-application rows read.
    HostFixture& process(pid_t pid, const std::string& name, std::int64_t utime, std::int64_t stime,
                         std::int64_t startTicks, std::int64_t rssPages) {
        // Counting the pid as field 1 and the parenthesised name as field 2, utime and stime land
        // in fields 14 and 15, startTicks in field 22 and rssPages in field 24.
        tree_.file("proc/" + std::to_string(pid) + "/stat",
                   std::to_string(pid) + " (" + name + ") S 1 " + std::to_string(pid) + " " + std::to_string(pid) +
                       " 0 -1 4194560 100 0 0 0 " + std::to_string(utime) + " " + std::to_string(stime) +
                       " 0 0 20 0 4 0 " + std::to_string(startTicks) + " 100000000 " + std::to_string(rssPages) +
                       " 18446744073709551615 1 1 0 0 0 0 0 0 0 0 0 0 17 1 0 0 0 0 0\n");
        return *this;
    }

    // remove_all takes a file or a whole folder, and a path that is already gone is not an error.
    void remove(const std::string& rel) { std::filesystem::remove_all(tree_.path(rel)); }

private:
    FixtureTree tree_;
};

}  // namespace kxptest
