#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>

#include "Platform/UserDefaults.h"
#include "support/BundledProgram.h"
#include "support/FixtureTree.h"
#include "support/MainQueue.h"
#include "support/StalledShare.h"
#include "support/TestEnvironment.h"

#include "KXPelorin/Main/Entry/ProgramFixtures.h"

using kxptest::MainQueue;
using kxptest::TestEnvironment;
using testing::HasSubstr;
using testing::Not;

using namespace programtest;

namespace {

namespace fs = std::filesystem;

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
    // A line the program logs within the hang bound: a window held by the share takes none.
    bool loggedSoon(const std::string& line) {
        return MainQueue::runUntil([&] { return programLog().find(line) != std::string::npos; },
                                   kxptest::BundledProgram::hangLimit);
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
// once, the window takes the next click, and SIGTERM ends the program through its main loop, all
// while the share stays stalled.
TEST_P(KXPelorinProgramPlacePickerOnAShareAsRoot, LeavingTheDialogNeverWaitsOnTheShare) {
    const fs::path own = TestEnvironment::current().root() / "share";
    kxptest::FixtureTree source(own / "source");
    source.file("data/kept.txt", "kept");
    const fs::path home = TestEnvironment::current().home();
    kxptest::StalledShare share(source.root(), own / "scratch", home / "server");
    if (!share.mounted()) GTEST_SKIP() << share.why();
    auto defaults = platform::UserDefaults::standard();
    defaults->set("PrivacyStatus", true);  // the program opens on its pages
    defaults->set("AutoLaunchApp", true);
    kxptest::BundledProgram::allowTimedExit();

    Program program;
    ASSERT_TRUE(waitUntilRunning());
    const std::string window = mainWindowOn(display);
    ASSERT_FALSE(window.empty());
    xdotool({"windowmove", "--sync", window, "0", "0"});
    ASSERT_TRUE(logged("main window: shown")) << programLog();
    press(window, 100, 267);  // "Large Files" in the module list
    ASSERT_TRUE(logged("module page shown: 4")) << programLog();

    // Longer than the test waits for anything: a program that waits for the share fails first.
    share.stall(kxptest::BundledProgram::hangLimit + std::chrono::seconds(30));
    press(window, 478, 650);  // the place picker's arrow
    ASSERT_TRUE(windowShown([](int width, int height) { return width < 400 && height < 200 && width > 1; }));
    xdotool({"key", "Down", "Down", "Down", "Return"});  // "Choose folder…", which opens on the home
    const std::string dialog = windowOn(display, folderDialogSized);
    ASSERT_FALSE(dialog.empty()) << programLog();
    // The dialog's list is held: its thread waits on the share for the home's listing.
    ASSERT_TRUE(share.waitUntilWaitedOn()) << "the dialog never listed the home\n" << programLog();

    const auto [width, height] = sizeOf(dialog);
    press(dialog, width - GetParam().fromRight, height - GetParam().fromBottom);
    EXPECT_TRUE(windowShown(folderDialogSized, false)) << "the dialog stayed\n" << programLog();
    if (GetParam().chooses) {
        EXPECT_TRUE(loggedSoon("place picker: folder chosen")) << programLog();
    }
    press(window, 100, 214);  // "Uninstaller" in the module list
    EXPECT_TRUE(loggedSoon("module page shown: 3")) << "the window took no click\n" << programLog();

    const auto ended = program.endBySignal(SIGTERM);
    EXPECT_TRUE(ended.has_value()) << "the program waited on the share\n" << programLog();
    const std::string log = programLog();
    EXPECT_THAT(log, HasSubstr("termination signal " + std::to_string(SIGTERM) + ": quitting without asking"));
    EXPECT_THAT(log, Not(HasSubstr("the exit is held")));
    if (!GetParam().chooses) {
        EXPECT_THAT(log, Not(HasSubstr("place picker: folder chosen")));
    }
    EXPECT_FALSE(share.releasedByBound()) << log;
    if (!ended) {
        ::kill(program.pid(), SIGKILL);
        program.finish();
    }
}

INSTANTIATE_TEST_SUITE_P(Buttons, KXPelorinProgramPlacePickerOnAShareAsRoot,
                         testing::Values(Leaving{"Cancel", 52, 24, false}, Leaving{"Choose", 52, 54, true}),
                         [](const testing::TestParamInfo<Leaving>& info) { return std::string(info.param.button); });
