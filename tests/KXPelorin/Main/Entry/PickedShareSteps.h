#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "KXPelorin/Main/Entry/ProgramFixtures.h"
#include "Platform/UserDefaults.h"
#include "support/BundledProgram.h"
#include "support/FixtureTree.h"
#include "support/StalledShare.h"
#include "support/XDisplay.h"

// What a user does in the real program, on its X display, to scan a folder they picked on another
// machine's share.
namespace programtest {

// A share at ~/server showing what `fill` writes; the program started after this opens on its
// pages, and a signal may end it in the time a test allows.
inline std::unique_ptr<kxptest::StalledShare> shareInTheHome(const std::function<void(kxptest::FixtureTree&)>& fill) {
    const fs::path own = TestEnvironment::current().root() / "share";
    kxptest::FixtureTree source(own / "source");
    fill(source);
    auto share = std::make_unique<kxptest::StalledShare>(source.root(), own / "scratch",
                                                         TestEnvironment::current().home() / "server");
    auto defaults = platform::UserDefaults::standard();
    defaults->set("PrivacyStatus", true);
    defaults->set("AutoLaunchApp", true);
    kxptest::BundledProgram::allowTimedExit();
    return share;
}

// A left click at a point of the window (the window at the top left of the screen).
inline void click(kxptest::XDisplay& display, const std::string& window, int x, int y) {
    display.run({"xdotool", "mousemove", "--window", window, std::to_string(x), std::to_string(y), "click", "1"});
}

// The main window, moved to the top left of the screen, on the page at height `moduleY` of the
// module list, which logs itself as `module`.
inline void showPage(kxptest::XDisplay& display, int moduleY, int module, std::string& window) {
    ASSERT_TRUE(waitUntilRunning());
    window = mainWindowOn(display);
    ASSERT_FALSE(window.empty());
    display.run({"xdotool", "windowmove", "--sync", window, "0", "0"});
    ASSERT_TRUE(logged("main window: shown")) << programLog();
    click(display, window, 100, moduleY);
    ASSERT_TRUE(logged("module page shown: " + std::to_string(module))) << programLog();
}

// "Choose a folder…" in the menu of the place picker whose title is at (x, y), then `folder`
// typed into the dialog.
inline void chooseFolder(kxptest::XDisplay& display, const std::string& window, int x, int y,
                         const fs::path& folder) {
    click(display, window, x, y);
    ASSERT_FALSE(windowOn(display, [](int width, int height) { return width < 400 && height < 200 && width > 1; })
                     .empty());
    display.run({"xdotool", "key", "Down", "Down", "Down", "Return"});
    const std::string dialog = windowOn(display, folderDialogSized);
    ASSERT_FALSE(dialog.empty()) << programLog();
    // Keys go where the input focus is: to the dialog's folder field once the dialog holds it.
    ASSERT_TRUE(
        MainQueue::runUntil([&] { return display.run({"xdotool", "getwindowfocus"}) == dialog + "\n"; }, kRealLimit));
    // With the closing slash the completer has no folder to offer, so Return is the dialog's.
    display.run({"xdotool", "type", "--delay", "20", folder.string() + "/"});
    display.run({"xdotool", "key", "Return"});
    // The pick touches the share on the main thread (the dialog's listing).
    ASSERT_TRUE(logged("place picker: folder chosen")) << programLog();
    // The next click is the window's only once the modal dialog is gone from the screen, which
    // a loaded machine takes a while to show.
    ASSERT_TRUE(MainQueue::runUntil([&] { return windowOn(display, folderDialogSized).empty(); }, kRealLimit))
        << "the folder dialog stayed on the screen\n"
        << programLog();
}

// SIGTERM ends the program through its main loop while the share stays stalled: the main thread
// never waited on it.
inline void endsThroughTheMainLoop(Program& program, const kxptest::StalledShare& share) {
    const auto ended = program.endBySignal(SIGTERM);
    EXPECT_TRUE(ended.has_value()) << "the program waited on the share\n" << programLog();
    EXPECT_FALSE(share.releasedByBound()) << programLog();
    EXPECT_THAT(programLog(),
                testing::HasSubstr("termination signal " + std::to_string(SIGTERM) + ": quitting without asking"));
    if (!ended) {
        ::kill(program.pid(), SIGKILL);
        program.finish();
    }
}

}  // namespace programtest
