#include "Platform/Subprocess.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <chrono>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include "Platform/Dispatch.h"
#include "Platform/UniqueFd.h"
#include "support/ChildReport.h"
#include "support/FakeClock.h"
#include "support/RealTimeWait.h"
#include "support/TestEnvironment.h"

using namespace std::chrono_literals;
namespace subprocess = platform::subprocess;
using kxptest::ChildReport;
using kxptest::FakeClock;
using kxptest::isReaped;

namespace {

constexpr int realLimitMs = 20000;  // only a stuck test reaches it

bool isTimeout(const platform::Result<subprocess::Output>& result) {
    return !result && result.error().domain == platform::kPosixErrorDomain && result.error().code == ETIMEDOUT;
}


}  // namespace

TEST(SubprocessDeadline, AHungProgramAndItsGroupAreKilledAtTheDeadline) {
    FakeClock clock;
    ChildReport report;
    const auto deadline = clock.monotonic() + 10s;
    // The shell never ends: it waits for a grandchild that never ends and holds the output open.
    auto running = std::async(std::launch::async, [&] {
        return subprocess::run({"/bin/sh", "-c", "sleep infinity & echo \"$$ $!\" > \"$1\"; wait", "sh", report.path()},
                               subprocess::ErrorOutput::captured, deadline);
    });
    const auto pids = report.read();
    ASSERT_EQ(pids.size(), 2u) << "the child never reported";
    const pid_t child = pids[0], grandchild = pids[1];
    EXPECT_EQ(::getpgid(grandchild), child) << "the child leads the group";

    clock.advance(10s - 1ms);
    EXPECT_EQ(clock.timerCount(), 1u) << "nothing fires before the deadline";
    EXPECT_EQ(::kill(child, 0), 0);

    clock.advance(1ms);
    ASSERT_EQ(running.wait_for(kxptest::scaled(std::chrono::milliseconds(realLimitMs))), std::future_status::ready);
    const auto result = running.get();
    EXPECT_TRUE(isTimeout(result));
    EXPECT_TRUE(isReaped(child)) << "no zombie is left";
    EXPECT_TRUE(kxptest::awaitEnd(grandchild)) << "the grandchild went with the group";
    EXPECT_EQ(clock.timerCount(), 0u);
}

TEST(SubprocessDeadline, AProgramThatClosesItsOutputIsStillWaitedForAndKilled) {
    FakeClock clock;
    ChildReport report;
    auto running = std::async(std::launch::async, [&] {
        return subprocess::run({"/bin/sh", "-c", "exec 1>&-; echo $$ > \"$1\"; exec sleep infinity", "sh", report.path()},
                               subprocess::ErrorOutput::shared, clock.monotonic() + 10s);
    });
    const auto pids = report.read();
    ASSERT_EQ(pids.size(), 1u);
    clock.advance(10s);
    ASSERT_EQ(running.wait_for(kxptest::scaled(std::chrono::milliseconds(realLimitMs))), std::future_status::ready);
    EXPECT_TRUE(isTimeout(running.get()));
    EXPECT_TRUE(isReaped(pids[0]));
}

TEST(SubprocessDeadline, APassedDeadlineEndsTheChildAtOnce) {
    FakeClock clock;
    const auto result = subprocess::run({"/bin/sh", "-c", "exec sleep infinity"}, subprocess::ErrorOutput::shared,
                                        clock.monotonic());
    EXPECT_TRUE(isTimeout(result));
    EXPECT_EQ(clock.timerCount(), 0u);
}

TEST(SubprocessDeadline, AProgramThatEndsInTimeGivesItsOutputAndStatus) {
    const auto deadline = platform::Clock::current().monotonic() + 60s;
    const auto result = subprocess::run({"/bin/sh", "-c", "printf out; printf err >&2; exit 3"},
                                        subprocess::ErrorOutput::captured, deadline);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 3);
    EXPECT_EQ(result->output, "out");
    EXPECT_EQ(result->errorOutput, "err");

    // A megabyte on each stream at once: neither pipe may fill up and stall the other.
    const auto large = subprocess::run(
        {"/bin/sh", "-c", "head -c 1048576 /dev/zero >&2 & head -c 1048576 /dev/zero; wait"},
        subprocess::ErrorOutput::captured, deadline);
    ASSERT_TRUE(large);
    EXPECT_EQ(large->output.size(), 1048576u);
    EXPECT_EQ(large->errorOutput.size(), 1048576u);

    const auto missing = subprocess::run({"/nonexistent/program"}, subprocess::ErrorOutput::shared, deadline);
    EXPECT_FALSE(missing);
}

