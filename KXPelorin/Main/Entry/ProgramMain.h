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
#include <vector>

#include "KXPelorin/Main/Common/QtMainLoopDriver.h"
#include "KXPelorin/Main/Entry/TerminationSignals.h"
#include "PLLib/Logs/PLLog.h"
#include "PLLib/Utility/PLLibStartup.h"
#include "PLLib/Utility/PLMacroDefines.h"
#include "Platform/Clock.h"
#include "Platform/Dispatch.h"
#include "Platform/ExitHolds.h"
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

// How long the exit waits for a removal under way before it ends without it. Generous: a large
// removal on a local disk ends well within it; one that takes longer waits on a share whose
// server went away, and may never end. A helper running it, never signalled, finishes it alone
// once the share answers; one inside this program is cut off. Another termination signal, or the
// session's end, ends the wait sooner.
inline constexpr std::chrono::seconds kRemovalLimit{60};

// How long the exit waits for the log to reach its files. Its lines take milliseconds, unless the
// log folder lies on a share whose server went away: then they never do, and the process ends
// without them.
inline constexpr std::chrono::seconds kLogLimit{2};

inline std::string namesOf(const std::vector<std::string>& underWay) {
    std::string names;
    for (const auto& name : underWay) names += (names.empty() ? "" : "; ") + name;
    return names;
}

// What becomes of each removal the exit ends without: one inside this program stops where it is,
// a helper running one finishes it alone.
inline std::string leftUnderWay(const platform::dispatch::ExitHoldsClosed& closed) {
    std::string text;
    for (std::size_t i = 0; i < closed.underWay.size(); ++i) {
        const bool inAHelper = i < closed.runs.size() && closed.runs[i] == platform::dispatch::HeldWork::inAChildProcess;
        text += (text.empty() ? "" : "; ") + closed.underWay[i] +
                (inAHelper ? ": a helper running it finishes it alone"
                           : ": cut off inside this program, what it had not done yet stays undone");
    }
    return text;
}

// The exit's wait for the removals under way (none begins afterwards), which the log names: true
// when they ended, false when the exit ends without them. `announce`: log what it waits for.
inline bool awaitRemovals(bool announce = true) {
    if (const auto underWay = platform::dispatch::exitHoldsUnderWay(); announce && !underWay.empty())
        PLLog::info("exit: waiting for the removal under way: " + namesOf(underWay));
    const auto closed = platform::dispatch::closeExitHolds(kRemovalLimit);
    if (closed.end == platform::dispatch::ExitHoldsClosed::End::ended) return true;
    const std::string why = closed.end == platform::dispatch::ExitHoldsClosed::End::abandoned
                                ? closed.abandonedBecause
                                : "it did not end within " + std::to_string(kRemovalLimit.count()) + " s";
    PLLog::info("exit: ending without the removal still under way (" + why + "): " + leftUnderWay(closed));
    return false;
}

// The exit's last wait for the log, up to kLogLimit: false when a line was still not in its file.
// The logger cannot log that, so it goes to standard output.
inline bool flushLog() {
    if (PLLog::flush(kLogLimit)) return true;
    std::printf("PLLog: ending without the lines not yet written: the log folder did not take them within %lld s\n",
                static_cast<long long>(kLogLimit.count()));
    return false;
}

// A removal under way ends first, whole, unless awaitRemovals gives up; the log reaches its files
// before the pool that writes them stops, unless flushLog gives up. A block still running (one
// stuck in the file system, a removal given up, a line's write) must not run during static
// destruction: the process ends at once.
inline int finish(int exitCode) {
    const bool awaited = awaitRemovals();
    const bool logged = flushLog();
    if (!awaited || !logged) {
        std::fflush(nullptr);
        ::_exit(exitCode);
    }
    const bool ended = platform::dispatch::shutdownForExit(kExitGrace);
    platform::Clock::shutdownRealClock();
    if (!ended) {
        std::fflush(nullptr);
        ::_exit(exitCode);
    }
    return exitCode;
}

// How long the main thread may take to read a termination signal before its loop's first turn
// (start-up) before it counts as held (in a lookup on a share that stopped answering): start-up
// under load (the sanitizers' builds) takes seconds, and a signal then waits for the loop.
inline constexpr std::chrono::milliseconds kStartUpGrace{10000};
// How long the main loop may take to read a termination signal before its thread counts as held
// (in a lookup on a share that stopped answering): then the watch ends the process.
inline constexpr std::chrono::milliseconds kSignalGrace{2000};
// How long the exit may take once the loop took the signal; an idle program's takes a tenth of a
// second. A removal under way is still waited for, up to kRemovalLimit.
inline constexpr std::chrono::milliseconds kExitLimit{5000};

// The watch's line when it ends the wait for the main thread: where the exit is held, and what it
// still waits for.
inline std::string heldExitLine(int signalNumber, HeldAt where, const std::vector<std::string>& underWay) {
    std::string line = "termination signal " + std::to_string(signalNumber) + ": ";
    switch (where) {
        case HeldAt::startUp:
            line += "the exit is held: the main thread did not take the signal before its loop's first turn (the "
                    "start-up waits, as in a lookup on a share that stopped answering)";
            break;
        case HeldAt::loop:
            line += "the exit is held: the main loop did not take the signal (its thread waits, as in a lookup on a "
                    "share that stopped answering)";
            break;
        case HeldAt::exit:
            line += underWay.empty() ? "the exit is held: it did not end in time (it waits on a thread held in the "
                                       "file system)"
                                     : "the exit waits for the removal under way";
            break;
    }
    if (underWay.empty()) return line + "; ending without it";
    return line + ": " + namesOf(underWay) + "; ending when it ends, at another termination signal or the session's end, or after " +
           std::to_string(kRemovalLimit.count()) + " s";
}

// The end of a process whose main thread is held: settings are written when set; a removal under
// way ends first (unless awaitRemovals gives up), the log is written (unless flushLog gives up), and
// no teardown runs (the held thread would run on in it).
[[noreturn]] inline void leaveWithoutTheMainThread(int signalNumber, HeldAt where) {
    PLLog::info(heldExitLine(signalNumber, where, platform::dispatch::exitHoldsUnderWay()));
    awaitRemovals(false);
    flushLog();
    std::fflush(nullptr);
    ::_exit(0);
}

}  // namespace programmain

// The start-up and end of either program: single instance on the session bus, the Qt loop as the
// main queue, termination signals and the end of the session ending it at once.
template <typename Delegate>
int runProgram(int argc, char** argv, const ProgramStart& start) {
    // First, before any thread starts (each inherits the blocked signals): a signal during start-up
    // waits in the pipe until the loop reads it, and the watch ends a start-up held in a lookup.
    TerminationSignals::install(
        WatchLimits{programmain::kStartUpGrace, programmain::kExitLimit, programmain::leaveWithoutTheMainThread});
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
