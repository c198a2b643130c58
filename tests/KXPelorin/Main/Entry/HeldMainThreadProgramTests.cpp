#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <ostream>
#include <string>

#include "KXPelorin/Main/Entry/ProgramFixtures.h"
#include "Platform/UserDefaults.h"
#include "support/BundledProgram.h"
#include "support/FixtureTree.h"
#include "support/StalledShare.h"

using programtest::kRealLimit;
using programtest::MainQueue;
using programtest::TestEnvironment;
using testing::HasSubstr;
using testing::Not;
namespace fs = std::filesystem;

namespace {

// The SigBlk mask of /proc/<pid>/task/<tid>/status for SIGHUP, SIGINT and SIGTERM.
constexpr unsigned long long kTerminationMask = (1ull << (SIGHUP - 1)) | (1ull << (SIGINT - 1)) | (1ull << (SIGTERM - 1));

// The threads of `pid` (by name and id) that do not block all three termination signals.
std::string threadsLettingTheSignalsThrough(pid_t pid) {
    std::string open;
    std::error_code ec;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::ifstream status(task.path() / "status");
        std::string name, blocked;
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("Name:", 0) == 0) name = line.substr(5);
            if (line.rfind("SigBlk:", 0) == 0) blocked = line.substr(7);
        }
        if (blocked.empty()) continue;  // the thread ended meanwhile
        if ((std::stoull(blocked, nullptr, 16) & kTerminationMask) != kTerminationMask)
            open += task.path().filename().string() + name + " ";
    }
    return ec ? "cannot list the threads" : open;
}

struct Blocking {
    const char* name;
    fs::path executable;  // under the bundle
    std::string (*identifier)();
};

class ProgramThreadsBlockTheSignals : public programtest::KXPelorinProgram, public testing::WithParamInterface<Blocking> {};

}  // namespace

