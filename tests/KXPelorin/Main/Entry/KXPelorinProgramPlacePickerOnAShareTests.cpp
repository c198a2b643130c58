#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <utility>

#include "Platform/UserDefaults.h"
#include "support/BundledProgram.h"
#include "support/FixtureTree.h"
#include "support/MainQueue.h"
#include "support/StalledShare.h"
#include "support/TestEnvironment.h"

#include "KXPelorin/Main/Entry/ProgramFixtures.h"

using testing::HasSubstr;
using testing::Not;

namespace {

using namespace programtest;

// How the user leaves the folder dialog: the button's offset from the dialog's bottom right
// corner (its buttons stand one above the other at its right edge).
struct Leaving {
    const char* button;
    int fromRight;
    int fromBottom;
    bool chooses;  // the home, the folder the dialog shows
};

void PrintTo(const Leaving& leaving, std::ostream* out) { *out << leaving.button; }

class KXPelorinProgramPlacePickerOnAShareAsRoot : public KXPelorinProgramOnAShareAsRoot,
                                                  public testing::WithParamInterface<Leaving> {
protected:
    // The program opens on its pages, quits without asking, and its exit is timed.
    void SetUp() override {
        KXPelorinProgramOnAShareAsRoot::SetUp();
        if (IsSkipped()) return;
        auto defaults = platform::UserDefaults::standard();
        defaults->set("PrivacyStatus", true);
        defaults->set("AutoLaunchApp", true);
        kxptest::BundledProgram::allowTimedExit();
    }

    // The share at ~/server, serving what `fill` puts in its source; the test skips when it is not
    // mounted.
    static std::unique_ptr<kxptest::StalledShare> shareAtHome(const std::function<void(kxptest::FixtureTree&)>& fill) {
        const fs::path own = kxptest::TestEnvironment::current().root() / "share";
        kxptest::FixtureTree source(own / "source");
        fill(source);
        return std::make_unique<kxptest::StalledShare>(source.root(), own / "scratch",
                                                       kxptest::TestEnvironment::current().home() / "server");
    }

    // The started program's main window at the screen's top left, showing the page of `module`,
    // whose entry in the module list is at `y`; empty when it never came.
    std::string mainWindowOnPage(int y, int module) {
        if (!waitUntilRunning()) return {};
        const std::string window = mainWindowOn(display);
        if (window.empty()) return {};
        xdotool({"windowmove", "--sync", window, "0", "0"});
        if (!logged("main window: shown")) return {};
        press(window, 100, y);
        return logged("module page shown: " + std::to_string(module)) ? window : std::string();
    }

    // A line the program logs for the `times`th time within the hang bound: a window held by the
    // share logs none.
    bool loggedSoon(const std::string& line, int times = 1) {
        return kxptest::MainQueue::runUntil([&] { return timesLogged(line) >= times; },
                                            kxptest::BundledProgram::hangLimit);
    }
    static int timesLogged(const std::string& line) {
        const std::string log = programLog();
        int times = 0;
        for (auto at = log.find(line); at != std::string::npos; at = log.find(line, at + line.size())) ++times;
        return times;
    }

    // The size of a shown window, from xdotool's shell output.
    std::pair<int, int> sizeOf(const std::string& window) {
        const std::string shell = xdotool({"getwindowgeometry", "--shell", window});
        const auto width = shell.find("WIDTH="), height = shell.find("HEIGHT=");
        if (width == std::string::npos || height == std::string::npos) return {0, 0};
        return {std::stoi(shell.substr(width + 6)), std::stoi(shell.substr(height + 7))};
    }
};

}  // namespace

// "Choose folder…" opens its dialog on the home, which holds another machine's share whose server
// has stopped answering: the dialog's list waits on the share. Leaving the dialog closes it at
// once, twice in a row, the window takes the next click, and SIGTERM ends the program through its
// main loop, all while the share stays stalled.
TEST_P(KXPelorinProgramPlacePickerOnAShareAsRoot, LeavingTheDialogNeverWaitsOnTheShare) {
    const auto share = shareAtHome([](kxptest::FixtureTree& source) { source.file("data/kept.txt", "kept"); });
    if (!share->mounted()) GTEST_SKIP() << share->why();

    Program program;
    const std::string window = mainWindowOnPage(267, 4);  // "Large Files" in the module list
    ASSERT_FALSE(window.empty()) << programLog();

    // Longer than the test waits for anything: a program that waits for the share fails first.
    share->stall(kxptest::BundledProgram::stallLimit);
    // The dialog opens again while its thread still waits on the share; the next page clicked
    // after each is a page not shown yet.
    const std::pair<int, int> nextPages[] = {{214, 3}, {320, 5}};  // Uninstaller, Duplicates
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "the dialog's first opening" : "its second opening");
        if (round > 0) {
            press(window, 100, 267);  // "Large Files" again
            ASSERT_TRUE(loggedSoon("module page shown: 4", 2)) << programLog();
        }
        press(window, 300, 650);  // the place picker's title, wherever its arrow stands after a choice
        ASSERT_TRUE(windowShown([](int width, int height) { return width < 400 && height < 200 && width > 1; }));
        xdotool({"key", "Down", "Down", "Down", "Return"});  // "Choose folder…", which opens on the home
        const std::string dialog = windowOn(display, folderDialogSized);
        ASSERT_FALSE(dialog.empty()) << programLog();
        // The dialog's list is held: its thread waits on the share for the home's listing.
        if (round == 0) {
            ASSERT_TRUE(share->waitUntilWaitedOn()) << "the dialog never listed the home\n" << programLog();
        }

        const auto [width, height] = sizeOf(dialog);
        press(dialog, width - GetParam().fromRight, height - GetParam().fromBottom);
        EXPECT_TRUE(windowShown(folderDialogSized, false)) << "the dialog stayed\n" << programLog();
        if (GetParam().chooses) {
            EXPECT_TRUE(loggedSoon("place picker: folder chosen", round + 1)) << programLog();
        }
        const auto [y, module] = nextPages[round];
        press(window, 100, y);
        ASSERT_TRUE(loggedSoon("module page shown: " + std::to_string(module)))
            << "the window took no click\n" << programLog();
    }

    const auto ended = program.endBySignal(SIGTERM);
    EXPECT_TRUE(ended.has_value()) << "the program waited on the share\n" << programLog();
    const std::string log = programLog();
    EXPECT_THAT(log, HasSubstr("termination signal " + std::to_string(SIGTERM) + ": quitting without asking"));
    EXPECT_THAT(log, Not(HasSubstr("the exit is held")));
    if (!GetParam().chooses) {
        EXPECT_THAT(log, Not(HasSubstr("place picker: folder chosen")));
    }
    EXPECT_FALSE(share->releasedByBound()) << log;
    if (!ended) {
        ::kill(program.pid(), SIGKILL);
        program.finish();
    }
}

INSTANTIATE_TEST_SUITE_P(Buttons, KXPelorinProgramPlacePickerOnAShareAsRoot,
                         testing::Values(Leaving{"Cancel", 52, 24, false}, Leaving{"Choose", 52, 54, true}),
                         [](const testing::TestParamInfo<Leaving>& info) { return std::string(info.param.button); });
