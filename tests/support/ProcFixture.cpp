/*
 * Writes fake /proc process folders into a fixture tree and reads one field from the real /proc.
 * fixtureStatLine builds the stat text, which writeFixtureProcess stores beside status, cmdline,
 * environ and an optional exe link; removeFixtureProcess drops the whole folder.
 */
#include "support/ProcFixture.h"

#include <unistd.h>

#include <fstream>
#include <iterator>
#include <sstream>

namespace kxptest {

std::string fixtureStatLine(const FixtureProcess& p) {
    std::ostringstream line;
    // Fields follow the kernel's order: the pid repeats as process group and session, the ticks
    // land in fields 14 and 15, startTime in 22 and residentPages in 24.
    line << p.pid << " (" << p.comm << ") " << p.state << ' ' << p.ppid << ' ' << p.pid << ' ' << p.pid << " 0 -1 4194304 0 0 0 0 "
         << p.userTicks << ' ' << p.systemTicks << " 0 0 20 0 1 0 " << p.startTime << " 1048576 " << p.residentPages;
    // The 28 zeros fill fields 25 to 52.
    for (int field = 25; field <= 52; ++field)
        line << " 0";
    line << '\n';
    return line.str();
}

void writeFixtureProcess(FixtureTree& tree, const FixtureProcess& p) {
    const std::string dir = "proc/" + std::to_string(p.pid) + "/";
    const uid_t uid = p.uid.value_or(::getuid());
    const std::string ids = std::to_string(uid);
    tree.file(dir + "stat", fixtureStatLine(p));
    // All four Uid columns (real, effective, saved, filesystem) take the same id.
    tree.file(dir + "status", "Name:\t" + p.comm + "\nState:\tS (sleeping)\nPPid:\t" + std::to_string(p.ppid) +
                                  "\nUid:\t" + ids + "\t" + ids + "\t" + ids + "\t" + ids + "\n");
    std::string cmdline;
    // Each argument ends in a NUL, as in the kernel's cmdline; an empty argv gives an empty file.
    for (const auto& arg : p.argv)
        cmdline += arg + '\0';
    tree.file(dir + "cmdline", cmdline);
    std::string environ;
    for (const auto& variable : p.environment)
        environ += variable + '\0';
    tree.file(dir + "environ", environ);
    // Removing first also clears a stale link when exe is now absent; a link that is not there is
    // no error.
    std::filesystem::remove(tree.path(dir + "exe"));  // rewriting a process replaces its link
    if (p.exe) tree.symlink(dir + "exe", *p.exe);
}

void removeFixtureProcess(FixtureTree& tree, pid_t pid) {
    std::filesystem::remove_all(tree.path("proc/" + std::to_string(pid)));
}

std::uint64_t liveStartTime(pid_t pid) {
    std::ifstream statFile("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(statFile)), std::istreambuf_iterator<char>());
    // The name in parentheses may itself hold spaces or ')', so the fields are found after the
    // last ')'; close + 2 skips ") ".
    const auto close = stat.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    // Each pass only consumes one field, counting from field 3 (state), so after field 22 `field`
    // holds the start time.
    for (int n = 3; n <= 22 && fields >> field; ++n) {
    }
    return field.empty() ? 0 : std::stoull(field);
}

}  // namespace kxptest
