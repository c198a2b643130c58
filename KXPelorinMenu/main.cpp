#include <QApplication>

#include <csignal>
#include <cstdlib>
#include <memory>
#include <string>

#include "KXPelorin/Main/Common/QtMainLoopDriver.h"
#include "KXPelorin/Main/Entry/TerminationSignals.h"
#include "KXPelorinMenu/AppDelegate.h"
#include "PLLib/Logs/PLLog.h"
#include "PLLib/Utility/PLLibStartup.h"
#include "PLLib/Utility/PLMacroDefines.h"
#include "Platform/Clock.h"
#include "Platform/Dispatch.h"
#include "Platform/Workspace.h"

namespace {

// The log reaches its files before the pool that writes them stops.
int finish(int exitCode) {
    pllib::shutDown();
    platform::dispatch::shutdown();
    platform::Clock::shutdownRealClock();
    return exitCode;
}

void activateRunningCompanion(const std::string& identifier) {
    platform::Workspace::activate(identifier);
    PLLog::info("companion already running: the running instance was asked forward");
}

}  // namespace

int main(int argc, char** argv) {
    // First: a signal during start-up waits in the pipe until the loop reads it.
    TerminationSignals::install();
    // Windows placed by the program (popover, panels) need X; Wayland only when there is no X.
    setenv("QT_QPA_PLATFORM", "xcb;wayland", 0);
    auto startupLoop = std::make_shared<platform::dispatch::RunLoopDriver>();
    platform::dispatch::setMainLoopDriver(startupLoop);
    pllib::startUp();
    // The bus name and every identifier follow the edition.
    PLMacroDefines::macroDefinesForWebsite(true);

    const std::string identifier = PLMacroDefines::trayBundleIdentifer();
    if (platform::Workspace::isRunning(identifier)) {
        activateRunningCompanion(identifier);
        return finish(0);
    }

    // The session has ended (its bus went away): end as on a hangup.
    platform::Workspace::setSessionEndedHandler([] { ::raise(SIGHUP); });

    auto application = std::make_unique<QApplication>(argc, argv);
    QApplication::setApplicationName(QStringLiteral("KXPelorinMenu"));
    // No main window: closing a panel or box never ends the companion.
    QApplication::setQuitOnLastWindowClosed(false);
    platform::dispatch::setMainLoopDriver(std::make_shared<QtMainLoopDriver>());

    auto delegate = std::make_unique<menu::AppDelegate>();
    auto signalWatcher = std::make_unique<TerminationSignals>(
        [&delegate](int signalNumber) { delegate->terminateAtOnce(signalNumber); });
    delegate->applicationDidFinishLaunching();
    // The name is claimed once the observers are in place.
    bool started = true;
    if (!menu::AppDelegate::registerApplication()) {
        if (platform::Workspace::isRunning(identifier)) {
            // Another instance won the race to the name.
            activateRunningCompanion(identifier);
            started = false;
        } else {
            PLLog::error("no session bus: running without the single-instance check");
        }
    }
    startupLoop->drain();
    startupLoop.reset();
    const int exitCode = started ? application->exec() : 0;
    delegate->applicationWillTerminate();

    signalWatcher.reset();
    delegate.reset();
    // The Qt driver's receiver goes before the application object does.
    platform::dispatch::setMainLoopDriver(std::make_shared<platform::dispatch::RunLoopDriver>());
    application.reset();
    return finish(exitCode);
}