// The program's exit ends a timed run at once: a slow child (the profiler) never holds the pool's
// stop until its deadline.
TEST(SubprocessDeadlineDeathTest, DispatchShutdownEndsATimedRunAtOnce) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            kxptest::exitWhenHung();
            auto& clock = platform::Clock::current();
            auto ran = std::async(std::launch::async, [&clock] {
                return platform::subprocess::run({"/bin/sleep", "600"}, platform::subprocess::ErrorOutput::captured,
                                                 clock.monotonic() + std::chrono::hours(1));
            });
            platform::dispatch::shutdown();
            const auto result = ran.get();
            std::exit(!result.ok() && result.error().code == ECANCELED ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

// A run without a deadline (a password prompt nobody answers) ends at the program's exit too, with
// everything it started; so does a privileged request whose helper still runs with our rights.
TEST(SubprocessDeadlineDeathTest, DispatchShutdownEndsARunWithoutADeadlineAndItsGroup) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::vector<subprocess::AtExit> ways{subprocess::AtExit::end};
    // As root a privileged run has started at once (see the AsRoot suite).
    if (!kxptest::TestEnvironment::runningAsRoot()) ways.push_back(subprocess::AtExit::endUnlessPrivileged);
    for (const auto atExit : ways) {
        SCOPED_TRACE(atExit == subprocess::AtExit::end ? "an ordinary run" : "a request not yet privileged");
        EXPECT_EXIT(
            {
                kxptest::exitWhenHung();
                // The child that runs this has no test folder of its own yet: its report goes below the test's.
                kxptest::TestEnvironment::current().setUp();
                ChildReport report;
                auto ran = std::async(std::launch::async, [&report, atExit] {
                    return subprocess::run({"/bin/sh", "-c", "sleep infinity & echo \"$$ $!\" > \"$1\"; wait", "sh",
                                            report.path()},
                                           subprocess::ErrorOutput::captured, 1024, std::string_view("input"),
                                           subprocess::ProcessGroup::own, atExit);
                });
                const auto pids = report.read();
                if (pids.size() != 2) std::_Exit(4);
                platform::dispatch::shutdown();
                const auto result = ran.get();
                if (result.ok() || result.error().code != ECANCELED) std::_Exit(1);
                if (!isReaped(pids[0])) std::_Exit(5);
                std::exit(kxptest::awaitEnd(pids[1]) ? 0 : 6);
            },
            testing::ExitedWithCode(0), "");
    }
}

namespace {

// A named pipe that a child blocks on until the test writes a line to it.
class Release {
public:
    Release() : path_(kxptest::TestEnvironment::current().tmp() / "release") { ::mkfifo(path_.c_str(), 0600); }
    std::string path() const { return path_.string(); }
    void now() const { std::ofstream(path_) << "go\n"; }

private:
    std::filesystem::path path_;
};

// Runs the shell script `script` on a thread of its own, with the report's path as $1 and the
// release's as $2.
std::future<platform::Result<subprocess::Output>> runWithReport(std::string script, const ChildReport& report,
                                                                const Release& release, std::string input,
                                                                subprocess::ProcessGroup group,
                                                                subprocess::AtExit atExit) {
    return std::async(std::launch::async, [=, reportPath = report.path(), releasePath = release.path()] {
        return subprocess::run({"/bin/sh", "-c", script, "sh", reportPath, releasePath},
                               subprocess::ErrorOutput::captured, 1024, std::string_view(input), group, atExit);
    });
}

// In a death test's child: runs a script that (holding the report open on descriptor 3) reports
// its id and its own child's, waits for the release, ends that child, writes to its output and
// error output (ignoring SIGPIPE, as the upgrade does), then reports its id again; the program's
// exit comes meanwhile. Exits 0 when the exit left both processes at work (a session of their own
// when `session`) and the script then finished.
[[noreturn]] void exitLeavesTheRunAtWork(subprocess::ProcessGroup group, subprocess::AtExit atExit, bool session) {
    kxptest::exitWhenHung();
    kxptest::TestEnvironment::current().setUp();
    ChildReport report;
    Release release;
    auto ran = runWithReport("trap '' PIPE; exec 3>\"$1\"; sleep infinity 3>&- & echo \"$$ $!\" >&3; "
                             "read line < \"$2\"; kill $!; echo gone; echo gone >&2; echo $$ >&3",
                             report, release, "input", group, atExit);
    const auto pids = report.read();
    if (pids.size() != 2) std::_Exit(4);
    platform::dispatch::shutdown();
    const auto result = ran.get();
    if (result.ok() || result.error().code != ECANCELED) std::_Exit(1);
    if (::kill(pids[0], 0) != 0 || ::kill(pids[1], 0) != 0) std::_Exit(5);  // signalled
    if (session && (::getsid(pids[0]) != pids[0] || ::getsid(pids[1]) != pids[0])) std::_Exit(6);
    release.now();
    std::exit(report.read() == std::vector<pid_t>{pids[0]} ? 0 : 7);
}

}  // namespace

