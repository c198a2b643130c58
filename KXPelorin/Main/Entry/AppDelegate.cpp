/*
 * Runs the main application: it builds the menu bar and, at launch, starts the companion app and
 * the system observer, routes IPC scenes to pages and registers for language changes. Quit
 * requests from the menu, from the terminate handler and from an interactive session end go
 * through applicationShouldTerminate, which may cancel and show an exit or auto-launch dialog
 * instead; a termination signal skips that question. applicationWillTerminate does the teardown
 * once, guarded by terminated_, and endProcess passes the exit code to a replaceable exit handler.
 * The live instance is reachable through shared(). Menus are built without text and titled
 * separately, so a language change can retitle them.
 */
#include "KXPelorin/CoreServices/Tasks/PLRunningScans.h"
#include "KXPelorin/Main/Entry/AppDelegate.h"

#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeySequence>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QPalette>
#include <QScreen>
#include <QSessionManager>
#include <QStyleFactory>

#include <chrono>
#include <string>
#include <utility>

#include "KXPelorin/CoreServices/IPC/PLIPCTask.h"
#include "KXPelorin/Main/About/PLAboutWindowController.h"
#include "KXPelorin/Main/About/PLPreferenceController.h"
#include "KXPelorin/Main/Base/PLAppExitConfirmView.h"
#include "KXPelorin/Main/Base/PLMainWindowController.h"
#include "KXPelorin/Main/Base/PLModule.h"
#include "KXPelorin/Main/Base/PLQuitAppShowController.h"
#include "KXPelorin/Main/Cleaner/PLAppBundleInstalledApps.h"
#include "KXPelorin/Main/Common/View/PLDialogBox.h"
#include "KXPelorin/Main/Entry/DelegateRegistration.h"
#include "KXPelorin/Main/Update/PLUpdateManager.h"
#include "KXPelorin/Utils/Extension/UserDefaultsExtension.h"
#include "KXPelorinLib/Hardware/Observer.h"
#include "PLLib/Extension/StringExtension.h"
#include "PLLib/Logs/PLLog.h"
#include "PLLib/Logs/PLLogObjcWrapper.h"
#include "PLLib/Utility/Localize.h"
#include "PLLib/Utility/PLAppHandleUtil.h"
#include "PLLib/Utility/PLMacroDefines.h"
#include "Platform/Clock.h"
#include "Platform/DistributedNotificationCenter.h"
#include "Platform/Dispatch.h"
#include "Platform/Workspace.h"

namespace {

// The main application's identifier in the website edition: the one both editions launch by.
const char* const kWebsiteMainIdentifier = "com.orb.solvane.web";
constexpr auto kLoginItemDelay = std::chrono::seconds(1);
// This is the wait given to a freshly started companion before the update request is posted to it.
constexpr auto kCompanionStartWait = std::chrono::milliseconds(500);

// The constructor sets it, and the destructor clears it only while it still points at that
// instance.
AppDelegate* gShared = nullptr;

QString text(const std::string& value) { return QString::fromStdString(value); }

// The platform's dark appearance: every standard control and dialog drawn dark.
QPalette darkPalette() {
    QPalette palette;
    const QColor window(0x2b, 0x2d, 0x33);
    const QColor base(0x1f, 0x21, 0x26);
    const QColor textColour(0xe8, 0xe8, 0xea);
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, textColour);
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::AlternateBase, window);
    palette.setColor(QPalette::ToolTipBase, base);
    palette.setColor(QPalette::ToolTipText, textColour);
    palette.setColor(QPalette::Text, textColour);
    palette.setColor(QPalette::Button, window);
    palette.setColor(QPalette::ButtonText, textColour);
    palette.setColor(QPalette::BrightText, Qt::white);
    palette.setColor(QPalette::Highlight, QColor(0x2f, 0xbf, 0x71));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Link, QColor(0x4d, 0xa3, 0xff));
    palette.setColor(QPalette::PlaceholderText, QColor(0x8a, 0x8d, 0x94));
    palette.setColor(QPalette::Disabled, QPalette::Text, QColor(0x80, 0x80, 0x80));
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x80, 0x80, 0x80));
    palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x80, 0x80, 0x80));
    return palette;
}