// Every thread of the running program, its libraries' too, blocks the signals: only the watch
// takes them, so none lands on a thread held in the file system.
TEST_P(ProgramThreadsBlockTheSignals, InEveryThread) {
    const fs::path executable = TestEnvironment::bundleDir() / GetParam().executable;
    ASSERT_TRUE(fs::exists(executable)) << executable;
    // The main program starts no companion that would outlive the test.
    auto defaults = platform::UserDefaults::standard();
    defaults->set("AutoLaunchApp", false);
    defaults->set("ManualAutoLaunch", true);
    kxptest::BundledProgram program(executable);
    ASSERT_TRUE(MainQueue::runUntil([] { return platform::Workspace::isRunning(GetParam().identifier()); }, kRealLimit));

    EXPECT_EQ(threadsLettingTheSignalsThrough(program.pid()), "");

    ASSERT_EQ(::kill(program.pid(), SIGTERM), 0);
    EXPECT_EQ(program.finish(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    BothPrograms, ProgramThreadsBlockTheSignals,
    testing::Values(Blocking{"Main", "KXPelorin.app/Contents/MacOS/KXPelorin", &PLMacroDefines::mainBundleIdentifer},
                    Blocking{"Companion",
                             "KXPelorin.app/Contents/Library/LoginItems/KXPelorinMenu.app/Contents/MacOS/KXPelorinMenu",
                             &PLMacroDefines::trayBundleIdentifer}),
    [](const testing::TestParamInfo<Blocking>& info) { return std::string(info.param.name); });

namespace {

std::string heldProgramLog() { return kxptest::programLog("HeldMainThreadProgram.log"); }

bool heldProgramLogged(const std::string& line) {
    return MainQueue::runUntil([&] { return heldProgramLog().find(line) != std::string::npos; }, kRealLimit);
}

// The program's main thread is held on a share as root, on a private X display.
class HeldMainThreadProgramAsRoot : public testing::Test {
protected:
    void SetUp() override {
        if (!TestEnvironment::runningAsRoot()) GTEST_SKIP() << "a FUSE share needs root";
        if (display.display().empty()) GTEST_SKIP() << "Xvfb could not be started";
        display.becomeDisplayOfChildren();
    }

    kxptest::XDisplay display;
};

}  // namespace

namespace {

// The held program on a share that stops answering, its main thread in a lookup there (before its
// loop's first turn when `atStart`): SIGTERM ends it through the watch, which logs `line`.
void endsThroughTheWatch(bool atStart, const std::string& line) {
    const fs::path own = TestEnvironment::current().root() / "share";
    kxptest::FixtureTree source(own / "source");
    source.file("data/held.txt", "held");
    kxptest::StalledShare share(source.root(), own / "scratch", own / "mount");
    if (!share.mounted()) GTEST_SKIP() << share.why();
    ::setenv("KXP_HELD_PATH", (share.target() / "data/held.txt").c_str(), 1);
    if (atStart) ::setenv("KXP_HELD_AT_START", "1", 1);
    kxptest::BundledProgram::allowTimedExit();
    // Longer than the test waits for the program's end: a program that waits for it fails.
    share.stall(kxptest::BundledProgram::stallLimit);

    kxptest::BundledProgram program(KXP_HELD_MAIN_THREAD_PROGRAM);
    ASSERT_TRUE(heldProgramLogged("held program: looking up")) << heldProgramLog();
    ASSERT_TRUE(share.waitUntilWaitedOn()) << "the lookup never reached the share\n" << heldProgramLog();

    const auto ended = program.endBySignal(SIGTERM);
    EXPECT_TRUE(ended.has_value()) << "the program waited on the share\n" << heldProgramLog();
    EXPECT_FALSE(share.releasedByBound()) << heldProgramLog();
    EXPECT_THAT(heldProgramLog(), HasSubstr(line));
    EXPECT_THAT(heldProgramLog(), Not(HasSubstr("held program: the lookup ended")));
    if (!ended) {
        ::kill(program.pid(), SIGKILL);
        program.finish();
    }
}

}  // namespace

// A signal sent to the process would go to its main thread, which waits on the share and never
// runs a handler: the watch takes it, and ends the process when the loop does not.
TEST_F(HeldMainThreadProgramAsRoot, SigtermEndsItThroughTheWatchWhileItsMainThreadWaitsOnAStalledShare) {
    endsThroughTheWatch(false, "termination signal " + std::to_string(SIGTERM) + ": the exit is held");
}

// Held so during start-up, before its main loop ever turned: the watch its first step armed ends
// it, with its longer grace, and says where it was held.
TEST_F(HeldMainThreadProgramAsRoot, SigtermEndsAStartUpHeldInALookupOnAStalledShare) {
    endsThroughTheWatch(true, "termination signal " + std::to_string(SIGTERM) +
                                  ": the exit is held: the main thread did not take the signal before its loop's "
                                  "first turn");
}

namespace {

// The held program's log as its file on `share` holds it; "" while there is none.
std::string logOnTheShare(const kxptest::StalledShare& share) {
    std::error_code ec;
    for (fs::recursive_directory_iterator it(share.target(), ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().filename() != "HeldMainThreadProgram.log") continue;
        std::ifstream in(it->path());
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    return "";
}

struct LogOnAShare {
    const char* name;
    bool removal;  // a removal inside the program is under way, and never ends
};

void PrintTo(const LogOnAShare& row, std::ostream* out) { *out << row.name; }

class HeldProgramLogOnAShareAsRoot : public HeldMainThreadProgramAsRoot, public testing::WithParamInterface<LogOnAShare> {};

}  // namespace

// The program's log folder lies on another machine's share, whose server stops answering. SIGTERM
// ends the program all the same, within the hang bound: the exit's wait for its log ends at its own
// bound, and the lines the share holds are lost. Alike once the exit has given up a removal under
// way (a further signal). The line the loop logs on taking the signal is never written: the program
// ended while the share held it.
TEST_P(HeldProgramLogOnAShareAsRoot, SigtermEndsItWhileItsLogWaitsOnAStalledShare) {
    const fs::path own = TestEnvironment::current().root() / "share";
    kxptest::FixtureTree source(own / "source");
    kxptest::FixtureTree local(own / "local");
    local.file("here.txt", "here");
    kxptest::StalledShare share(source.root(), own / "scratch", own / "state");
    if (!share.mounted()) GTEST_SKIP() << share.why();
    ::setenv("KXP_HELD_STATE_HOME", share.target().c_str(), 1);
    ::setenv("KXP_HELD_PATH", local.path("here.txt").c_str(), 1);
    if (GetParam().removal) ::setenv("KXP_HELD_REMOVAL", "1", 1);
    kxptest::BundledProgram::allowTimedExit();

    kxptest::BundledProgram program(KXP_HELD_MAIN_THREAD_PROGRAM);
    // Its last line before the stall: its loop runs, and its log is written on the share.
    const std::string started = "held program: the lookup ended";
    ASSERT_TRUE(MainQueue::runUntil([&] { return logOnTheShare(share).find(started) != std::string::npos; }, kRealLimit))
        << logOnTheShare(share);
    if (GetParam().removal) {
        ASSERT_THAT(logOnTheShare(share), HasSubstr("held program: a removal under way"));
    }

    // Longer than the test waits for the program's end: a program that waits for it fails.
    share.stall(kxptest::BundledProgram::stallLimit);
    // With a removal under way the exit waits for it, until a further signal gives it up: one of
    // another number, which a SIGTERM still pending cannot swallow.
    if (GetParam().removal) {
        ASSERT_EQ(::kill(program.pid(), SIGTERM), 0);
    }
    const auto ended = program.endBySignal(GetParam().removal ? SIGINT : SIGTERM);
    EXPECT_TRUE(ended.has_value()) << "the program waited on the share";
    if (!ended) {
        ::kill(program.pid(), SIGKILL);
        program.finish();
    }
    EXPECT_FALSE(share.releasedByBound());

    // The share answers again.
    share.release();
    const std::string log = logOnTheShare(share);
    EXPECT_THAT(log, HasSubstr(started));
    EXPECT_THAT(log, Not(HasSubstr("termination signal " + std::to_string(SIGTERM) + ": the loop took it")));
}

INSTANTIATE_TEST_SUITE_P(Exits, HeldProgramLogOnAShareAsRoot,
                         testing::Values(LogOnAShare{"NothingUnderWay", false}, LogOnAShare{"AfterGivingUpARemoval", true}),
                         [](const testing::TestParamInfo<LogOnAShare>& info) { return std::string(info.param.name); });