// A run that quits the program that started it: the exit neither signals nor waits for it. It runs
// in a session of its own, ends when it is done, and what it writes to us then goes nowhere.
TEST(SubprocessDeadlineDeathTest, DispatchShutdownLeavesARunThatOutlivesTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(exitLeavesTheRunAtWork(subprocess::ProcessGroup::own, subprocess::AtExit::leave, true),
                testing::ExitedWithCode(0), "");
}

// A removal under way when the program's exit begins: the exit neither signals it nor ends the
// wait, so it finishes and its whole answer is read, as if no exit had come.
TEST(SubprocessDeadlineDeathTest, DispatchShutdownLetsARemovalFinishAndReadsItsAnswer) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            kxptest::exitWhenHung();
            kxptest::TestEnvironment::current().setUp();
            ChildReport report;
            Release release;
            auto ran = runWithReport("exec 3>\"$1\"; echo $$ >&3; read line < \"$2\"; cat; echo removed >&2", report,
                                     release, "ok\nok\n", subprocess::ProcessGroup::own, subprocess::AtExit::finish);
            const auto pids = report.read();
            if (pids.size() != 1) std::_Exit(4);
            platform::dispatch::shutdown();
            release.now();
            const auto result = ran.get();
            if (!result) std::_Exit(1);
            if (result->status != 0 || result->output != "ok\nok\n" || result->errorOutput != "removed\n")
                std::_Exit(5);
            std::exit(isReaped(pids[0]) ? 0 : 6);
        },
        testing::ExitedWithCode(0), "");
}