// Popups, tooltips and the desktop widget do not count, so hiding and visibility checks see only
// real top-level windows.
bool isOrdinaryWindow(const QWidget* widget) {
    if (!widget->isWindow()) return false;
    const Qt::WindowType type = widget->windowType();
    return type != Qt::Popup && type != Qt::ToolTip && type != Qt::Desktop;
}

}  // namespace

AppDelegate::AppDelegate() {
    gShared = this;
    // Queued: a request handled before the loop runs (during start-up) still ends it.
    exitHandler_ = [](int exitCode) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [exitCode] { QCoreApplication::exit(exitCode); }, Qt::QueuedConnection);
    };
    // relaunchApp() and whoever else ends the application through it reach the quit decision.
    PLAppHandleUtil::setTerminateHandler([](bool) {
        // Queued to the main queue, so the handler may be called from any thread. The delegate is
        // looked up when the task runs and may be gone by then.
        platform::dispatch::mainQueue()->async([] {
            if (AppDelegate* delegate = AppDelegate::shared()) delegate->terminate();
        });
    });
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        // A direct connection is used because the session manager must be answered, by cancel or
        // release, within the signal's own call.
        connect(app, &QGuiApplication::commitDataRequest, this, &AppDelegate::commitDataRequest,
                Qt::DirectConnection);
        connect(app, &QCoreApplication::aboutToQuit, this, &AppDelegate::applicationWillTerminate);
    }
    // Menus are built without text here. titleMenus fills them in once localization has been
    // applied at launch.
    buildMenus();
}

AppDelegate::~AppDelegate() {
    // The terminate handler is removed first. menuBar_ is a QPointer, so data() is null if a
    // parent window already deleted it, and deleting null does nothing.
    PLAppHandleUtil::setTerminateHandler({});
    languageObserver_.reset();
    mainWindowCtrl.reset();
    delete menuBar_.data();
    if (gShared == this) gShared = nullptr;
}

AppDelegate* AppDelegate::shared() { return gShared; }

bool AppDelegate::registerApplication() {
    return registerDelegate<AppDelegate>(PLMacroDefines::mainBundleIdentifer());
}

void AppDelegate::applicationDidFinishLaunching() {
    // The UI style and localization are set before the window is shown. The window exists before
    // the IPC tasks are registered, so their handlers can navigate it.
    PLMacroDefines::macroDefinesForWebsite(true);
    // The junk page names its per-application categories from the uninstaller's discovery.
    PLInstalledApps::setShared(std::make_shared<PLAppBundleInstalledApps>());
    applyGlobalUIConfiguration();
    registerSystemInfoMonitor();
    startLoginItemService();
    showMainWindow(false);
    registerIPCService();
    handleAutoLoginItems();
    registerNotifications();
}

void AppDelegate::applyGlobalUIConfiguration() {
    // Style and palette apply only under a widget QApplication; a plain QGuiApplication skips
    // them.
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
        if (QStyle* style = QStyleFactory::create(QStringLiteral("Fusion"))) QApplication::setStyle(style);
        QApplication::setPalette(darkPalette());
    }
    Localize::onLanguageChanged();
    titleMenus();
}

void AppDelegate::registerSystemInfoMonitor() { Observer::sharedInstance().startObservation(); }

bool AppDelegate::startLoginItemService() { return startCompanionIfNeeded(); }

bool AppDelegate::startCompanionIfNeeded() {
    // The first-launch time is recorded on every call. The result is true only when a start of the
    // companion was requested, which tells callers to wait for it.
    recordFirstLaunchAppTime();
    const std::string companion = PLMacroDefines::trayBundleIdentifer();
    if (PLAppHandleUtil::isApplicationRunning(companion)) return false;
    PLAppHandleUtil::startAppWithBundleIdentifer(companion);
    return true;
}

void AppDelegate::recordFirstLaunchAppTime() {
    // The time is written only while the status says it is unset, so later launches keep the first
    // value.
    if (!UserDefaultsExtension::getFirstLaunchAppTimeStatus())
        UserDefaultsExtension::setFirstLaunchAppTime(platform::Clock::current().secondsSince1970());
}

