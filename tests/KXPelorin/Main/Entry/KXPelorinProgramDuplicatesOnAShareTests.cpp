#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <string>

#include "KXPelorin/Main/Entry/PickedShareSteps.h"

using namespace programtest;

// The user picks a folder on another machine's share in the duplicates page, its server stops
// answering, and the user starts the scan. The window still takes clicks, and SIGTERM ends the
// program through its main loop: the share stays stalled longer than the test waits.
TEST_F(KXPelorinProgramOnAShareAsRoot, TheWindowTakesClicksWhileTheDuplicateScanWaitsOnAStalledShare) {
    const auto share =
        shareInTheHome([](kxptest::FixtureTree& t) { t.file("data/a.txt", "same").file("data/b.txt", "same"); });
    if (!share->mounted()) GTEST_SKIP() << share->why();
    const fs::path folder = share->target() / "data";

    Program program;
    std::string window;
    ASSERT_NO_FATAL_FAILURE(showPage(display, 320, 5, window));  // "Duplicates"
    ASSERT_NO_FATAL_FAILURE(chooseFolder(display, window, 300, 650, folder));

    // Longer than the test waits for the program's end: a program that waits for it fails.
    share->stall(kxptest::BundledProgram::stallLimit);
    press(window, 1016, 661);  // Start scanning
    ASSERT_TRUE(logged("duplicate scan of " + folder.string())) << programLog();
    ASSERT_TRUE(share->waitUntilWaitedOn()) << "the scan never reached the share\n" << programLog();

    // The program opened on Overview: only a line after the click tells it was taken.
    const std::size_t before = programLog().size();
    press(window, 100, 108);  // "Overview" in the module list
    EXPECT_TRUE(MainQueue::runUntil(
        [&] { return programLog().find("module page shown: 1", before) != std::string::npos; },
        kxptest::BundledProgram::hangLimit))
        << "the click waited for the share\n"
        << programLog();
    EXPECT_NE(programLog().find("duplicate page: scanning"), std::string::npos) << programLog();

    endsThroughTheMainLoop(program, *share);
}
