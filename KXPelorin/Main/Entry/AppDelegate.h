#pragma once

#include <QAction>
#include <QMenuBar>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

#include "Platform/NotificationCenter.h"

class PLMainWindowController;
class QSessionManager;

// The main application's delegate: the launch order, the menus, the companion and its login
// item, the companion's scene messages, the quit decision and the termination steps. One per
// process, made by main after the application object. Main thread only, except the Update item's
// work.
class AppDelegate : public QObject {
    Q_OBJECT
public:
    enum class TerminateReply { terminateCancel, terminateNow };
    // Ends the event loop once the process is to end; QCoreApplication::exit, queued, by default.
    using ExitHandler = std::function<void(int exitCode)>;

    AppDelegate();
    ~AppDelegate() override;

    // The delegate of this process; null before it is made and after it is gone.
    static AppDelegate* shared();
    // Owns the current edition's main identifier on the session bus: another start activates this
    // process (the reopen) and the bus's Quit() reaches the quit decision. False when another
    // process owns it or there is no session bus.
    static bool registerApplication();

    void applicationDidFinishLaunching();
    TerminateReply applicationShouldTerminate();
    // The termination steps; only the first call does anything.
    void applicationWillTerminate();
    bool applicationShouldHandleReopen(bool hasVisibleWindows);
    bool applicationSupportsSecureRestorableState() const { return true; }

    // A quit request (Quit item, the bus's Quit(), a request sent to ourselves): the decision,
    // then on terminate-now the termination steps and the end of the event loop.
    void terminate();
    // SIGTERM, SIGINT, SIGHUP: the termination steps, the log flushed, the loop ended; no question.
    void terminateAtOnce(int signalNumber);
    // The desktop session ends. Only a session that lets us interact gets the quit decision (and
    // may be cancelled by it); otherwise the session goes on ending and the steps run on the way out.
    void commitDataRequest(QSessionManager& manager);
    bool sessionMayEnd(bool allowsInteraction);
    // Another start of the application, or a companion message, asks us forward.
    void activateFromOutside();
    bool hasVisibleWindows() const;

    void setExitHandler(ExitHandler handler);

    // Menu actions.
    void settingsButtonClicked();
    void aboutButtonClicked();
    void updateButtonClicked();
    void showMainWindow(bool keepPlace);
    void openOrbwell();

    // Steps of the launch and of the quit decision.
    void applyGlobalUIConfiguration();
    void registerSystemInfoMonitor();
    bool startLoginItemService();
    void registerIPCService();
    void handleAutoLoginItems();
    void registerNotifications();
    void LanguageChanged();
    void showAPPExitConfirmView();

    // Records the first launch time when missing and starts the companion when it is not
    // running; true when a start was requested. Any thread.
    static bool startCompanionIfNeeded();
    // Any thread.
    static void recordFirstLaunchAppTime();

    bool toRelaunch = false;
    bool appExitShowUsed = false;
    bool showSecondDialog = false;
    bool showAutoLanuchDialog = false;
    std::unique_ptr<PLMainWindowController> mainWindowCtrl;

    QMenuBar* menuBar() const { return menuBar_; }
    QPointer<QAction> aboutMenuItem;
    QPointer<QAction> hideMenuItem;
    QPointer<QAction> quitMenuItem;
    QPointer<QAction> titleMenuItem;
    QPointer<QAction> updateMenuItem;
    QPointer<QAction> windowMenuItem;
    QPointer<QAction> preferenceMenuItem;
    QPointer<QAction> serviceMenuItem;
    QPointer<QAction> hideOtherMenuItem;
    QPointer<QAction> showAllMenuItem;
    QPointer<QAction> minimizeMenuItem;
    QPointer<QAction> closeWindowMenuItem;

private:
    void buildMenus();
    void titleMenus();
    void attachMenuBar(QWidget* window);
    void hideWindows();
    void showHiddenWindows();
    void requestOwnTermination();
    void endProcess(int exitCode);

    QPointer<QMenuBar> menuBar_;
    ExitHandler exitHandler_;
    platform::ObserverToken languageObserver_;
    std::vector<QPointer<QWidget>> hiddenWindows_;
    bool terminated_ = false;
};