void AppDelegate::registerIPCService() {
    // Each scene names a page to open and a notification to post. The low-disk scene shares the
    // cleaner page and the junk notification with the app-remains scene.
    struct Scene {
        std::string name;
        PLModule module;
        std::string notification;
    };
    const auto& keys = PLMacroDefines::IPCKey();
    const auto& names = PLMacroDefines::NotificationName();
    const Scene scenes[] = {
        {keys.SceneLargeFileCheck(), PLModule::bigfile, names.CheckLargeFiles},
        {keys.SceneCleanAppRemain(), PLModule::cleaner, names.CleanJunkFiles},
        {keys.SceneLowDiskSpace(), PLModule::cleaner, names.CleanJunkFiles},
    };
    for (const auto& scene : scenes) {
        // Each registration gets its own QPointer, so a handler that outlives the delegate does
        // nothing.
        QPointer<AppDelegate> self = this;
        PLIPCTask::registerTask(scene.name, [self, module = scene.module,
                                             notification = scene.notification](const std::string&) {
            if (!self) return;
            // With no main window the navigation is skipped, but the notification is still posted.
            if (self->mainWindowCtrl) self->mainWindowCtrl->navigateToContentCtrlForKey(module);
            platform::NotificationCenter::defaultCenter().post(notification);
        });
    }
}

void AppDelegate::handleAutoLoginItems() {
    // The store edition does not set up its own login item here.
    if (PLMacroDefines::isAppStoreVersion()) return;
    platform::dispatch::after(kLoginItemDelay, platform::dispatch::mainQueue(), [] {
        // This runs one second after launch on the main queue. If either flag is already set, the
        // auto-start was set up before and is left alone.
        if (UserDefaultsExtension::getAutoLaunchAppStatus()) return;
        if (UserDefaultsExtension::getManualAutoStartedStatus()) return;
        // The flags say the login item is on; they are written only when it is.
        if (!PLAppHandleUtil::setAutoStart(true, PLMacroDefines::trayBundleIdentifer(),
                                           PLMacroDefines::IPCKey().QuitTray()))
            return;
        UserDefaultsExtension::setAutoStarted();
        UserDefaultsExtension::setAutoLaunchAppStatus(true);
    });
}

void AppDelegate::registerNotifications() {
    auto& center = platform::NotificationCenter::defaultCenter();
    QPointer<AppDelegate> self = this;
    const auto token =
        center.addObserver(PLMacroDefines::NotificationName().LanguageChange, [self](const platform::Notification&) {
            // Notifications may arrive on any thread. The menus are retitled on the main thread,
            // directly when the call is already there.
            if (platform::dispatch::isMainThread()) {
                if (self) self->LanguageChanged();
                return;
            }
            platform::dispatch::mainQueue()->async([self] {
                if (self) self->LanguageChanged();
            });
        });
    // The token is kept in a member and reset in the destructor before the window is released.
    languageObserver_ = platform::ObserverToken(center, token);
}

void AppDelegate::LanguageChanged() { titleMenus(); }

