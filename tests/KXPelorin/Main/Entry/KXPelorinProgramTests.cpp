#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "KXPelorin/Main/Update/UpdateTestSupport.h"
#include "KXPelorin/Utils/Extension/UserDefaultsExtension.h"
#include "PLLib/Extension/StringExtension.h"
#include "PLLib/Utility/PLMacroDefines.h"
#include "Platform/UniqueFd.h"
#include "Platform/UserDefaults.h"
#include "Platform/Workspace.h"
#include "Platform/DistributedNotificationCenter.h"
#include "support/BundledProgram.h"
#include "support/ChildProcess.h"
#include "support/ChildReport.h"
#include "support/CompanionProcess.h"
#include "support/FixtureTree.h"
#include "support/MainQueue.h"
#include "support/PrivateSessionBus.h"
#include "support/ProgramLog.h"
#include "support/StalledShare.h"
#include "support/TestEnvironment.h"
#include "support/TlsTestServer.h"
#include "support/XDisplay.h"

#include "KXPelorin/Main/Entry/PickedShareSteps.h"
#include "KXPelorin/Main/Entry/ProgramFixtures.h"

using kxptest::loggedAt;
using kxptest::MainQueue;
using kxptest::TestEnvironment;
using testing::HasSubstr;
using testing::Not;

using namespace programtest;

namespace {

namespace fs = std::filesystem;


}  // namespace

class KXPelorinProgramSignal : public KXPelorinProgram, public testing::WithParamInterface<int> {};

TEST_P(KXPelorinProgramSignal, EndsItAtOnceWithoutAskingEvenWhenItWouldAsk) {
    const int signalNumber = GetParam();
    // A quit request would show the exit confirmation now, and the launch leaves that so.
    auto defaults = platform::UserDefaults::standard();
    defaults->set("AutoLaunchApp", false);
    defaults->set("ManualAutoLaunch", true);
    Program program;
    ASSERT_TRUE(waitUntilRunning());
    // Once its loop turns: before that, a turn that outlasts the grace (a loaded machine) has the
    // watch end the program, not the loop this test is about.
    ASSERT_TRUE(logged("main window: shown")) << programLog();

    const auto signalled = std::chrono::system_clock::now();
    ASSERT_EQ(kill(program.pid(), signalNumber), 0);

    EXPECT_EQ(program.finish(), 0);
    EXPECT_FALSE(platform::Workspace::isRunning(PLMacroDefines::mainBundleIdentifer()));
    const std::string log = programLog();
    EXPECT_THAT(log, HasSubstr("termination signal " + std::to_string(signalNumber) + ": quitting without asking"));
    EXPECT_THAT(log, HasSubstr("application will terminate: sampling stopped, main window closed"));
    EXPECT_FALSE(defaults->boolForKey("AutoLaunchApp"));
    // Its termination steps come after the signal, by its own log; how soon is a benchmark's figure.
    const auto terminated = loggedAt(log, "application will terminate");
    ASSERT_TRUE(terminated.has_value()) << log;
    EXPECT_GE(*terminated + std::chrono::milliseconds(10), signalled) << "the date is cut to hundredths";
    EXPECT_LE(*terminated - signalled, kxptest::scaled(kxptest::BundledProgram::hangLimit)) << log;
}

INSTANTIATE_TEST_SUITE_P(TerminationSignals, KXPelorinProgramSignal, testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const testing::TestParamInfo<int>& info) {
                             switch (info.param) {
                                 case SIGTERM: return std::string("SIGTERM");
                                 case SIGINT: return std::string("SIGINT");
                                 default: return std::string("SIGHUP");
                             }
                         });

TEST_F(KXPelorinProgram, SecondStartAsksTheRunningOneForwardAndEnds) {
    Program first;
    ASSERT_TRUE(waitUntilRunning());

    Program second;
    EXPECT_EQ(second.finish(), 0);
    EXPECT_THAT(programLog(), HasSubstr("already running: the running instance was asked forward"));
    EXPECT_TRUE(platform::Workspace::isRunning(PLMacroDefines::mainBundleIdentifer()));

    ASSERT_EQ(kill(first.pid(), SIGTERM), 0);
    EXPECT_EQ(first.finish(), 0);
}

