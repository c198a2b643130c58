#include "KXPelorin/Main/Entry/ProgramMain.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <list>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "PLLib/Logs/PLLog.h"
#include "Platform/Dispatch.h"
#include "Platform/ExitHolds.h"
#include "Platform/Layout.h"
#include "support/FakeClock.h"
#include "support/RealTimeWait.h"

using testing::HasSubstr;
using testing::Not;

namespace {

std::string platformVariable() {
    const char* value = std::getenv("QT_QPA_PLATFORM");
    return value ? value : "(unset)";
}

}  // namespace

// The main application and the companion alike: X first (XWayland under a Wayland session),
// Wayland itself only without an X server.
TEST(ProgramMain, EveryProgramPrefersXUnlessThePlatformWasChosen) {
    const ProgramStart start;
    ASSERT_TRUE(start.beforeStart);

    ::unsetenv("QT_QPA_PLATFORM");
    start.beforeStart();
    EXPECT_EQ(platformVariable(), "xcb;wayland");

    ::setenv("QT_QPA_PLATFORM", "wayland", 1);
    start.beforeStart();
    EXPECT_EQ(platformVariable(), "wayland");
}

namespace {

// The watch's line when it ends the wait for the main thread, by where the exit is held and what
// is under way.
struct HeldLine {
    const char* name;
    HeldAt where;
    std::vector<std::string> underWay;
    std::vector<std::string> says;
    std::vector<std::string> saysNot;
};

void PrintTo(const HeldLine& line, std::ostream* out) { *out << line.name; }

class ProgramMainHeldExitLine : public testing::TestWithParam<HeldLine> {};

}  // namespace

// Waiting for a removal is no exit held in the file system: the line gives the true reason and
// names what is under way.
TEST_P(ProgramMainHeldExitLine, GivesTheReasonAndWhatIsUnderWay) {
    const std::string line = programmain::heldExitLine(SIGTERM, GetParam().where, GetParam().underWay);
    EXPECT_EQ(line.rfind("termination signal 15: ", 0), 0u) << line;
    for (const auto& part : GetParam().says) EXPECT_THAT(line, HasSubstr(part));
    for (const auto& part : GetParam().saysNot) EXPECT_THAT(line, Not(HasSubstr(part)));
}

INSTANTIATE_TEST_SUITE_P(
    Reasons, ProgramMainHeldExitLine,
    testing::Values(
        HeldLine{"AStartUp", HeldAt::startUp, {}, {"the exit is held", "before its loop's first turn", "ending without it"}, {"removal"}},
        HeldLine{"TheLoop", HeldAt::loop, {}, {"the exit is held", "the main loop did not take the signal"}, {"removal", "first turn"}},
        HeldLine{"TheExitOnAThreadHeldInTheFileSystem", HeldAt::exit, {}, {"the exit is held", "held in the file system"}, {"removal"}},
        HeldLine{"TheExitWaitingForARemoval",
                 HeldAt::exit,
                 {"RemoveFiles.scpt kxp-script-helper remove_files (process 4242)", "the removal of 2 items"},
                 {"the exit waits for the removal under way: RemoveFiles.scpt kxp-script-helper remove_files (process 4242); the removal of 2 items",
                  "another termination signal", "the session's end", "after 60 s"},
                 {"held in the file system", "the exit is held", "ending without it"}},
        HeldLine{"TheLoopWithARemovalUnderWay",
                 HeldAt::loop,
                 {"the removal of 1 items"},
                 {"the main loop did not take the signal", "the removal of 1 items", "after 60 s"},
                 {"held in the file system", "ending without it"}}),
    [](const testing::TestParamInfo<HeldLine>& info) { return std::string(info.param.name); });

namespace {

std::string logText() {
    PLLog::flush();
    std::string all;
    std::error_code ec;
    for (std::filesystem::recursive_directory_iterator it(platform::Layout::logRoot(), ec), end; !ec && it != end;
         it.increment(ec)) {
        if (!it->is_regular_file()) continue;
        std::ifstream in(it->path());
        all.append(std::istreambuf_iterator<char>(in), {});
    }
    return all;
}

}  // namespace

// The exit's wait on its own thread, for a removal under way named `what`, on a fake clock.
class ProgramMainExit : public testing::Test {
protected:
    void awaitTheRemoval(const std::string& what) {
        holding.emplace();
        platform::dispatch::nameExitHold(*holding, what);
        awaiting = std::async(std::launch::async, [] { return programmain::awaitRemovals(); });
        ASSERT_TRUE(clock.waitForSleepers(1));
    }

    kxptest::FakeClock clock;
    // Before the hold, so that a test ending early lets the wait end before joining it.
    std::future<bool> awaiting;
    std::optional<platform::dispatch::ExitHold> holding;
};