void AppDelegate::buildMenus() {
    // The bar has no parent until attachMenuBar runs. The destructor deletes it if it still
    // exists.
    menuBar_ = new QMenuBar();
    QMenu* appMenu = menuBar_->addMenu(QString());
    // The menu's own action carries the application title, which titleMenus sets.
    titleMenuItem = appMenu->menuAction();
    aboutMenuItem = appMenu->addAction(QString(), this, &AppDelegate::aboutButtonClicked);
    aboutMenuItem->setMenuRole(QAction::AboutRole);
    updateMenuItem = appMenu->addAction(QString(), this, &AppDelegate::updateButtonClicked);
    // It stays hidden until titleMenus shows it for editions outside the store.
    updateMenuItem->setVisible(false);
    appMenu->addSeparator();
    preferenceMenuItem = appMenu->addAction(QString(), this, &AppDelegate::settingsButtonClicked);
    preferenceMenuItem->setShortcut(QKeySequence(QStringLiteral("Ctrl+,")));
    preferenceMenuItem->setMenuRole(QAction::PreferencesRole);
    appMenu->addSeparator();
    // Nothing offers services to this application here.
    auto* services = new QMenu(appMenu);
    serviceMenuItem = appMenu->addMenu(services);
    serviceMenuItem->setEnabled(false);
    appMenu->addSeparator();
    hideMenuItem = appMenu->addAction(QString(), this, &AppDelegate::hideWindows);
    hideMenuItem->setShortcut(QKeySequence(QStringLiteral("Ctrl+H")));
    // No desktop lets one application hide the others.
    hideOtherMenuItem = appMenu->addAction(QString());
    hideOtherMenuItem->setEnabled(false);
    showAllMenuItem = appMenu->addAction(QString(), this, &AppDelegate::showHiddenWindows);
    appMenu->addSeparator();
    quitMenuItem = appMenu->addAction(QString(), this, &AppDelegate::terminate);
    quitMenuItem->setShortcut(QKeySequence(QStringLiteral("Ctrl+Q")));
    // Menu roles let Qt move these items into the platform's application menu where the platform
    // has one.
    quitMenuItem->setMenuRole(QAction::QuitRole);

    QMenu* windowMenu = menuBar_->addMenu(QString());
    windowMenuItem = windowMenu->menuAction();
    minimizeMenuItem = windowMenu->addAction(QString(), this, [] {
        if (QWidget* window = QApplication::activeWindow()) window->showMinimized();
    });
    minimizeMenuItem->setShortcut(QKeySequence(QStringLiteral("Ctrl+M")));
    closeWindowMenuItem = windowMenu->addAction(QString(), this, [] {
        if (QWidget* window = QApplication::activeWindow()) window->close();
    });
    closeWindowMenuItem->setShortcut(QKeySequence(QStringLiteral("Ctrl+W")));
}

void AppDelegate::titleMenus() {
    // The localized display name becomes the title, and each app-menu item's key is formatted with
    // that name.
    const std::string title = StringExtension::localized("CFBundleDisplayName_M", "InfoPlist");
    titleMenuItem->setText(text(title));
    // current is read back from the item, so every item is formatted with exactly the text shown.
    const std::string current = titleMenuItem->text().toStdString();
    const std::pair<QPointer<QAction>*, const char*> formatted[] = {
        {&aboutMenuItem, "menu.about"},         {&hideMenuItem, "menu.hide"},
        {&quitMenuItem, "menu.quit"},           {&preferenceMenuItem, "menu.preference"},
        {&serviceMenuItem, "menu.service"},     {&hideOtherMenuItem, "menu.hideOther"},
        {&showAllMenuItem, "menu.showAll"},     {&updateMenuItem, "menu.update"},
    };
    // Items are reached through QPointer, and a deleted one is skipped.
    for (const auto& [item, key] : formatted)
        if (*item) (*item)->setText(text(StringExtension::localizedFormat(key, current)));
    updateMenuItem->setVisible(!PLMacroDefines::isAppStoreVersion());
    windowMenuItem->setText(text(StringExtension::localized("menu.window")));
    minimizeMenuItem->setText(text(StringExtension::localized("menu.minimize")));
    closeWindowMenuItem->setText(text(StringExtension::localized("menu.close")));
}

void AppDelegate::attachMenuBar(QWidget* window) {
    // With a layout, the bar is laid out above the content. Without one, it is placed at the top
    // at its own preferred height.
    if (!menuBar_ || !window) return;
    menuBar_->setParent(window);
    if (QLayout* layout = window->layout())
        layout->setMenuBar(menuBar_);
    else
        menuBar_->setGeometry(0, 0, window->width(), menuBar_->sizeHint().height());
    menuBar_->show();
}

void AppDelegate::hideWindows() {
    // Each Hide starts a new list and records only the windows this call hid, so Show All reveals
    // just those.
    hiddenWindows_.clear();
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (!isOrdinaryWindow(widget) || !widget->isVisible()) continue;
        hiddenWindows_.emplace_back(widget);
        widget->hide();
    }
}

void AppDelegate::showHiddenWindows() {
    // A window deleted while hidden reads null and is skipped.
    for (const auto& window : hiddenWindows_)
        if (window) window->show();
    hiddenWindows_.clear();
}

void AppDelegate::settingsButtonClicked() { PLPreferenceController::show(); }

void AppDelegate::aboutButtonClicked() { PLAboutWindowController::show(); }