TEST_F(KXPelorinProgram, QuitOverTheBusEndsItWhenTheCompanionStartsAtLogin) {
    platform::UserDefaults::standard()->set("AutoLaunchApp", true);
    Program program;
    ASSERT_TRUE(waitUntilRunning());

    ASSERT_TRUE(platform::Workspace::terminate(PLMacroDefines::mainBundleIdentifer()));

    EXPECT_EQ(program.finish(), 0);
    const std::string log = programLog();
    EXPECT_THAT(log, HasSubstr("application will terminate: sampling stopped, main window closed"));
    EXPECT_THAT(log, Not(HasSubstr("quitting without asking")));
}

TEST_F(KXPelorinProgram, StartsTheBundledCompanion) {
    // The companion already starts at login. Otherwise the program registers it a second after
    // its start, which has it quit and start again: a signal between the two leaves none.
    platform::UserDefaults::standard()->set("AutoLaunchApp", true);
    Program program;
    ASSERT_TRUE(waitUntilRunning());

    EXPECT_TRUE(MainQueue::runUntil([] { return platform::Workspace::isRunning(PLMacroDefines::trayBundleIdentifer()); },
                                    kRealLimit));

    ASSERT_EQ(kill(program.pid(), SIGTERM), 0);
    EXPECT_EQ(program.finish(), 0);
    EXPECT_TRUE(platform::Workspace::isRunning(PLMacroDefines::trayBundleIdentifer()));  // it outlives the program
}

// The cloud requests of the start go to a server that never answers; the signal still ends the
// program (how fast is a benchmark's figure, not this test's).
TEST_F(KXPelorinProgram, SigtermEndsItWithARequestStalled) {
    const auto server = kxptest::TlsTestServer::silent();
    ::setenv("KXP_SETTING_CLOUD_URL", server->url("/client/query2?").c_str(), 1);
    // Not the first use: the start asks the cloud service.
    UserDefaultsExtension::setFirstEnterAPPStatus(true);
    kxptest::BundledProgram::allowTimedExit();

    Program program;
    // Held past the first progress call libcurl makes on its own: from then on it makes one a
    // second while the server is silent, which a stop must not wait for.
    ASSERT_TRUE(server->holdFirstRequest(std::chrono::milliseconds(300), kRealLimit));
    const auto ended = program.endBySignal(SIGTERM);
    ASSERT_TRUE(ended.has_value()) << programLog();
    EXPECT_LE(*ended, kxptest::scaled(kxptest::BundledProgram::hangLimit));
}

// At logout the session's bus goes first: the program ends as on a hangup, and its companion with it.
TEST_F(KXPelorinProgram, EndsWhenTheSessionBusGoesAway) {
    kxptest::PrivateSessionBus bus("logout-bus");
    ASSERT_TRUE(bus.started());
    // Only the program uses this bus; the test keeps away from it.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
    auto defaults = platform::UserDefaults::standard();
    defaults->set("AutoLaunchApp", false);
    defaults->set("ManualAutoLaunch", true);
    Program program;
    ASSERT_TRUE(waitUntilRunning());
    // The companion it starts must be on this bus too, or it would outlive the test.
    const std::string companion = PLMacroDefines::trayBundleIdentifer();
    ASSERT_TRUE(MainQueue::runUntil([&] { return platform::Workspace::isRunning(companion); }, kRealLimit));

    bus.stop();

    EXPECT_EQ(program.finish(), 0) << programLog();
    EXPECT_THAT(programLog(), HasSubstr("termination signal " + std::to_string(SIGHUP) + ": quitting without asking"));
}

namespace {

// A home whose disk-image search has some walking to do: 4,000 folders, images deep inside. Whether
// the walk is still under way when the quit comes depends on the machine (the test says which);
// the search that must not hold the exit is tested deterministically in the engine's tests.
void homeWithFoldersToSearch() {
    const fs::path home = TestEnvironment::current().home();
    for (int top = 0; top < 64; ++top) {
        const fs::path branch = home / "Projects" / ("p" + std::to_string(top));
        for (int leaf = 0; leaf < 64; ++leaf) fs::create_directories(branch / ("d" + std::to_string(leaf)));
    }
    kxptest::FixtureTree(home).sparseFile("Projects/p63/d63/Installer.dmg", 5000).sparseFile("Downloads/tool.iso", 700);
}


enum class QuitBy { menuShortcut, sigterm };

// The program on a private X display, so that its window takes real key presses.
class KXPelorinProgramQuitDuringAScan : public KXPelorinProgram, public testing::WithParamInterface<QuitBy> {
protected:
    void SetUp() override {
        KXPelorinProgram::SetUp();
        if (IsSkipped()) return;
        if (display.display().empty()) GTEST_SKIP() << "Xvfb could not be started";
        display.becomeDisplayOfChildren();
    }