// The exit waits for a removal under way up to its bound, then ends without it; the log names
// what it waited for and what was still under way when it stopped waiting.
TEST_F(ProgramMainExit, TheBoundEndsTheWaitForARemovalAndTheLogNamesIt) {
    ASSERT_NO_FATAL_FAILURE(awaitTheRemoval("the removal of 3 items through the script helper"));

    clock.advance(programmain::kRemovalLimit - std::chrono::seconds(1));
    EXPECT_NE(awaiting.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    clock.advance(std::chrono::seconds(1));

    ASSERT_EQ(awaiting.wait_for(kxptest::scaled(std::chrono::seconds(60))), std::future_status::ready);
    EXPECT_FALSE(awaiting.get());
    const std::string log = logText();
    EXPECT_THAT(log, HasSubstr("exit: waiting for the removal under way: the removal of 3 items through the script helper"));
    EXPECT_THAT(log, HasSubstr("exit: ending without the removal still under way (it did not end within 60 s): the "
                               "removal of 3 items through the script helper"));
}

// Another termination signal or the session's end gives up the wait at once; the log says which.
TEST_F(ProgramMainExit, AnAbandonedWaitSaysWhyInTheLog) {
    ASSERT_NO_FATAL_FAILURE(awaitTheRemoval("the move to the Trash of 1 items"));

    platform::dispatch::abandonExitHolds("the session ended (hangup)");

    ASSERT_EQ(awaiting.wait_for(kxptest::scaled(std::chrono::seconds(60))), std::future_status::ready);
    EXPECT_FALSE(awaiting.get());
    EXPECT_THAT(logText(), HasSubstr("exit: ending without the removal still under way (the session ended (hangup)): "
                                     "the move to the Trash of 1 items"));
}

// With nothing under way the exit neither waits nor logs a wait.
TEST_F(ProgramMainExit, NothingUnderWayIsNoWait) {
    EXPECT_TRUE(programmain::awaitRemovals());
    EXPECT_THAT(logText(), Not(HasSubstr("exit: ")));
}

namespace {

// Removals under way when the exit gives up, each named and run where it says, and what the log
// then says of them.
struct GivenUp {
    const char* name;
    std::vector<std::pair<std::string, platform::dispatch::HeldWork>> underWay;
    std::string says;
    std::vector<std::string> saysNot;
};

void PrintTo(const GivenUp& row, std::ostream* out) { *out << row.name; }

class ProgramMainGivesUp : public testing::TestWithParam<GivenUp> {};

using platform::dispatch::HeldWork;

}  // namespace

// The line the exit leaves when it ends without a removal says what becomes of each: one inside
// this program is cut off where it is, one a helper runs goes on there alone.
TEST_P(ProgramMainGivesUp, TheLogSaysWhatBecomesOfEachRemoval) {
    std::list<platform::dispatch::ExitHold> holds;
    for (const auto& [name, work] : GetParam().underWay) {
        holds.emplace_back();
        platform::dispatch::nameExitHold(holds.back(), name, work);
    }
    platform::dispatch::abandonExitHolds("another termination signal (15)");

    EXPECT_FALSE(programmain::awaitRemovals());

    const std::string log = logText();
    EXPECT_THAT(log, HasSubstr("exit: ending without the removal still under way (another termination signal (15)): " +
                               GetParam().says + "\n"));
    for (const auto& part : GetParam().saysNot) EXPECT_THAT(log, Not(HasSubstr(part)));
}

INSTANTIATE_TEST_SUITE_P(
    Removals, ProgramMainGivesUp,
    testing::Values(
        GivenUp{"LargeFilesInsideTheProgram",
                {{"the removal of 3 large files", HeldWork::inThisProcess}},
                "the removal of 3 large files: cut off inside this program, what it had not done yet stays undone",
                {"finishes it alone"}},
        GivenUp{"TheTrashMoveInsideTheProgram",
                {{"the move to the Trash of 2 items", HeldWork::inThisProcess}},
                "the move to the Trash of 2 items: cut off inside this program, what it had not done yet stays undone",
                {"finishes it alone"}},
        GivenUp{"AHelpersRun",
                {{"RemoveFiles.scpt kxp-script-helper remove_files (process 4242)", HeldWork::inAChildProcess}},
                "RemoveFiles.scpt kxp-script-helper remove_files (process 4242): a helper running it finishes it alone",
                {"cut off"}},
        GivenUp{"BothInTheOrderTaken",
                {{"the clean of the selected junk", HeldWork::inThisProcess},
                 {"flatpak uninstall of app/org.example.Hello/x86_64/stable", HeldWork::inAChildProcess}},
                "the clean of the selected junk: cut off inside this program, what it had not done yet stays undone; "
                "flatpak uninstall of app/org.example.Hello/x86_64/stable: a helper running it finishes it alone",
                {}}),
    [](const testing::TestParamInfo<GivenUp>& info) { return std::string(info.param.name); });