void AppDelegate::updateButtonClicked() {
    // This runs off the main thread because it may sleep. If the companion had to be started, it
    // waits 500 ms before the distributed notification is posted.
    platform::dispatch::globalQueue(platform::dispatch::QoS::normal)->async([] {
        if (startCompanionIfNeeded()) platform::Clock::current().sleepFor(kCompanionStartWait);
        platform::DistributedNotificationCenter::defaultCenter().post(PLMacroDefines::IPCKey().ManualUpdateInTray());
    });
}

void AppDelegate::showMainWindow(bool keepPlace) {
    // The menu bar is attached once, when the window controller is first created.
    if (!mainWindowCtrl) {
        mainWindowCtrl = std::make_unique<PLMainWindowController>();
        attachMenuBar(mainWindowCtrl->window());
    }
    QWidget* window = mainWindowCtrl->window();
    // When keepPlace is false, the window is shown, raised and centred on its own screen, or on
    // the primary screen if it has none. When it is true, the position is left alone.
    if (!keepPlace) {
        window->show();
        window->raise();
        if (QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen()) {
            QRect frame = window->frameGeometry();
            frame.moveCenter(screen->availableGeometry().center());
            window->move(frame.topLeft());
        }
    }
    // A minimized window is restored in both cases before it is raised and activated.
    if (window->isMinimized()) window->showNormal();
    window->raise();
    window->activateWindow();
}

void AppDelegate::openOrbwell() {
    // Both editions' identifiers name this one bundle, so the launch only activates us. Without
    // our bus name (no session bus) it would start a second instance: we come forward ourselves.
    if (!platform::Workspace::isRunning(PLMacroDefines::mainBundleIdentifer())) {
        QPointer<AppDelegate> self = this;
        platform::dispatch::mainQueue()->async([self] {
            if (self) self->activateFromOutside();
        });
        return;
    }
    (void)PLAppHandleUtil::launchApp(kWebsiteMainIdentifier);
}

bool AppDelegate::applicationShouldHandleReopen(bool hasVisibleWindows) {
    PLLogObjcWrapper::logDebug("reopen window flag:" + std::to_string(hasVisibleWindows ? 1 : 0), __FILE__,
                               __func__, __LINE__);
    // This always returns true. When windows are already visible, the main window keeps its place.
    showMainWindow(hasVisibleWindows);
    return true;
}

void AppDelegate::activateFromOutside() { applicationShouldHandleReopen(hasVisibleWindows()); }

bool AppDelegate::hasVisibleWindows() const {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (isOrdinaryWindow(widget) && widget->isVisible() && !widget->isMinimized()) return true;
    return false;
}

// The checks run in this order. A forced update quits at once. In the store edition, an
// auto-launch dialog already up, or a first exit without auto-launch, cancels the quit. An exit
// that was confirmed, or auto-launch being on, quits. Otherwise the exit confirmation is shown,
// once, and the quit is cancelled.
AppDelegate::TerminateReply AppDelegate::applicationShouldTerminate() {
    const bool firstExit = UserDefaultsExtension::getFirstExitAPP();
    auto& updates = PLUpdateManager::shareInstance();
    if (updates.isForceUpdateCloseApp()) {
        // The flag is used once: it is cleared so that a later quit is decided again.
        updates.setForceUpdateCloseAppFlag(false);
        return TerminateReply::terminateNow;
    }
    if (PLMacroDefines::isAppStoreVersion()) {
        // While the auto-launch dialog is up, another quit only brings the app forward.
        if (showAutoLanuchDialog) {
            openOrbwell();
            return TerminateReply::terminateCancel;
        }
        if (firstExit && !UserDefaultsExtension::getAutoLaunchAppStatus()) {
            showAutoLanuchDialog = true;
            // The controller is handed to the box as a shared_ptr. clExit clears the flag and
            // dismisses the box before it asks for termination.
            auto controller = std::make_shared<PLQuitAppShowController>();
            QPointer<AppDelegate> self = this;
            controller->clExit = [self] {
                if (!self) return;
                self->showAutoLanuchDialog = false;
                PLDialogBox::dismiss();
                self->requestOwnTermination();
            };
            PLDialogBox::show(controller);
            openOrbwell();
            return TerminateReply::terminateCancel;
        }
    }
    if (showAutoLanuchDialog || appExitShowUsed) return TerminateReply::terminateNow;
    if (UserDefaultsExtension::getAutoLaunchAppStatus()) return TerminateReply::terminateNow;
    PLPreferenceController::close();
    // showSecondDialog stops a second quit from stacking another confirmation while one is already
    // up.
    if (!showSecondDialog) {
        showSecondDialog = true;
        showAPPExitConfirmView();
    }
    // Every path that cancels the quit also brings the app forward.
    openOrbwell();
    return TerminateReply::terminateCancel;
}