    std::string xdotool(std::vector<std::string> arguments, bool* ok = nullptr) {
        arguments.insert(arguments.begin(), "xdotool");
        return display.run(arguments, ok);
    }

    std::string mainWindow() { return mainWindowOn(display); }

    kxptest::XDisplay display{"1280x800x24"};
};

bool logHolds(const std::string& line) {
    return MainQueue::runUntil([&] { return programLog().find(line) != std::string::npos; }, kRealLimit);
}

}  // namespace

// Quitting while the junk scan searches the home ends the program (a running scan used to hold a
// worker that the exit joined for ever), and the program starts again afterwards.
TEST_P(KXPelorinProgramQuitDuringAScan, EndsAndStartsAgain) {
    // Forked before this process uses the bus: it stands in for the companion, whose scene
    // message starts the junk scan.
    kxptest::ChildProcess tray([](kxptest::ChildProcess& self) {
        return kxptest::companionBody(self, {PLMacroDefines::IPCKey().SceneLowDiskSpace()});
    });
    homeWithFoldersToSearch();
    // Quitting asks nothing when the companion starts at login.
    platform::UserDefaults::standard()->set("AutoLaunchApp", true);
    kxptest::BundledProgram::allowTimedExit();
    tray.tell();
    ASSERT_TRUE(tray.await());

    {
        Program program;
        ASSERT_TRUE(waitUntilRunning());
        tray.tell();
        ASSERT_TRUE(tray.await());
        ASSERT_TRUE(logHolds("start task")) << programLog();
        const bool searching = programLog().find("dmgCache end task") == std::string::npos;
        std::fprintf(stderr, "the disk-image search %s when the program was told to quit\n",
                    searching ? "was under way" : "had ended");

        const auto told = std::chrono::steady_clock::now();
        if (GetParam() == QuitBy::menuShortcut) {
            const std::string window = mainWindow();
            ASSERT_FALSE(window.empty());
            xdotool({"windowfocus", "--sync", window});
            xdotool({"key", "--clearmodifiers", "ctrl+q"});
        } else {
            ASSERT_EQ(kill(program.pid(), SIGTERM), 0);
        }
        EXPECT_EQ(program.finish(kxptest::BundledProgram::hangLimit), 0) << programLog();
        std::fprintf(stderr, "ended %lld ms after it was told\n",
                    static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                               std::chrono::steady_clock::now() - told)
                                               .count()));
    }
    EXPECT_THAT(programLog(), HasSubstr("application will terminate: sampling stopped, main window closed"));
    EXPECT_FALSE(platform::Workspace::isRunning(PLMacroDefines::mainBundleIdentifer()));

    Program again;
    ASSERT_TRUE(waitUntilRunning()) << programLog();
    ASSERT_EQ(kill(again.pid(), SIGTERM), 0);
    EXPECT_EQ(again.finish(kxptest::BundledProgram::hangLimit), 0);
    EXPECT_EQ(tray.finish(), 0);
}

INSTANTIATE_TEST_SUITE_P(QuitDuringAScan, KXPelorinProgramQuitDuringAScan,
                         testing::Values(QuitBy::menuShortcut, QuitBy::sigterm),
                         [](const testing::TestParamInfo<QuitBy>& info) {
                             return std::string(info.param == QuitBy::menuShortcut ? "CtrlQ" : "SIGTERM");
                         });

namespace {

// The processes of group `group` that have not ended (a zombie has ended).
std::vector<pid_t> livingMembersOf(pid_t group) {
    std::vector<pid_t> living;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        // "pid (comm) state ppid pgrp …": the command may hold blanks and parentheses.
        const auto close = text.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream fields(text.substr(close + 1));
        char state = 0;
        pid_t parent = 0, pgrp = 0;
        if (fields >> state >> parent >> pgrp && pgrp == group && state != 'Z') living.push_back(std::stoi(name));
    }
    return living;
}

