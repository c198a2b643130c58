/*
 * Exercises Elevator, which runs a privileged helper program only after checking that the helper,
 * and the folders above it, are root-owned and not writable by others. A refusal fails with
 * "elevation unavailable" in kElevatorErrorDomain. The helpers are small shell scripts that print
 * their arguments and leave a ".ran" marker next to themselves, so a test can prove that a refused
 * helper never started. ElevatorAsRoot tests skip unless run as root, and as root the helper is
 * run directly. A second constructor argument names where pkexec would be taken from, so tests can
 * point it at a missing or fake program. The last tests cover escaping of the helper's answer
 * lines, and what a program shutdown does to a helper still at work.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <chrono>
#include <cerrno>
#include <future>
#include <string>
#include <vector>

#include "Platform/Dispatch.h"
#include "Platform/Elevator.h"
#include "support/ChildReport.h"
#include "support/RealTimeWait.h"
#include "support/TestEnvironment.h"

namespace fs = std::filesystem;
using kxptest::TestEnvironment;
using platform::Elevator;

namespace {

// Owner given to fixtures that must not be root-owned, when the test itself runs as root.
constexpr uid_t kNobody = 65534;

// A helper that prints its arguments, one per line, and leaves a marker that it ran.
fs::path writeHelper(const fs::path& folder, const std::string& name = "kxp-privileged-helper") {
    fs::create_directories(folder);
    const fs::path helper = folder / name;
    // touch "$0.ran" marks that the script started; printf prints each argument on its own line,
    // unchanged.
    std::ofstream(helper) << "#!/bin/sh\ntouch \"$0.ran\"\nprintf '%s\\n' \"$@\"\n";
    // Only the owner may write, which is the mode the ownership checks accept.
    chmod(helper.c_str(), 0755);
    return helper;
}

void expectUnavailable(Elevator& elevator, const fs::path& helper) {
    // The arguments do not matter here: the refusal has to come before anything is started.
    auto outcome = elevator.run({"remove", "1", "/x"});
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().message, "elevation unavailable");
    EXPECT_EQ(outcome.error().domain, platform::kElevatorErrorDomain);
    // No marker file means the script was never executed.
    EXPECT_FALSE(fs::exists(helper.string() + ".ran"));
}

}  // namespace

TEST(Elevator, RefusesAHelperNotOwnedByRoot) {
    const fs::path helper = writeHelper(TestEnvironment::current().tmp() / "helpers");
    // Without root, the helper already belongs to the test user. As root it is handed to kNobody,
    // so in both cases it is not root-owned.
    if (TestEnvironment::runningAsRoot()) {
        ASSERT_EQ(chown(helper.c_str(), kNobody, kNobody), 0);
    }
    Elevator elevator(helper);
    expectUnavailable(elevator, helper);
}

TEST(Elevator, RefusesAMissingHelper) {
    // The path does not exist, so no ownership check can pass.
    Elevator elevator(TestEnvironment::current().tmp() / "nothing-here");
    auto outcome = elevator.run({});
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().message, "elevation unavailable");
}

TEST(ElevatorAsRoot, RefusesWhenAFolderAboveTheHelperIsNotRootOwned) {
    if (!TestEnvironment::runningAsRoot()) GTEST_SKIP() << "needs root to make a root-owned helper below another user's folder";
    const fs::path folder = TestEnvironment::current().tmp() / "a" / "b";
    const fs::path helper = writeHelper(folder);
    // The helper is root-owned, but the folder two levels up is not, which is enough to refuse.
    ASSERT_EQ(chown((TestEnvironment::current().tmp() / "a").c_str(), kNobody, kNobody), 0);
    Elevator elevator(helper);
    expectUnavailable(elevator, helper);
}

TEST(ElevatorAsRoot, RefusesWhatOthersCanWrite) {
    if (!TestEnvironment::runningAsRoot()) GTEST_SKIP() << "needs root to make root-owned fixtures";
    {
        const fs::path helper = writeHelper(TestEnvironment::current().tmp() / "writable-helper");
        // 0757 lets others write the helper itself.
        chmod(helper.c_str(), 0757);
        Elevator elevator(helper);
        expectUnavailable(elevator, helper);
    }
    {
        const fs::path folder = TestEnvironment::current().tmp() / "open-folder";
        const fs::path helper = writeHelper(folder);
        // The folder is writable by everyone, so others could replace the helper inside it.
        chmod(folder.c_str(), 0777);
        Elevator elevator(helper);
        expectUnavailable(elevator, helper);
    }
}

TEST(ElevatorAsRoot, RunsARootOwnedHelperDirectly) {
    if (!TestEnvironment::runningAsRoot()) GTEST_SKIP() << "runs the helper only as root; pkexec is never started by tests";
    // The test folder sits in a sticky /tmp-like folder, which is allowed.
    const fs::path folder = TestEnvironment::current().tmp() / "trusted";
    const fs::path helper = writeHelper(folder);
    // Prints the check's reason if the fixture location itself fails the check.
    ASSERT_TRUE(Elevator::checkRootOwned(helper)) << Elevator::checkRootOwned(helper).error().message;
    // No pkexec exists at this path, so success proves that the helper ran without it.
    Elevator elevator(helper, TestEnvironment::current().tmp() / "no-pkexec");
    // A space, a newline and $(y) must reach the helper as literal arguments, with no shell
    // splitting or expansion. That is why the output repeats them byte for byte.
    auto outcome = elevator.run({"remove", "2", "/a b", "-x\n$(y)"});
    ASSERT_TRUE(outcome) << outcome.error().description();
    EXPECT_EQ(outcome->status, 0);
    EXPECT_EQ(outcome->output, "remove\n2\n/a b\n-x\n$(y)\n");
}

TEST(ElevatorAsRoot, RunsALinkedHelperOnlyByItsCheckedTarget) {
    if (!TestEnvironment::runningAsRoot()) GTEST_SKIP() << "needs root to make root-owned fixtures";
    const fs::path helper = writeHelper(TestEnvironment::current().tmp() / "real");
    const fs::path userFolder = TestEnvironment::current().tmp() / "user";
    fs::create_directories(userFolder);
    // The link and the folder that holds it belong to kNobody, but the link points at a root-owned
    // helper in a root-owned folder.
    fs::create_symlink(helper, userFolder / "kxp-privileged-helper");
    ASSERT_EQ(lchown((userFolder / "kxp-privileged-helper").c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(chown(userFolder.c_str(), kNobody, kNobody), 0);
    // The run succeeds, so the checks and the run go by the resolved target and not by the link's
    // own path.
    Elevator elevator(userFolder / "kxp-privileged-helper");
    auto outcome = elevator.run({"x"});
    ASSERT_TRUE(outcome) << outcome.error().description();
    EXPECT_EQ(outcome->output, "x\n");
}

TEST(Elevator, WithoutRootNeverStartsAnUntrustedPkexec) {
    // The fixture exists only for a non-root user, so this covers the case where pkexec would be
    // needed.
    auto fixture = TestEnvironment::rootOwnedFixture();
    if (!fixture) GTEST_SKIP() << "needs the root-owned fixture and a non-root user";
    const fs::path helper = *fixture / "locked/file";
    if (!Elevator::checkRootOwned(helper)) GTEST_SKIP() << "the root-owned fixture sits below a folder others own";
    // A script named pkexec in a folder the user owns. Because expectUnavailable looks for its
    // marker, the test proves it is never started.
    const fs::path fakePkexec = writeHelper(TestEnvironment::current().tmp() / "bin", "pkexec");
    Elevator elevator(helper, fakePkexec);
    expectUnavailable(elevator, fakePkexec);
}

// The helper's answer lines may name files, which may hold any byte but NUL: escaped, each stays
// on its line, and the reader gets it back as it was.
TEST(Elevator, AnswerLinesComeBackAsTheHelperMeantThem) {
    // The cases are an embedded newline, control bytes, a literal backslash sequence, bytes above
    // 0x7f and an empty line.
    const std::vector<std::string> lines = {"ok",
                                            "failed: permission denied (at \"a\nb/c\")",
                                            "tab\there, return\r, escape\x1b, delete\x7f",
                                            "a backslash \\ and what looks like an escape: \\x41 \\x4",
                                            "UTF-8 stays: été, \xff\xfe",
                                            ""};
    std::string output;
    for (const auto& line : lines) {
        const std::string escaped = Elevator::escapedAnswer(line);
        // Every escaped byte is at least 0x20 and not 0x7f, so no escaped line holds a control
        // byte. Bytes above 0x7f pass and stay as they are.
        for (const char c : escaped) EXPECT_TRUE(static_cast<unsigned char>(c) >= 0x20 && c != 0x7f) << escaped;
        output += escaped + "\n";
    }
    // Worked example: the newline becomes the four characters \x0a, with two lowercase hex digits.
    EXPECT_EQ(Elevator::escapedAnswer("a\nb"), "a\\x0ab");
    // The round trip holds for every line, including the empty last one. So a literal backslash
    // must be encoded as well, or "\\x41" would be read back as one escaped byte.
    EXPECT_EQ(Elevator::answerLines(output), lines);
    // A helper that ended mid-line gave no answer there.
    EXPECT_EQ(Elevator::answerLines("ok\nfail"), std::vector<std::string>{"ok"});
}

// As root there is no password prompt: the helper works as root from its start, and the program's
// exit neither signals it (nor anything it started) nor waits for it. The request fails
// "cancelled" at once; the helper runs in a session of its own and finishes its work.
TEST(ElevatorAsRoot, TheProgramsExitLeavesAHelperAtWorkToFinish) {
    if (!TestEnvironment::runningAsRoot()) GTEST_SKIP() << "runs the helper only as root; pkexec is never started by tests";
    // The threadsafe style re-runs the test binary for the child, which is needed because the
    // child starts threads with std::async.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Both process group settings must give the same outcome.
    for (const auto group : {platform::subprocess::ProcessGroup::own, platform::subprocess::ProcessGroup::callers}) {
        SCOPED_TRACE(group == platform::subprocess::ProcessGroup::own ? "own group" : "caller's group");
        // In the child, the helper writes its own pid and the pid of a background sleep to the
        // report, then blocks on the release fifo. shutdown() must make run() fail at once with
        // ECANCELED and "cancelled". Both processes must still be alive, with the helper leading
        // its own session and the sleep in its group. After "go", the helper kills the sleep and
        // reports only its own pid. Exit codes 1, 4, 5, 6 and 7 tell which step failed.
        EXPECT_EXIT(
            {
                kxptest::exitWhenHung();
                // The child that runs this has no test folder of its own yet.
                TestEnvironment::current().setUp();
                const fs::path folder = TestEnvironment::current().tmp() / "working";
                fs::create_directories(folder);
                const fs::path helper = folder / "kxp-privileged-helper";
                const fs::path release = TestEnvironment::current().tmp() / "release";
                mkfifo(release.c_str(), 0600);
                // Stands in for an installation: it and what it started work until released, then
                // it says it is done.
                std::ofstream(helper) << "#!/bin/sh\nexec 3>\"$2\"; sleep infinity 3>&- & echo \"$$ $!\" >&3\n"
                                         "read line < \"$3\"; kill $!; echo $$ >&3\n";
                chmod(helper.c_str(), 0755);
                kxptest::ChildReport report;
                Elevator elevator(helper, TestEnvironment::current().tmp() / "no-pkexec");
                elevator.setProcessGroup(group);
                auto asked = std::async(std::launch::async, [&] {
                    // Runs on another thread because run() blocks until the helper ends or the
                    // request is cancelled.
                    return elevator.run({"install-package", report.path(), release.string()});
                });
                const auto pids = report.read();
                if (pids.size() != 2) std::_Exit(4);
                platform::dispatch::shutdown();
                const auto outcome = asked.get();
                if (outcome || outcome.error().domain != platform::kElevatorErrorDomain ||
                    outcome.error().code != ECANCELED || outcome.error().message != "cancelled")
                    std::_Exit(1);
                // Neither was signalled, and a group kill of ours reaches neither.
                if (kill(pids[0], 0) != 0 || kill(pids[1], 0) != 0) std::_Exit(5);
                if (getsid(pids[0]) != pids[0] || getpgid(pids[1]) != pids[0]) std::_Exit(6);
                std::ofstream(release) << "go\n";
                std::exit(report.read() == std::vector<pid_t>{pids[0]} ? 0 : 7);
            },
            testing::ExitedWithCode(0), "");
    }
}
