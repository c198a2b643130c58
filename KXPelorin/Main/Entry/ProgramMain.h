#pragma once

#include <QApplication>
#include <QString>

#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "KXPelorin/Main/Common/QtMainLoopDriver.h"
#include "KXPelorin/Main/Entry/TerminationSignals.h"
#include "PLLib/Logs/PLLog.h"
#include "PLLib/Utility/PLLibStartup.h"
#include "PLLib/Utility/PLMacroDefines.h"
#include "Platform/Clock.h"
#include "Platform/Dispatch.h"
#include "Platform/Workspace.h"

// Both programs place their own popovers, panels and centred windows, which only X allows: under
// a Wayland session they run on XWayland, and on Wayland itself only when there is no X server.
// A platform the user chose stays.
inline void preferX11Platform() { ::setenv("QT_QPA_PLATFORM", "xcb;wayland", 0); }

// What tells our two programs apart at start-up.
struct ProgramStart {
    // The bus name, read once the edition is set.
    std::function<std::string()> identifier;
    QString applicationName;
    // Logged when another instance runs and is asked forward instead.
    std::string alreadyRunningMessage;
    // Before anything else starts (environment a platform plugin reads).
    std::function<void()> beforeStart = preferX11Platform;
    // Once the application object and its main loop exist, before the delegate.
    std::function<void()> withApplication;
};

namespace programmain {

// How long the exit lets a running block come to its end before it leaves it running. A scan
// cancelled at exit ends within it, unless a lookup of it waits on a share that stopped answering.
inline constexpr std::chrono::milliseconds kExitGrace{200};

// A removal under way ends first, whole (none begins afterwards), so that its last lines are in the
// log; the log reaches its files before the pool that writes them stops. A block still running (one
// stuck in the file system) must not run during static destruction: the process ends at once.
inline int finish(int exitCode) {
    platform::dispatch::closeExitHolds();
    pllib::shutDown();
    const bool ended = platform::dispatch::shutdownForExit(kExitGrace);
    platform::Clock::shutdownRealClock();
    if (!ended) {
        std::fflush(nullptr);
        ::_exit(exitCode);
    }
    return exitCode;
}

// How long the main loop may take to read a termination signal before its thread counts as held
// (in a lookup on a share that stopped answering): then the watch ends the process.
inline constexpr std::chrono::milliseconds kSignalGrace{2000};
// How long the exit may take once the loop took the signal; an idle program's takes a tenth of a
// second. A removal under way is still waited for.
inline constexpr std::chrono::milliseconds kExitLimit{5000};

// The end of a process whose main thread is held: settings are written when set; a removal under
// way ends first, the log is written, and no teardown runs (the held thread would run on in it).
[[noreturn]] inline void leaveWithoutTheMainThread(int signalNumber) {
    PLLog::info("termination signal " + std::to_string(signalNumber) +
                ": the exit is held (the main thread did not take the signal, or waits on a thread held in "
                "the file system); ending without it");
    platform::dispatch::closeExitHolds();
    pllib::shutDown();
    std::fflush(nullptr);
    ::_exit(0);
}

}  // namespace programmain

// The start-up and end of either program: single instance on the session bus, the Qt loop as the
// main queue, termination signals and the end of the session ending it at once.
template <typename Delegate>
int runProgram(int argc, char** argv, const ProgramStart& start) {
    // First, before any thread starts (each inherits the blocked signals): a signal during start-up
    // waits in the pipe until the loop reads it.
    TerminationSignals::install();
    if (start.beforeStart) start.beforeStart();
    // This thread is the main thread. Until Qt's loop takes the main queue over, blocks wait in
    // this one: an activation or quit request that comes over the bus during start-up.
    auto startupLoop = std::make_shared<platform::dispatch::RunLoopDriver>();
    platform::dispatch::setMainLoopDriver(startupLoop);
    pllib::startUp();
    // The bus name and every identifier follow the edition.
    PLMacroDefines::macroDefinesForWebsite(true);

    const std::string identifier = start.identifier();
    const auto activateRunning = [&] {
        platform::Workspace::activate(identifier);
        PLLog::info(start.alreadyRunningMessage);
    };
    if (platform::Workspace::isRunning(identifier)) {
        activateRunning();
        return programmain::finish(0);
    }

    // The session has ended (its bus went away): end as on a hangup. To the process, not this
    // thread (raise): the thread blocks it, and only the watch takes it.
    platform::Workspace::setSessionEndedHandler([] { ::kill(::getpid(), SIGHUP); });

    auto application = std::make_unique<QApplication>(argc, argv);
    QApplication::setApplicationName(start.applicationName);
    // Closing a window never ends a program; quitting does.
    QApplication::setQuitOnLastWindowClosed(false);
    platform::dispatch::setMainLoopDriver(std::make_shared<QtMainLoopDriver>());
    if (start.withApplication) start.withApplication();

    auto delegate = std::make_unique<Delegate>();
    auto signalWatcher = std::make_unique<TerminationSignals>(
        [&delegate](int signalNumber) { delegate->terminateAtOnce(signalNumber); });
    delegate->applicationDidFinishLaunching();
    // The name is claimed only now: whoever waits for it finds the observers in place.
    bool started = true;
    if (!Delegate::registerApplication()) {
        if (platform::Workspace::isRunning(identifier)) {
            // Another instance won the race to the name.
            activateRunning();
            started = false;
        } else {
            PLLog::error("no session bus: running without the single-instance check");
        }
    }
    startupLoop->drain();
    startupLoop.reset();
    const MainThreadWatch mainThreadWatch(programmain::kSignalGrace, programmain::kExitLimit,
                                          programmain::leaveWithoutTheMainThread);
    const int exitCode = started ? application->exec() : 0;
    delegate->applicationWillTerminate();
    // The scans are cancelled now (settings and log are written). One whose lookup waits on a
    // share that stopped answering would hold every owner whose teardown waits for it, until the
    // share answers: then the process ends without the teardown.
    if (!platform::dispatch::settleForExit(programmain::kExitGrace)) {
        PLLog::info("a worker is still busy after the scans were cancelled: ending without the teardown, after any "
                    "removal under way");
        programmain::finish(exitCode);
        std::fflush(nullptr);
        ::_exit(exitCode);
    }

    signalWatcher.reset();
    delegate.reset();
    // The Qt driver's receiver goes before the application object does.
    platform::dispatch::setMainLoopDriver(std::make_shared<platform::dispatch::RunLoopDriver>());
    application.reset();
    return programmain::finish(exitCode);
}