void AppDelegate::showAPPExitConfirmView() {
    // appExitShowUsed is reset each time the view is shown. Only confirm sets it, which lets the
    // next quit pass straight through.
    appExitShowUsed = false;
    auto* view = new PLAppExitConfirmView(QRect(0, 0, 300, 250));
    QPointer<AppDelegate> self = this;
    view->cancelEvent = [self] {
        if (!self) return;
        self->appExitShowUsed = false;
        self->showSecondDialog = false;
        PLDialogBox::dismiss();
    };
    view->confirmEvent = [self] {
        if (!self) return;
        self->appExitShowUsed = true;
        self->showSecondDialog = false;
        PLDialogBox::dismiss();
        self->requestOwnTermination();
    };
    PLDialogBox::show(view);
}

void AppDelegate::requestOwnTermination() {
    const std::string identifier = PLMacroDefines::mainBundleIdentifer();
    // The request comes back through the bus to the quit decision. Without the bus name (no
    // session bus) it would never arrive, so it is made here instead.
    if (platform::Workspace::isRunning(identifier)) {
        PLAppHandleUtil::terminateWithBundleIdentifer(identifier);
        return;
    }
    QPointer<AppDelegate> self = this;
    platform::dispatch::mainQueue()->async([self] {
        if (self) self->terminate();
    });
}

void AppDelegate::terminate() {
    // A call after teardown does nothing, and a cancelled quit leaves the app running.
    if (terminated_) return;
    if (applicationShouldTerminate() == TerminateReply::terminateCancel) return;
    applicationWillTerminate();
    endProcess(0);
}

void AppDelegate::terminateAtOnce(int signalNumber) {
    // A termination signal is not answered with a dialog, so the quit question is skipped.
    PLLog::info("termination signal " + std::to_string(signalNumber) + ": quitting without asking");
    applicationWillTerminate();
    endProcess(0);
}

bool AppDelegate::sessionMayEnd(bool allowsInteraction) {
    // Without interaction no dialog can be shown, so the session is allowed to end.
    if (!allowsInteraction) return true;
    return applicationShouldTerminate() == TerminateReply::terminateNow;
}

void AppDelegate::commitDataRequest(QSessionManager& manager) {
    if (terminated_) return;
    // A session ending without interaction is only logged; no teardown runs here.
    if (!manager.allowsInteraction()) {
        PLLog::info("the session ends without interaction");
        return;
    }
    const bool mayEnd = sessionMayEnd(true);
    // cancel comes before release. release is called in both cases, so the session manager is
    // never left waiting.
    if (!mayEnd) manager.cancel();
    manager.release();
    if (!mayEnd) return;
    applicationWillTerminate();
    endProcess(0);
}

void AppDelegate::applicationWillTerminate() {
    // terminate, commitDataRequest, terminateAtOnce and aboutToQuit can all reach here.
    // terminated_ turns every call after the first into a no-op.
    if (terminated_) return;
    terminated_ = true;
    // First: no scan may hold the exit, nor a pool thread the pool's stop.
    PLRunningScans::cancelAll();
    Observer::sharedInstance().stopObservation();
    if (mainWindowCtrl && mainWindowCtrl->isWindowLoaded()) mainWindowCtrl->window()->close();
    PLLog::info("application will terminate: sampling stopped, main window closed");
    // When toRelaunch is set, the main application is launched again as this one exits.
    if (toRelaunch) PLAppHandleUtil::launchApplication(kWebsiteMainIdentifier);
}

void AppDelegate::setExitHandler(ExitHandler handler) { exitHandler_ = std::move(handler); }

void AppDelegate::endProcess(int exitCode) {
    // The default handler, set in the constructor, queues QCoreApplication::exit with the code.
    if (exitHandler_) exitHandler_(exitCode);
}
