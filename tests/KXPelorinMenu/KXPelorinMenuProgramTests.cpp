/*
 * Starts the companion executable from the build's bundle as its own process and checks it from
 * outside: ending it by signals, by a bus request and by the loss of the session bus; a second
 * start that forwards to the running one; which IPC messages act and from which sender; and, on a
 * private X display, its tray icon, popover and status notifier item. Each wait goes through
 * MainQueue::runUntil bounded by kRealLimit, polling whether the tray identifier runs or the
 * companion's log holds a line. The log wording is therefore what these checks depend on, and the
 * tests end every companion they start.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>

#include <QPoint>
#include <QRect>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "KXPelorinMenu/Popover/PLTrayMainWndController.h"

#include "PLLib/Utility/PLMacroDefines.h"
#include "Platform/DistributedNotificationCenter.h"
#include "Platform/UserDefaults.h"
#include "Platform/Workspace.h"
#include "support/BundledProgram.h"
#include "support/ChildProcess.h"
#include "support/CompanionProcess.h"
#include "support/MainQueue.h"
#include "support/PrivateSessionBus.h"
#include "support/ProgramLog.h"
#include "support/StatusNotifierWatcherFake.h"
#include "support/TestEnvironment.h"
#include "support/XDisplay.h"
#include "support/TlsTestServer.h"
#include "tests/KXPelorinMenu/SceneFixture.h"

using kxptest::ChildProcess;
using kxptest::MainQueue;
using kxptest::TestEnvironment;
using platform::DistributedNotificationCenter;
using platform::Workspace;
using testing::HasSubstr;
using testing::Not;

namespace {

namespace fs = std::filesystem;

constexpr auto kRealLimit = kxptest::BundledProgram::realLimit;

fs::path companionExecutable() { return menutest::companionBundle() / "Contents/MacOS/KXPelorinMenu"; }

// The companion as the bundle holds it.
class Companion : public kxptest::BundledProgram {
public:
    Companion() : BundledProgram(companionExecutable()) {}
};

// Asks the workspace whether the tray identifier is running, which is true only once the companion
// has claimed its name, not merely once the process exists.
bool companionRuns() { return Workspace::isRunning(PLMacroDefines::trayBundleIdentifer()); }

bool waitUntilRunning() { return MainQueue::runUntil(companionRuns, kRealLimit); }

std::string companionLog() { return kxptest::programLog("KXPelorinMenu.log"); }

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    // The search resumes after each match, so overlapping matches count once: "aa" in "aaa" gives
    // 1.
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

bool waitForLogLine(const std::string& line) {
    // The whole log file is reread on every poll, so a line written at any point since the start
    // matches.
    return MainQueue::runUntil([&] { return companionLog().find(line) != std::string::npos; }, kRealLimit);
}

const auto& ipc() { return PLMacroDefines::IPCKey(); }

class KXPelorinMenuProgram : public testing::Test {
protected:
    void SetUp() override {
        // Tests skip when the build's bundle has no companion. Otherwise they reset the App Store
        // flag to false before each run.
        if (!fs::exists(companionExecutable())) GTEST_SKIP() << "the bundle of this build holds no companion";
        PLMacroDefines::setIsAppStoreVersion(false);
    }
};

}  // namespace

class KXPelorinMenuProgramSignal : public KXPelorinMenuProgram, public testing::WithParamInterface<int> {};

TEST_P(KXPelorinMenuProgramSignal, EndsItAtOnceThroughTheTerminationSteps) {
    const int signalNumber = GetParam();
    Companion companion;
    ASSERT_TRUE(waitUntilRunning());

    // The time is taken before kill(), so a termination date logged before the signal would fail
    // the lower bound below.
    const auto signalled = std::chrono::system_clock::now();
    ASSERT_EQ(kill(companion.pid(), signalNumber), 0);

    EXPECT_EQ(companion.finish(), 0);
    EXPECT_FALSE(companionRuns());
    const std::string log = companionLog();
    EXPECT_THAT(log, HasSubstr("termination signal " + std::to_string(signalNumber) + ": quitting at once"));
    // Its termination steps come after the signal, by its own log; how soon is a benchmark's figure.
    const auto terminated = kxptest::loggedAt(log, "companion will terminate: sampling stopped");
    ASSERT_TRUE(terminated.has_value()) << log;
    EXPECT_GE(*terminated + std::chrono::milliseconds(10), signalled) << "the date is cut to hundredths";
    // scaled() stretches the hang limit for slow runs, so this is an upper bound, not a speed
    // figure.
    EXPECT_LE(*terminated - signalled, kxptest::scaled(kxptest::BundledProgram::hangLimit)) << log;
}

// The names label each instance of the test. The default covers SIGHUP, the only other value
// listed.
INSTANTIATE_TEST_SUITE_P(TerminationSignals, KXPelorinMenuProgramSignal, testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const testing::TestParamInfo<int>& info) {
                             switch (info.param) {
                                 case SIGTERM: return std::string("SIGTERM");
                                 case SIGINT: return std::string("SIGINT");
                                 default: return std::string("SIGHUP");
                             }
                         });

TEST_F(KXPelorinMenuProgram, SecondStartAsksTheRunningOneForwardAndEnds) {
    Companion first;
    ASSERT_TRUE(waitUntilRunning());

    Companion second;
    // The second start exits with status 0. The companion still runs afterwards, and the shared
    // log must show both the running one being asked forward and the start reporting that it
    // asked.
    EXPECT_EQ(second.finish(), 0);
    EXPECT_TRUE(waitForLogLine("companion asked forward by another start")) << companionLog();
    EXPECT_THAT(companionLog(), HasSubstr("companion already running: the running instance was asked forward"));
    EXPECT_TRUE(companionRuns());

    ASSERT_EQ(kill(first.pid(), SIGTERM), 0);
    EXPECT_EQ(first.finish(), 0);
}

TEST_F(KXPelorinMenuProgram, QuitOverTheBusEndsIt) {
    Companion companion;
    ASSERT_TRUE(waitUntilRunning());

    // A bus request ends it through the normal termination steps, which is why the log must not
    // show the signal path.
    ASSERT_TRUE(Workspace::terminate(PLMacroDefines::trayBundleIdentifer()));

    EXPECT_EQ(companion.finish(), 0);
    const std::string log = companionLog();
    EXPECT_THAT(log, HasSubstr("companion will terminate: sampling stopped"));
    EXPECT_THAT(log, Not(HasSubstr("quitting at once")));
}

TEST_F(KXPelorinMenuProgram, TheMainApplicationsMessagesAct) {
    const struct {
        std::string message;
        std::string logged;
        bool ends;
    } cases[] = {
        {ipc().LanguageChanged(), "quitApp orbwell menu language changed", false},
        {ipc().ManualUpdateInTray(), "manual update requested by the main application", false},
        {ipc().QuitTray(), "quitApp orbwell menu terminal", true},
    };
    Companion companion;
    ASSERT_TRUE(waitUntilRunning());
    // This test is the main application from here on.
    ASSERT_TRUE(Workspace::registerApplication(PLMacroDefines::mainBundleIdentifer(), {}, {}));

    // QuitTray is the last row, so the earlier messages reach a live companion. The finish() below
    // then sees the exit that QuitTray caused.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        ASSERT_TRUE(DistributedNotificationCenter::defaultCenter().post(c.message));
        EXPECT_TRUE(waitForLogLine(c.logged)) << companionLog();
    }
    EXPECT_EQ(companion.finish(), 0);
    EXPECT_THAT(companionLog(), HasSubstr("companion will terminate: sampling stopped"));
}

TEST_F(KXPelorinMenuProgram, MessagesFromAnotherSenderDoNothing) {
    // The impostor runs in a child process and posts all three messages from a sender that is not
    // the main application.
    ChildProcess impostor([](ChildProcess& self) {
        return kxptest::impostorBody(self, {ipc().QuitTray(), ipc().LanguageChanged(), ipc().ManualUpdateInTray()});
    });
    Companion companion;
    ASSERT_TRUE(waitUntilRunning());

    // tell() lets the child post its messages, and await() waits until it reports that it has done
    // so, before the genuine message goes out.
    impostor.tell();
    ASSERT_TRUE(impostor.await());
    // The main application's own message comes after all of those.
    ASSERT_TRUE(Workspace::registerApplication(PLMacroDefines::mainBundleIdentifer(), {}, {}));
    ASSERT_TRUE(DistributedNotificationCenter::defaultCenter().post(ipc().ManualUpdateInTray()));
    ASSERT_TRUE(waitForLogLine("manual update requested by the main application")) << companionLog();

    const std::string log = companionLog();
    // Exactly one line shows that the impostor's own ManualUpdateInTray was ignored, and no
    // quitApp line shows that its QuitTray and LanguageChanged were ignored too.
    EXPECT_EQ(occurrences(log, "manual update requested by the main application"), 1u);
    EXPECT_THAT(log, Not(HasSubstr("quitApp orbwell menu")));
    EXPECT_TRUE(companionRuns());
    EXPECT_EQ(impostor.finish(), 0);
    ASSERT_EQ(kill(companion.pid(), SIGTERM), 0);
    EXPECT_EQ(companion.finish(), 0);
}

namespace {

// The companion on a private X display (1280 × 800) instead of offscreen, so it has a tray.
class KXPelorinMenuTrayProgram : public KXPelorinMenuProgram {
protected:
    void SetUp() override {
        KXPelorinMenuProgram::SetUp();
        // A skip in the base SetUp does not stop this one, so it returns here before touching the
        // display.
        if (IsSkipped()) return;
        if (display.display().empty()) GTEST_SKIP() << "Xvfb could not be started";
        // Programs started after this use the private display, so the companion started later gets
        // a tray there.
        display.becomeDisplayOfChildren();
    }

    // The program name is put in front, so arguments[1] is the subcommand that the failure message
    // names.
    std::string xdotool(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), "xdotool");
        bool ok = false;
        std::string output = display.run(arguments, &ok);
        EXPECT_TRUE(ok) << arguments[1];
        return output;
    }
    void clickAt(int x, int y) {
        // --sync waits until the pointer has arrived, so the click lands on the intended window.
        xdotool({"mousemove", "--sync", std::to_string(x), std::to_string(y)});
        xdotool({"click", "1"});
    }
    bool popoverMapped() {
        bool found = false;
        display.run({"xdotool", "search", "--onlyvisible", "--name", "KXPelorinMenu popover"}, &found);
        return found;
    }
    // The geometries of the companion's windows (by its class), the mapped ones only when asked.
    std::vector<QRect> companionWindows(bool visibleOnly) {
        std::vector<std::string> search{"xdotool", "search"};
        if (visibleOnly) search.push_back("--onlyvisible");
        search.insert(search.end(), {"--classname", "^KXPelorinMenu$"});
        std::vector<QRect> found;
        std::istringstream windows(display.run(search));
        for (std::string window; windows >> window;) {
            const std::string shell = display.run({"xdotool", "getwindowgeometry", "--shell", window});
            const auto field = [&](const std::string& name) {
                const auto at = shell.find(name + "=");
                return at == std::string::npos ? -1 : std::stoi(shell.substr(at + name.size() + 1));
            };
            found.emplace_back(field("X"), field("Y"), field("WIDTH"), field("HEIGHT"));
        }
        return found;
    }
    // Until one of the companion's mapped windows matches.
    bool waitForWindow(const std::function<bool(const QRect&)>& matches) {
        return MainQueue::runUntil(
            [&] {
                for (const QRect& window : companionWindows(true))
                    if (matches(window)) return true;
                return false;
            },
            kRealLimit);
    }
    // The companion started beside a tray at the top right of the display (as a panel puts it): the
    // centre of its docked icon, its window of the tray's size (the others are Qt's own 1 × 1
    // windows); (-1, -1) when it never docked.
    QPoint startInTray(std::unique_ptr<Companion>& companion) {
        // The tray is a 24-pixel strip at the top right edge. A process id of 0 or less means it
        // could not start, and (−1, −1) is returned.
        if (display.start({"trayer", "--edge", "top", "--align", "right", "--widthtype", "request", "--height", "24",
                           "--SetDockType", "true", "--SetPartialStrut", "true"}) <= 0)
            return {-1, -1};
        xdotool({"search", "--sync", "--classname", "trayer"});
        companion = std::make_unique<Companion>();
        // The companion must both run and log "status item shown" before its windows are searched.
        if (!waitUntilRunning() || !waitForLogLine("status item shown")) return {-1, -1};
        xdotool({"search", "--sync", "--classname", "^KXPelorinMenu$"});
        // Width above 4 skips the 1×1 windows, leaving the docked icon's window.
        for (const QRect& window : companionWindows(false))
            if (window.width() > 4) return window.center();
        return {-1, -1};
    }
    static std::size_t logged(const std::string& line) { return occurrences(companionLog(), line); }
    // It waits for at least count lines, so an extra line does not make it time out; exact counts
    // are checked separately with logged().
    static bool waitForCount(const std::string& line, std::size_t count) {
        return MainQueue::runUntil([&] { return logged(line) >= count; }, kRealLimit);
    }

    kxptest::XDisplay display{"1280x800x24"};
};

// The log line continues with the popover's origin as "x,y", which the about-box test parses.
const char* const kShown = "popover shown at ";
const char* const kClosedOutside = "popover closed by a click outside it";

}  // namespace

TEST_F(KXPelorinMenuTrayProgram, AClickOnTheIconWhileThePopoverIsOpenLeavesItClosed) {
    std::unique_ptr<Companion> companion;
    const QPoint icon = startInTray(companion);
    ASSERT_GE(icon.x(), 0) << companionLog();
    const int x = icon.x();
    const int y = icon.y();

    clickAt(x, y);
    ASSERT_TRUE(waitForCount(kShown, 1)) << companionLog();

    // The click reaches the open popover as one outside it: it closes, and the icon does not open
    // it again.
    clickAt(x, y);
    ASSERT_TRUE(waitForCount(kClosedOutside, 1)) << companionLog();
    EXPECT_FALSE(popoverMapped());
    EXPECT_EQ(logged(kShown), 1u) << companionLog();

    // The update window closes the companion's windows, but not the icon in the panel.
    ASSERT_TRUE(Workspace::registerApplication(PLMacroDefines::mainBundleIdentifer(), {}, {}));
    ASSERT_TRUE(DistributedNotificationCenter::defaultCenter().post(ipc().ManualUpdateInTray()));
    ASSERT_TRUE(waitForLogLine("manual update requested by the main application")) << companionLog();

    // The next click opens it again.
    clickAt(x, y);
    // After the update message a single click opens the popover again, making it the second show.
    EXPECT_TRUE(waitForCount(kShown, 2)) << companionLog();
    EXPECT_TRUE(popoverMapped());

    ASSERT_EQ(kill(companion->pid(), SIGTERM), 0);
    EXPECT_EQ(companion->finish(), 0);
}

TEST_F(KXPelorinMenuTrayProgram, ARightClickOnThePopoverOffersTheAboutBox) {
    std::unique_ptr<Companion> companion;
    const QPoint icon = startInTray(companion);
    ASSERT_GE(icon.x(), 0) << companionLog();
    clickAt(icon.x(), icon.y());
    ASSERT_TRUE(waitForCount(kShown, 1)) << companionLog();
    const std::string log = companionLog();
    // std::stoi stops at the comma, giving x; the text after the comma gives y.
    const std::string origin = log.substr(log.find(kShown) + std::string(kShown).size());
    const QPoint popover(std::stoi(origin), std::stoi(origin.substr(origin.find(',') + 1)));

    // The title in the popover's header; its context menu opens where the click was.
    const QPoint title = popover + QPoint(40, 36);
    xdotool({"mousemove", "--sync", std::to_string(title.x()), std::to_string(title.y())});
    xdotool({"click", "3"});
    // The context menu opens with its top left corner exactly at the click point, which is how its
    // window is recognised.
    ASSERT_TRUE(waitForWindow([&](const QRect& window) { return window.topLeft() == title; }));
    EXPECT_EQ(companionLog().find("rightAboutAction"), std::string::npos) << "the menu only offers it";
    clickAt(title.x() + 20, title.y() + 12);  // its one entry

    ASSERT_TRUE(waitForLogLine("about box shown")) << companionLog();
    // The action is logged before the about box appears, and the about box is a 280×280 window.
    EXPECT_LT(companionLog().find("rightAboutAction"), companionLog().find("about box shown"));
    EXPECT_TRUE(waitForWindow([](const QRect& window) { return window.size() == QSize(280, 280); }));

    ASSERT_EQ(kill(companion->pid(), SIGTERM), 0);
    EXPECT_EQ(companion->finish(), 0);
}

TEST_F(KXPelorinMenuTrayProgram, AStatusNotifierWatcherGetsTheItemAndActivateOpensThePopoverAtThePanelSide) {
    // The watcher exists before the companion starts, and the pointer is parked at (600,300) for
    // the fallback placement.
    kxptest::StatusNotifierWatcherFake watcher;
    xdotool({"mousemove", "--sync", "600", "300"});
    Companion companion;
    ASSERT_TRUE(waitUntilRunning());
    ASSERT_TRUE(watcher.waitForItems(1)) << companionLog();

    // Activating the item at (600,300) with no icon geometry and no panel leaves only the cursor
    // to place the popover by.
    ASSERT_TRUE(watcher.activate(watcher.items().front(), 600, 300));

    ASSERT_TRUE(waitForCount(kShown, 1)) << companionLog();
    // No icon geometry and no panel on this display: beside the cursor, inside the screen.
    const QRect screen(0, 0, 1280, 800);
    // The expected origin comes from the same popoverOrigin function, given no icon rectangle, the
    // 1280×800 screen as both areas, and the cursor point.
    const QPoint expected = menu::PLTrayMainWndController::popoverOrigin(
        std::nullopt, menu::PLTrayMainWndController::kWindowSize, screen, screen, QPoint(600, 300));
    EXPECT_THAT(companionLog(), HasSubstr(kShown + std::to_string(expected.x()) + "," + std::to_string(expected.y())));

    ASSERT_EQ(kill(companion.pid(), SIGTERM), 0);
    EXPECT_EQ(companion.finish(), 0);
}

TEST_F(KXPelorinMenuTrayProgram, AWatcherThatAppearsAfterTheStartStillGetsTheItem) {
    Companion companion;
    ASSERT_TRUE(waitUntilRunning());
    // The companion logs that it is waiting before any watcher exists. The item must still reach
    // the watcher that starts afterwards.
    ASSERT_TRUE(waitForLogLine("the status item waits for one")) << companionLog();

    kxptest::StatusNotifierWatcherFake watcher;

    EXPECT_TRUE(watcher.waitForItems(1)) << companionLog();
    ASSERT_EQ(kill(companion.pid(), SIGTERM), 0);
    EXPECT_EQ(companion.finish(), 0);
}

// The launch report goes to a server that never answers; the signal still ends the program (how
// fast is a benchmark's figure, not this test's).
TEST_F(KXPelorinMenuProgram, SigtermEndsItWithARequestStalled) {
    // Both the UXPlan default and macroDefinesForWebsite(true) are set before the start, so the
    // launch report is sent to this silent server.
    const auto server = kxptest::TlsTestServer::silent();
    ::setenv("KXP_SETTING_STATS_URL", server->url("").c_str(), 1);
    PLMacroDefines::macroDefinesForWebsite(true);
    platform::UserDefaults::suite(PLMacroDefines::userDefaultsSuiteName())->set(PLMacroDefines::UserDefaultKey().UXPlan, true);
    kxptest::BundledProgram::allowTimedExit();

    Companion companion;
    // Held past the first progress call libcurl makes on its own: from then on it makes one a
    // second while the server is silent, which a stop must not wait for.
    ASSERT_TRUE(server->holdFirstRequest(std::chrono::milliseconds(300), kRealLimit));
    // endBySignal returns how long the companion took to end. It is empty when the companion did
    // not end, and the ASSERT shows the log then.
    const auto ended = companion.endBySignal(SIGTERM);
    ASSERT_TRUE(ended.has_value()) << companionLog();
    EXPECT_LE(*ended, kxptest::scaled(kxptest::BundledProgram::hangLimit));
}

// At logout the session's bus goes first: the companion ends as on a hangup, never lingers.
TEST_F(KXPelorinMenuProgram, EndsWhenTheSessionBusGoesAway) {
    kxptest::PrivateSessionBus bus("logout-bus");
    ASSERT_TRUE(bus.started());
    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
    Companion companion;
    ASSERT_TRUE(waitUntilRunning());

    bus.stop();

    EXPECT_EQ(companion.finish(), 0) << companionLog();
    EXPECT_THAT(companionLog(), HasSubstr("termination signal " + std::to_string(SIGHUP) + ": quitting at once"));
}
