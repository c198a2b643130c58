#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "HelperProcess.h"
#include "support/TestEnvironment.h"

namespace fs = std::filesystem;
using kxptest::HelperRun;
using kxptest::TestEnvironment;

namespace {

// A program a helper starts, through the route `name` names: `arguments` run `helper` so that it
// starts `program`.
struct ChildOfAHelper {
    const char* name;
    const char* helper;
    std::function<std::vector<std::string>(const fs::path& program)> arguments;
};

void PrintTo(const ChildOfAHelper& row, std::ostream* out) { *out << row.name; }

class HelperChildSignals : public testing::TestWithParam<ChildOfAHelper> {};

// The signals a process ignores, as its status in /proc shows them; nothing when it has no line.
std::optional<unsigned long long> ignoredSignals(const std::string& status) {
    std::istringstream lines(status);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("SigIgn:", 0) == 0) return std::stoull(line.substr(7), nullptr, 16);
    return std::nullopt;
}

}  // namespace

// The helpers ignore SIGPIPE (a caller gone leaves them a closed pipe); a program they start
// (dpkg, flatpak, a script) starts with it at its default, as every program expects.
TEST_P(HelperChildSignals, AProgramAHelperStartsHasSigpipeAtItsDefault) {
    const fs::path status = TestEnvironment::current().tmp() / "child-status";
    const fs::path program = TestEnvironment::current().tmp() / "child";
    kxptest::writeFile(program, "#!/bin/sh\ncat /proc/$$/status > '" + status.string() + "'\n");
    fs::permissions(program, fs::perms::owner_all);

    const HelperRun run = kxptest::runHelper(kxptest::builtHelper(GetParam().helper), GetParam().arguments(program));

    EXPECT_EQ(run.status, 0) << run.errorOutput;
    const auto ignored = ignoredSignals(kxptest::readFile(status));
    ASSERT_TRUE(ignored.has_value()) << "the program never ran";
    EXPECT_EQ(*ignored & (1ull << (SIGPIPE - 1)), 0u) << std::hex << *ignored;
}

INSTANTIATE_TEST_SUITE_P(
    Routes, HelperChildSignals,
    testing::Values(
        ChildOfAHelper{"AScriptTheScriptHelperRuns", "kxp-script-helper",
                       [](const fs::path& program) {
                           return std::vector<std::string>{"execute_bash_script", program.string(), "message"};
                       }},
        ChildOfAHelper{"FlatpakThePrivilegedHelperRuns", "kxp-privileged-helper",
                       [](const fs::path& program) {
                           ::setenv("KXP_SETTING_FLATPAK_PROGRAM", program.c_str(), 1);
                           return std::vector<std::string>{"flatpak-uninstall", "app/org.kxp.Hello/x86_64/stable"};
                       }}),
    [](const testing::TestParamInfo<ChildOfAHelper>& info) { return std::string(info.param.name); });