// A removal the exit gave up on goes on alone once the program is gone: what it writes then to its
// output and error output still goes somewhere, and it ends as it would have, not by SIGPIPE.
TEST(SubprocessDeadlineDeathTest, ARemovalOutlivingTheProgramWritesOnAndFinishes) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The death test's child runs the test again from its start: it takes the parent's folder.
    ::setenv("KXP_TEST_OUTLIVING_REMOVAL", kxptest::TestEnvironment::current().tmp().c_str(), 0);
    const std::filesystem::path folder = std::getenv("KXP_TEST_OUTLIVING_REMOVAL");
    const auto started = folder / "started", release = folder / "release", finished = folder / "finished";
    ::mkfifo(release.c_str(), 0600);
    // Orphaned when the program ends, the removal becomes this process's child, so its end shows here.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    EXPECT_EXIT(
        {
            kxptest::exitWhenHung();
            auto ran = std::async(std::launch::async, [&] {
                return subprocess::run({"/bin/sh", "-c",
                                        "echo $$ > \"$1.new\"; mv \"$1.new\" \"$1\"; read line < \"$2\"; "
                                        "echo after; echo after >&2; echo finished > \"$3\"",
                                        "sh", started.string(), release.string(), finished.string()},
                                       subprocess::ErrorOutput::captured, 1024, std::nullopt,
                                       subprocess::ProcessGroup::own, subprocess::AtExit::finish);
            });
            if (!kxptest::RealTimeWait(20s).until([&] { return std::filesystem::exists(started); })) std::_Exit(4);
            std::_Exit(0);  // as the exit does once it stops waiting: the run still under way
        },
        testing::ExitedWithCode(0), "");
    ::unsetenv("KXP_TEST_OUTLIVING_REMOVAL");
    pid_t removal = 0;
    std::ifstream(started) >> removal;
    bool ended = false;
    int status = 0;
    if (removal > 0) {
        // Released only now, with the program gone.
        EXPECT_TRUE(kxptest::RealTimeWait(20s).until([&] {
            const platform::UniqueFd fifo(::open(release.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
            return fifo.ok() && platform::writeAll(fifo.get(), "go\n") == 0;
        }));
        ended = kxptest::RealTimeWait(20s).until([&] { return ::waitpid(removal, &status, WNOHANG) == removal; });
        if (!ended) {
            ::kill(removal, SIGKILL);
            ::waitpid(removal, nullptr, 0);
        }
    }
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
    ASSERT_GT(removal, 0) << "the removal never started";
    ASSERT_TRUE(ended);
    ASSERT_FALSE(WIFSIGNALED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::string text;
    std::ifstream(finished) >> text;
    EXPECT_EQ(text, "finished");
}

// A privileged request under way at the exit (as root: from its start) is neither signalled nor
// waited for, nor is anything of its group: it finishes its work on its own.
TEST(SubprocessAtExitAsRoot, DispatchShutdownLeavesAPrivilegedRunAndItsGroupAtWork) {
    if (!kxptest::TestEnvironment::runningAsRoot()) GTEST_SKIP() << "a run is privileged from its start only as root";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const auto group : {subprocess::ProcessGroup::own, subprocess::ProcessGroup::callers}) {
        SCOPED_TRACE(group == subprocess::ProcessGroup::own ? "own group" : "caller's group");
        EXPECT_EXIT(exitLeavesTheRunAtWork(group, subprocess::AtExit::endUnlessPrivileged, false),
                    testing::ExitedWithCode(0), "");
    }
}

namespace {

constexpr uid_t kNobody = 65534;

// In a death test's child, as root: starts a privileged run (its leader runs as root from its
// start) whose process group holds a member that runs as kNobody, then gives up root for good
// before the exit, so that the leader's kill is refused as against pkexec once authorised. Exits 0
// when the exit ended the wait at once, on a clock that never moves (a grace of any length, on
// that clock or followed by a kill, fails), left the leader and its member alive (a group kill
// would reach the member), and the leader could then end its member itself. The leader ends it
// with SIGUSR1, a signal the exit never sends, and reports how it ended (ignoring SIGPIPE: its
// shell's word on that end goes to an error output nobody reads any more).
[[noreturn]] void exitAfterGivingUpRootLeavesTheRunAtWork(subprocess::ProcessGroup group) {
    kxptest::exitWhenHung();
    kxptest::TestEnvironment::current().setUp();
    FakeClock clock;
    ChildReport report;
    Release release;
    // Opened while we may: the named pipe is root's.
    const int go = ::open(release.path().c_str(), O_RDWR | O_CLOEXEC);
    if (go < 0) std::_Exit(11);
    auto ran = std::async(std::launch::async, [&] {
        return subprocess::run(
            {"/bin/sh", "-c",
             "trap '' PIPE; exec 3>\"$1\"; /usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups /bin/sh -c "
             "'echo \"$PPID $$\" >&3; exec sleep infinity 3>&-' & "
             "read line < \"$2\"; kill -USR1 $!; wait $!; echo $$ $? >&3",
             "sh", report.path(), release.path()},
            subprocess::ErrorOutput::captured, 1024, std::string_view("input"), group,
            subprocess::AtExit::endUnlessPrivileged);
    });
    // The member reports once it runs as kNobody.
    const auto pids = report.read();
    if (pids.size() != 2) std::_Exit(4);
    if (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0 ||
        ::setresuid(kNobody, kNobody, kNobody) != 0)
        std::_Exit(8);
    // Now the leader is out of our reach, its member is not.
    const auto alive = [&] { return ::kill(pids[0], 0) != 0 && errno == EPERM && ::kill(pids[1], 0) == 0; };
    if (!alive()) std::_Exit(9);
    platform::dispatch::shutdown();
    // No time passes on the program's clock: a wait that sleeps or sets a timer on it never ends.
    const auto returned = kxptest::RealTimeWait(std::chrono::milliseconds(realLimitMs / 2)).until([&] {
        if (clock.sleeperCount() > 0 || clock.timerCount() > 0) std::_Exit(12);
        return ran.wait_for(0ms) == std::future_status::ready;
    });
    if (!returned) std::_Exit(13);
    const auto result = ran.get();
    if (result.ok() || result.error().code != ECANCELED) std::_Exit(1);
    if (!alive()) std::_Exit(14);
    if (::write(go, "go\n", 3) != 3) std::_Exit(10);
    // Any signal of ours would have fixed the member's end before the leader's SIGUSR1 came.
    std::exit(report.read() == std::vector<pid_t>{pids[0], 128 + SIGUSR1} ? 0 : 7);
}

}  // namespace

// The leader of a privileged request that we may no longer signal (pkexec once authorised): the
// exit leaves it and everything of its group at work, and does not wait for it.
TEST(SubprocessAtExitAsRoot, DispatchShutdownLeavesARunWhoseLeaderWeMayNoLongerSignal) {
    if (!kxptest::TestEnvironment::runningAsRoot()) GTEST_SKIP() << "needs root to start a leader as root";
    if (::access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "needs setpriv to start a member as another user";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const auto group : {subprocess::ProcessGroup::own, subprocess::ProcessGroup::callers}) {
        SCOPED_TRACE(group == subprocess::ProcessGroup::own ? "own group" : "caller's group");
        EXPECT_EXIT(exitAfterGivingUpRootLeavesTheRunAtWork(group), testing::ExitedWithCode(0), "");
    }
}
