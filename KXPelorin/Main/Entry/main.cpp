#include <QApplication>

#include <csignal>

#include <memory>
#include <string>

#include "KXPelorin/Main/Common/PLAuthorizedAlertPresenter.h"
#include "KXPelorin/Main/Common/QtFolderPrompt.h"
#include "KXPelorin/Main/Common/QtMainLoopDriver.h"
#include "KXPelorin/Main/Entry/AppDelegate.h"
#include "KXPelorin/Main/Entry/TerminationSignals.h"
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

}  // namespace

int main(int argc, char** argv) {
    // First: a signal during start-up waits in the pipe until the loop reads it.
    TerminationSignals::install();
    // This thread is the main thread. Until Qt's loop takes the main queue over, blocks wait in
    // this one: an activation or quit request that comes over the bus during start-up.
    auto startupLoop = std::make_shared<platform::dispatch::RunLoopDriver>();
    platform::dispatch::setMainLoopDriver(startupLoop);
    pllib::startUp();
    // The bus name and every identifier follow the edition.
    PLMacroDefines::macroDefinesForWebsite(true);

    const std::string identifier = PLMacroDefines::mainBundleIdentifer();
    if (platform::Workspace::isRunning(identifier)) {
        // The running instance shows its window.
        platform::Workspace::activate(identifier);
        PLLog::info("already running: the running instance was asked forward");
        return finish(0);
    }

    // The session has ended (its bus went away): end as on a hangup.
    platform::Workspace::setSessionEndedHandler([] { ::raise(SIGHUP); });

    auto application = std::make_unique<QApplication>(argc, argv);
    QApplication::setApplicationName(QStringLiteral("KXPelorin"));
    QApplication::setQuitOnLastWindowClosed(false);
    platform::dispatch::setMainLoopDriver(std::make_shared<QtMainLoopDriver>());
    installQtFolderPrompt();
    installAuthorizedAlertPresenter();

    auto delegate = std::make_unique<AppDelegate>();
    auto signalWatcher = std::make_unique<TerminationSignals>(
        [&delegate](int signalNumber) { delegate->terminateAtOnce(signalNumber); });
    delegate->applicationDidFinishLaunching();
    // The name is claimed only now: whoever waits for it (the companion with a scene's message)
    // finds the observers in place.
    bool started = true;
    if (!AppDelegate::registerApplication()) {
        if (platform::Workspace::isRunning(identifier)) {
            // Another instance won the race to the name.
            platform::Workspace::activate(identifier);
            PLLog::info("already running: the running instance was asked forward");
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
