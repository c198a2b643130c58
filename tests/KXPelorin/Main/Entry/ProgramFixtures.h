#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "PLLib/Utility/PLMacroDefines.h"
#include "Platform/Workspace.h"
#include "support/BundledProgram.h"
#include "support/MainQueue.h"
#include "support/ProgramLog.h"
#include "support/TestEnvironment.h"
#include "support/XDisplay.h"

// The real main program started from the bundle, and the displays its window tests click on.
namespace programtest {

using kxptest::MainQueue;
using kxptest::TestEnvironment;
namespace fs = std::filesystem;

inline constexpr auto kRealLimit = kxptest::BundledProgram::realLimit;

// The main application as the bundle holds it.
class Program : public kxptest::BundledProgram {
public:
    Program() : BundledProgram(TestEnvironment::bundleDir() / "KXPelorin.app/Contents/MacOS/KXPelorin") {}
};

inline bool waitUntilRunning() {
    return MainQueue::runUntil([] { return platform::Workspace::isRunning(PLMacroDefines::mainBundleIdentifer()); },
                               kRealLimit);
}

inline std::string programLog() { return kxptest::programLog("KXPelorin.log"); }

class KXPelorinProgram : public testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists(TestEnvironment::bundleDir() / "KXPelorin.app/Contents/MacOS/KXPelorin"))
            GTEST_SKIP() << "the bundle of this build holds no KXPelorin program";
        PLMacroDefines::setIsAppStoreVersion(false);
    }
    void TearDown() override {
        // The program starts the bundled companion, which outlives it: it ends before the bus does.
        const std::string companion = PLMacroDefines::trayBundleIdentifer();
        if (platform::Workspace::isRunning(companion)) platform::Workspace::terminate(companion);
        EXPECT_TRUE(MainQueue::runUntil([&] { return !platform::Workspace::isRunning(companion); }, kRealLimit));
    }
};

// A shown window of the program's class on `display` whose size (width, height) `fits`; empty when
// none came.
inline std::string windowOn(kxptest::XDisplay& display, const std::function<bool(int, int)>& fits) {
    std::string found;
    MainQueue::runUntil(
        [&] {
            std::istringstream windows(
                display.run({"xdotool", "search", "--onlyvisible", "--classname", "^KXPelorin$"}));
            for (std::string window; windows >> window;) {
                const std::string shell = display.run({"xdotool", "getwindowgeometry", "--shell", window});
                const auto width = shell.find("WIDTH="), height = shell.find("HEIGHT=");
                if (width != std::string::npos && height != std::string::npos &&
                    fits(std::stoi(shell.substr(width + 6)), std::stoi(shell.substr(height + 7))))
                    found = window;
            }
            return !found.empty();
        },
        kRealLimit);
    return found;
}

// The program's main window: the large one (Qt keeps a 1 × 1 one too).
inline std::string mainWindowOn(kxptest::XDisplay& display) {
    return windowOn(display, [](int width, int) { return width > 100; });
}

class KXPelorinProgramElevationAsRoot : public KXPelorinProgram {
protected:
    void SetUp() override {
        KXPelorinProgram::SetUp();
        if (IsSkipped()) return;
        if (!TestEnvironment::runningAsRoot())
            GTEST_SKIP() << "as root the program runs the privileged helper itself, so a stand-in can take its place";
        if (display.display().empty()) GTEST_SKIP() << "Xvfb could not be started";
        display.becomeDisplayOfChildren();
    }

    std::string xdotool(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), "xdotool");
        return display.run(arguments);
    }

    // A left click at a point of the window (the window at the top left of the screen).
    void press(const std::string& window, int x, int y) {
        xdotool({"mousemove", "--window", window, std::to_string(x), std::to_string(y), "click", "1"});
    }

    kxptest::XDisplay display{"1440x900x24"};
};

inline bool logged(const std::string& line) {
    return MainQueue::runUntil([&] { return programLog().find(line) != std::string::npos; }, kRealLimit);
}

// The start of the uninstaller's removal through the script helper, which lists what it removes.
inline constexpr const char* kRemovalStarts = "🚀 ViaCombine 移除......";

// On the uninstaller's page (window at the top left): scans, ticks the only application, and
// confirms its removal, each click once the program logged that its target stands still.
inline void uninstallTheOnlyApplication(const std::function<void(int, int)>& press) {
    ASSERT_TRUE(logged("uninstaller page: start")) << programLog();
    press(1015, 661);  // Start scanning
    ASSERT_TRUE(logged("uninstaller: scan starts")) << programLog();
    ASSERT_TRUE(logged("uninstaller page: result")) << programLog();
    ASSERT_TRUE(logged("uninstaller: related files of all applications loaded")) << programLog();
    press(259, 152);  // the application's box: the only one
    ASSERT_TRUE(logged("uninstaller: 1 application selected")) << programLog();
    press(1015, 663);  // Uninstall
    ASSERT_TRUE(logged("uninstaller page: confirm")) << programLog();
    press(796, 593);  // Uninstall, in the confirm dialog
    ASSERT_TRUE(logged(kRemovalStarts)) << programLog();
}

// The program on a private X display, as root: it sees the test's FUSE share.
class KXPelorinProgramOnAShareAsRoot : public KXPelorinProgramElevationAsRoot {
protected:
    // A window of the program's whose size `fits` is shown, or (`shown` false) none is any more.
    bool windowShown(const std::function<bool(int, int)>& fits, bool shown = true) {
        return MainQueue::runUntil(
            [&] {
                std::istringstream windows(xdotool({"search", "--onlyvisible", "--class", "KXPelorin"}));
                bool any = false;
                for (std::string window; windows >> window;) {
                    const std::string shell = xdotool({"getwindowgeometry", "--shell", window});
                    const auto width = shell.find("WIDTH="), height = shell.find("HEIGHT=");
                    if (width != std::string::npos && height != std::string::npos &&
                        fits(std::stoi(shell.substr(width + 6)), std::stoi(shell.substr(height + 7))))
                        any = true;
                }
                return any == shown;
            },
            kRealLimit);
    }
};

// The folder dialog: smaller than the main window, larger than a menu.
inline bool folderDialogSized(int width, int height) { return width > 400 && width < 1000 && height > 200 && height < 700; }

}  // namespace programtest