// The program of a copy of the bundle whose privileged helper is the shell script `script`. As root
// the program runs the helper itself, as it runs pkexec otherwise; the copy links the bundle's
// files, so only the helper is new.
fs::path bundleWithPrivilegedHelper(const std::string& script) {
    const fs::path copy = TestEnvironment::current().tmp() / "bundle/KXPelorin.app";
    fs::create_directories(copy.parent_path());
    const fs::path bundle = TestEnvironment::bundleDir() / "KXPelorin.app";
    std::error_code linked;
    fs::copy(bundle, copy, fs::copy_options::recursive | fs::copy_options::copy_symlinks | fs::copy_options::create_hard_links,
             linked);
    if (linked) {  // the build lies on another file system
        fs::remove_all(copy);
        fs::copy(bundle, copy, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    }
    const fs::path helper = copy / "Contents/Helpers/kxp-privileged-helper";
    fs::remove(helper);
    std::ofstream(helper) << script;
    fs::permissions(helper, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
    return copy / "Contents/MacOS/KXPelorin";
}

// A privileged helper that stands in for privileged work that takes long: it reports its
// process ids and its child's, then waits for ever.
fs::path bundleWithAWorkingHelper(const std::string& report) {
    return bundleWithPrivilegedHelper("#!/bin/sh\nsleep infinity &\necho \"$$ $!\" > '" + report + "'\nwait\n");
}


}  // namespace

// Uninstalling an application of the system's Flatpak installation asks for administrator rights.
// As root there is no password prompt: the helper is privileged work from its start. A signal while
// it works ends the program at once, and leaves the helper and what it started at work, out of
// reach of the program's group.
TEST_F(KXPelorinProgramElevationAsRoot, SigtermEndsItAndLeavesThePrivilegedHelperAtWork) {
    const fs::path system = TestEnvironment::current().systemRoot() / "var/lib/flatpak";
    fs::create_directories(system.parent_path());
    fs::copy(TestEnvironment::sourceDir() / "tests/KXPelorin/CoreServices/Uninstaller/fixtures/flatpak/system", system,
             fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    auto defaults = platform::UserDefaults::standard();
    defaults->set("PrivacyStatus", true);  // the program opens on its pages
    defaults->set("AutoLaunchApp", true);
    kxptest::ChildReport report;
    const fs::path executable = bundleWithAWorkingHelper(report.path());
    kxptest::BundledProgram::allowTimedExit();

    kxptest::BundledProgram program(executable);
    ASSERT_TRUE(waitUntilRunning());
    const std::string window = mainWindowOn(display);
    ASSERT_FALSE(window.empty());
    xdotool({"windowmove", "--sync", window, "0", "0"});

    // Each click waits for the program to log that what it aims at stands still on screen, and
    // is followed by the state it leads to: one click each, none repeated.
    ASSERT_TRUE(logged("main window: shown")) << programLog();
    press(window, 100, 214);  // "Uninstaller" in the module list
    ASSERT_TRUE(logged("module page shown: 3")) << programLog();
    ASSERT_TRUE(logged("uninstaller page: start")) << programLog();
    press(window, 1015, 661);  // Start scanning
    ASSERT_TRUE(logged("uninstaller: scan starts")) << programLog();
    ASSERT_TRUE(logged("uninstaller page: result")) << programLog();
    ASSERT_TRUE(logged("uninstaller: related files of all applications loaded")) << programLog();
    press(window, 259, 152);  // the first application's box: Hello Store, of the system installation
    ASSERT_TRUE(logged("uninstaller: 1 application selected")) << programLog();
    press(window, 1015, 663);  // Uninstall
    ASSERT_TRUE(logged("uninstaller: uninstall asked")) << programLog();
    ASSERT_TRUE(logged("uninstaller page: confirm")) << programLog();
    press(window, 796, 593);  // Uninstall, in the confirm dialog
    ASSERT_TRUE(logged("uninstaller: removal confirmed")) << programLog();
    const auto prompt = report.read();
    ASSERT_EQ(prompt.size(), 2u) << "the stand-in prompt never started\n" << programLog();
    const pid_t group = ::getpgid(prompt[0]);
    ASSERT_GT(group, 0);

    EXPECT_EQ(::getsid(prompt[0]), prompt[0]) << "the helper runs in a session of its own";

    const auto ended = program.endBySignal(SIGTERM);
    EXPECT_TRUE(ended.has_value()) << "the program did not end while the helper worked\n" << programLog();
    EXPECT_EQ(livingMembersOf(group).size(), 2u) << "the exit signalled the privileged helper";
    if (!ended) {
        ::kill(program.pid(), SIGKILL);
        program.finish();
    }
    ::kill(-group, SIGKILL);  // the stand-in would work for ever
}

// The update offered at the start, confirmed with "Update Now": the upgrade fetches and checks the
// package, asks the program to quit as it asks every program it replaces, and installs through the
// privileged helper. The program ends; the install, held until then, still completes after it.
TEST_F(KXPelorinProgramElevationAsRoot, AnUpdateItStartsInstallsAfterItHasQuit) {
    if (::access("/usr/bin/curl", X_OK) != 0) GTEST_SKIP() << "the upgrade downloads with /usr/bin/curl, absent here";
    const std::string package = "the package of the next release";
    updatetest::UpdateServer service;
    kxptest::TlsTestServer::bypassProxies();
    service.answer({{"enable", "1"},
                    {"version", "999.0.0"},
                    {"updateversion", "999.0.0"},
                    {"forceupdate", "0"},
                    {"popinterval", "30"},
                    {"downloadurl", service.serve("/next.pkg", package)},
                    {"downloadmd5", StringExtension::md5(package)}});
    auto defaults = platform::UserDefaults::standard();
    defaults->set("PrivacyStatus", true);  // the program opens on its pages
    defaults->set("AutoLaunchApp", true);  // a quit asks nothing

    // The stand-in installs once the test lets it: it reports its id when it starts, copies the
    // package where the test looks for it once released, then reports its id again and answers.
    // It holds the report open meanwhile, so the report ends at once if it is killed.
    kxptest::ChildReport report;
    const fs::path release = TestEnvironment::current().tmp() / "release";
    ASSERT_EQ(::mkfifo(release.c_str(), 0600), 0);
    // Held open from now on: the stand-in's open never waits, and the line waits for it.
    const platform::UniqueFd releaseEnd(::open(release.c_str(), O_RDWR | O_CLOEXEC));
    ASSERT_TRUE(releaseEnd.ok());
    const fs::path installed = TestEnvironment::current().tmp() / "installed";
    const fs::path executable = bundleWithPrivilegedHelper(
        "#!/bin/sh\n[ \"$1\" = install-package ] || exit 64\n"
        "exec 3>'" + report.path() + "'\necho $$ >&3\n"
        "read line < '" + release.string() + "'\n"
        "cp \"$2\" '" + installed.string() + "' || exit 1\n"
        "echo $$ >&3\n"
        "echo ok\n");
    kxptest::BundledProgram::allowTimedExit();

    kxptest::BundledProgram program(executable);
    ASSERT_TRUE(waitUntilRunning());
    // The offer without pictures: its window is 360 × 393, "Update Now" (142 × 44) at 32 from its
    // right edge, in the bar of buttons 76 high at its bottom.
    const std::string dialog = windowOn(display, [](int width, int height) { return width == 360 && height == 393; });
    ASSERT_FALSE(dialog.empty()) << "no update was offered\n" << programLog();
    press(dialog, 360 - 32 - 142 / 2, 393 - 76 + 44 / 2);

    ASSERT_EQ(program.finish(), 0) << "the program did not quit when the upgrade asked it\n" << programLog();
    const std::string log = programLog();
    EXPECT_THAT(log, HasSubstr("application will terminate: sampling stopped, main window closed"));
    EXPECT_THAT(log, Not(HasSubstr("quitting without asking")));
    const auto started = report.read();
    ASSERT_EQ(started.size(), 1u) << "the install never started\n" << log;
    EXPECT_FALSE(fs::exists(installed));

    // The program has ended: the install goes on now.
    ASSERT_EQ(::write(releaseEnd.get(), "go\n", 3), 3);
    EXPECT_EQ(report.read(), started) << "the install did not complete after the program ended";
    std::ifstream copied(installed, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(copied), std::istreambuf_iterator<char>()), package)
        << "the install was not handed the checked package";
}

namespace {


}  // namespace

// The user picks a folder on another machine's share in the large-file page, whose server stops
// answering before the scan they start reaches it. SIGTERM still ends the program, with its log
// written: the share stays stalled longer than the test waits.
TEST_F(KXPelorinProgramOnAShareAsRoot, SigtermEndsItWhileTheScanWaitsOnAStalledShare) {
    const auto share = shareInTheHome([](kxptest::FixtureTree& t) { t.sparseFile("data/big.bin", 60'000'000); });
    if (!share->mounted()) GTEST_SKIP() << share->why();

    Program program;
    std::string window;
    ASSERT_NO_FATAL_FAILURE(showPage(display, 267, 4, window));  // "Large Files"
    ASSERT_NO_FATAL_FAILURE(chooseFolder(display, window, 478, 650, share->target() / "data"));

    // Longer than the test waits for the program's end: a program that waits for it fails.
    share->stall(kxptest::BundledProgram::stallLimit);
    press(window, 1016, 661);  // Start scanning
    ASSERT_TRUE(logged("large-file page: scanning")) << programLog();
    ASSERT_TRUE(share->waitUntilWaitedOn()) << "the scan never reached the share\n" << programLog();

    endsThroughTheMainLoop(program, *share);
}
