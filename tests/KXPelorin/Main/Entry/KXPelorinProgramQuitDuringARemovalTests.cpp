#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Platform/UserDefaults.h"
#include "support/AppBundleFixture.h"
#include "support/BundledProgram.h"
#include "support/FixtureTree.h"
#include "support/ProgramLog.h"
#include "support/TestEnvironment.h"
#include "support/XDisplay.h"

#include "KXPelorin/Main/Entry/ProgramFixtures.h"

using kxptest::TestEnvironment;
using testing::HasSubstr;

using namespace programtest;

namespace {

namespace fs = std::filesystem;

// The end of the uninstaller's removal, once the script helper has answered.
constexpr const char* kRemovalEnds = "⏳文件移除操作完成";

// The program waits for the whole removal and its progress to the end before it ends: on a loaded
// machine that is well past the usual hang bound. Only a hang guard, below the test's own timeout.
constexpr std::chrono::seconds kRemovalHangLimit{60};

// The paths the removal's start line lists: ["a", "b"].
std::vector<std::string> listedPaths(const std::string& log) {
    std::vector<std::string> paths;
    const auto start = log.find(kRemovalStarts);
    if (start == std::string::npos) return paths;
    const auto end = log.find("]\n", start);
    std::string list = log.substr(start, end == std::string::npos ? std::string::npos : end - start);
    for (auto open = list.find('"'); open != std::string::npos; open = list.find('"', open + 1)) {
        const auto close = list.find('"', open + 1);
        if (close == std::string::npos) break;
        paths.push_back(list.substr(open + 1, close - open - 1));
        open = close;
    }
    return paths;
}

std::string contentOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The program on a private X display, so that its window takes real clicks.
class KXPelorinProgramQuitDuringARemoval : public KXPelorinProgram {
protected:
    void SetUp() override {
        KXPelorinProgram::SetUp();
        if (IsSkipped()) return;
        if (display.display().empty()) GTEST_SKIP() << "Xvfb could not be started";
        display.becomeDisplayOfChildren();
    }

    // A left click at a point of the window (the window at the top left of the screen).
    void press(const std::string& window, int x, int y) {
        display.run({"xdotool", "mousemove", "--window", window, std::to_string(x), std::to_string(y), "click", "1"});
    }

    kxptest::XDisplay display{"1440x900x24"};
};

}  // namespace

// An application of the user's is uninstalled, and SIGTERM comes once its removal has started: the
// removal through the script helper finishes before the program ends. Every file it was given is
// gone, nothing else is touched, and its outcome is in the log.
TEST_F(KXPelorinProgramQuitDuringARemoval, SigtermWhileAnApplicationIsRemovedLetsTheRemovalFinish) {
    const fs::path home = TestEnvironment::current().home();
    const fs::path bundle = kxptest::makeAppBundle(home / "Applications", "Bulky", "com.example.bulky", {});
    // Enough files that the removal is still under way when the quit comes.
    for (int folder = 0; folder < 160; ++folder) {
        const fs::path resources = bundle / "Contents/Resources" / ("r" + std::to_string(folder));
        fs::create_directories(resources);
        for (int file = 0; file < 250; ++file) std::ofstream(resources / ("f" + std::to_string(file)));
    }
    // Beside the bundle and elsewhere in the home: what the removal must leave.
    kxptest::FixtureTree(home).file("Applications/notes.txt", "kept").file("Documents/report.txt", "kept");
    auto defaults = platform::UserDefaults::standard();
    defaults->set("PrivacyStatus", true);  // the program opens on its pages
    defaults->set("AutoLaunchApp", true);  // a quit asks nothing
    kxptest::BundledProgram::allowTimedExit();

    Program program;
    ASSERT_TRUE(waitUntilRunning());
    const std::string window = mainWindowOn(display);
    ASSERT_FALSE(window.empty());
    display.run({"xdotool", "windowmove", "--sync", window, "0", "0"});

    // Each click waits for the program to log that what it aims at stands still on screen.
    ASSERT_TRUE(logged("main window: shown")) << programLog();
    press(window, 100, 214);  // "Uninstaller" in the module list
    // The page slides in: a click before it stands still lands on what it covers.
    ASSERT_TRUE(logged("module page shown: 3")) << programLog();
    ASSERT_NO_FATAL_FAILURE(uninstallTheOnlyApplication([&](int x, int y) { press(window, x, y); }));

    const auto ended = program.endBySignal(SIGTERM, kRemovalHangLimit);
    ASSERT_TRUE(ended.has_value()) << "the program did not end\n" << programLog();

    const std::string log = programLog();
    // The quit came while the removal was under way: otherwise this test tests nothing.
    const std::string quitLine = "termination signal " + std::to_string(SIGTERM) + ":";
    const auto quit = log.find(quitLine);
    const auto done = log.find(kRemovalEnds);
    ASSERT_NE(quit, std::string::npos) << log;
    ASSERT_NE(done, std::string::npos) << log;
    EXPECT_LT(quit, done) << "the removal had ended when the quit came\n" << log;
    const auto listed = listedPaths(log);
    EXPECT_THAT(listed, testing::Contains(bundle.string())) << log;
    for (const auto& path : listed) {
        std::error_code ec;
        EXPECT_FALSE(fs::exists(fs::symlink_status(path, ec))) << path << " is left";
    }
    EXPECT_EQ(contentOf(home / "Applications/notes.txt"), "kept");
    EXPECT_EQ(contentOf(home / "Documents/report.txt"), "kept");
    EXPECT_THAT(log, HasSubstr(std::string(kRemovalEnds) + "，失败 0 个"));
    // How long the removal went on after the quit depends on the machine; the log tells.
    const auto quitAt = kxptest::loggedAt(log, quitLine);
    const auto doneAt = kxptest::loggedAt(log, kRemovalEnds);
    if (quitAt && doneAt)
        std::fprintf(stderr, "the removal ended %lld ms after the quit was taken\n",
                     static_cast<long long>(
                         std::chrono::duration_cast<std::chrono::milliseconds>(*doneAt - *quitAt).count()));
}
