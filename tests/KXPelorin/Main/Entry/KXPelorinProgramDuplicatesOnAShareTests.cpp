#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>

#include "Platform/UserDefaults.h"
#include "support/BundledProgram.h"
#include "support/FixtureTree.h"
#include "support/StalledShare.h"

#include "KXPelorin/Main/Entry/ProgramFixtures.h"

using testing::HasSubstr;

using namespace programtest;

// The user picks a folder on another machine's share in the duplicates page, its server stops
// answering, and the user starts the scan. The window still takes clicks, and SIGTERM ends the
// program through its main loop: the share stays stalled longer than the test waits.
TEST_F(KXPelorinProgramOnAShareAsRoot, TheWindowTakesClicksWhileTheDuplicateScanWaitsOnAStalledShare) {
    const fs::path own = TestEnvironment::current().root() / "share";
    kxptest::FixtureTree source(own / "source");
    source.file("data/a.txt", "same").file("data/b.txt", "same");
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
    press(window, 100, 320);  // "Duplicates" in the module list
    ASSERT_TRUE(logged("module page shown: 5")) << programLog();
    press(window, 300, 650);  // the place picker's title
    ASSERT_TRUE(windowShown([](int width, int height) { return width < 400 && height < 200 && width > 1; }));
    xdotool({"key", "Down", "Down", "Down", "Return"});  // "Choose folder…"
    const std::string dialog = windowOn(display, folderDialogSized);
    ASSERT_FALSE(dialog.empty()) << programLog();
    // Keys go where the input focus is: to the dialog's folder field once the dialog holds it.
    ASSERT_TRUE(MainQueue::runUntil([&] { return xdotool({"getwindowfocus"}) == dialog + "\n"; }, kRealLimit));
    // With the closing slash the completer has no folder to offer, so Return is the dialog's.
    xdotool({"type", "--delay", "20", (share.target() / "data").string() + "/"});
    xdotool({"key", "Return"});
    ASSERT_TRUE(logged("place picker: folder chosen")) << programLog();

    // Longer than the test waits for the program's end: a program that waits for it fails.
    share.stall(kxptest::BundledProgram::hangLimit + std::chrono::seconds(30));
    press(window, 1016, 661);  // Start scanning
    ASSERT_TRUE(logged("duplicate scan of " + (share.target() / "data").string())) << programLog();
    ASSERT_TRUE(share.waitUntilWaitedOn()) << "the scan never reached the share\n" << programLog();

    // The program opened on Overview: only a line after the click tells it was taken.
    const std::size_t before = programLog().size();
    press(window, 100, 108);  // "Overview" in the module list
    EXPECT_TRUE(MainQueue::runUntil(
        [&] { return programLog().find("module page shown: 1", before) != std::string::npos; },
        kxptest::BundledProgram::hangLimit))
        << "the click waited for the share\n"
        << programLog();
    EXPECT_THAT(programLog(), HasSubstr("duplicate page: scanning"));

    const auto ended = program.endBySignal(SIGTERM);
    EXPECT_TRUE(ended.has_value()) << "the program waited on the share\n" << programLog();
    EXPECT_FALSE(share.releasedByBound()) << programLog();
    EXPECT_THAT(programLog(), HasSubstr("termination signal " + std::to_string(SIGTERM) + ": quitting without asking"));
    if (!ended) {
        ::kill(program.pid(), SIGKILL);
        program.finish();
    }
}
