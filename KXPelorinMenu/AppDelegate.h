#pragma once

#include <QObject>

#include <functional>
#include <memory>
#include <vector>

#include "Platform/DistributedNotificationCenter.h"
#include "Platform/Value.h"

namespace platform::dispatch {
class Timer;
}

class PLFileInTrashWatcher;

namespace menu {

class PLStatusItem;

// The companion's delegate: the launch order, the main application's three messages, the daily
// report and the termination steps. One per process, made by main after the application object.
// Main thread only.
class AppDelegate : public QObject {
    Q_OBJECT
public:
    // Ends the event loop once the process is to end; QCoreApplication::exit, queued, by default.
    using ExitHandler = std::function<void(int exitCode)>;

    AppDelegate();
    ~AppDelegate() override;

    // The delegate of this process; null before it is made and after it is gone.
    static AppDelegate* shared();
    // Owns the companion's identifier on the session bus: another start activates this process and
    // the bus's Quit() ends it. False when another process owns it or there is no session bus.
    static bool registerApplication();

    void applicationDidFinishLaunching();
    // The termination steps; only the first call does anything.
    void applicationWillTerminate();
    bool applicationSupportsSecureRestorableState() const { return true; }

    // The main application's messages; they count only when its bus-name owner sends them.
    void terminateMenu();
    void languageChanged();
    void manualUpdate();

    // The status item; its picture follows the desktop's colour scheme, and it is made again when
    // a StatusNotifierWatcher appears.
    void setupMenuItem();
    PLStatusItem* statusItem() const { return statusItem_.get(); }
    // The status item's click: opens or closes the popover.
    void menuAction();

    void startNextDayTimer();
    void stopNextDayTimer();
    bool hasNextDayTimer() const { return nextDayTimer_ != nullptr; }
    const platform::Date& lastCheckTime() const { return lastCheckTime_; }

    // The bus's Quit(): the termination steps, then the end of the event loop.
    void terminate();
    // SIGTERM, SIGINT, SIGHUP: the same, with the log flushed first.
    void terminateAtOnce(int signalNumber);
    // Another start of the companion.
    void activateFromOutside();

    void setExitHandler(ExitHandler handler);

    // A place for a Trash watcher of the delegate's own; empty: the application-in-Trash scene
    // keeps the one that runs.
    std::shared_ptr<PLFileInTrashWatcher> watcher;

private:
    void nextDayTick();
    void endProcess(int exitCode);

    std::unique_ptr<PLStatusItem> statusItem_;
    std::shared_ptr<platform::dispatch::Timer> nextDayTimer_;
    platform::Date lastCheckTime_;
    std::vector<platform::DistributedNotificationCenter::Token> messageObservers_;
    ExitHandler exitHandler_;
    bool terminated_ = false;
};

}  // namespace menu
