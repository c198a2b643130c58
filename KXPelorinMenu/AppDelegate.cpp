/*
 * Runs the companion's lifecycle. The constructor records the single shared delegate and hooks the
 * application's quit signal. applicationDidFinishLaunching builds the status item, starts hardware
 * observation and network monitoring, subscribes to three bus messages, registers three scenes and
 * starts a repeating daily-report timer. terminate and terminateAtOnce run the termination steps
 * and then end the event loop through the exit handler. Bus handlers and the watcher callback
 * reach the delegate through shared() at delivery time, so they do nothing once it is gone, and
 * terminated_ limits the termination steps to one run.
 */
#include "KXPelorinMenu/AppDelegate.h"

#include <QCoreApplication>

#include <chrono>
#include <string>
#include <utility>

#include "KXPelorin/CoreServices/DataTrack/PLAppEventTrack.h"
#include "KXPelorin/Main/Entry/DelegateRegistration.h"
#include "KXPelorin/Utils/Extension/DateExtension.h"
#include "KXPelorinLib/Hardware/Observer.h"
#include "KXPelorinMenu/CoreServices/PLSceneNotificationCenter.h"
#include "KXPelorin/Main/Update/PLUpdateManager.h"
#include "KXPelorinMenu/Popover/PLStatusItem.h"
#include "KXPelorinMenu/Popover/PLTrayMainWndController.h"
#include "KXPelorinMenu/Update/PLCheckUpdateController.h"
#include "KXPelorinMenu/Update/PLNetworkReachability.h"
#include "PLLib/Logs/PLLog.h"
#include "PLLib/Utility/Localize.h"
#include "PLLib/Utility/PLAppHandleUtil.h"
#include "PLLib/Utility/PLMacroDefines.h"
#include "Platform/Clock.h"
#include "Platform/DesktopSession.h"
#include "Platform/Dispatch.h"
#include "Platform/Workspace.h"

namespace menu {

namespace {

// The day is compared every 600 seconds, so a change of day is noticed at most ten minutes late.
constexpr auto kNextDayInterval = std::chrono::seconds(600);
const char* const kDayFormat = "yyyy-MM-dd";

// Set by the constructor and cleared only by the destructor of that same delegate.
AppDelegate* gShared = nullptr;

// A Date built from the clock's whole seconds since 1970.
platform::Date currentDate() { return platform::Date{platform::Clock::current().secondsSince1970()}; }

}  // namespace

AppDelegate::AppDelegate() {
    gShared = this;
    // Queued: a request handled before the loop runs (during start-up) still ends it.
    exitHandler_ = [](int exitCode) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [exitCode] { QCoreApplication::exit(exitCode); }, Qt::QueuedConnection);
    };
    // Without an application object nothing is hooked, and the termination steps run only through
    // terminate or terminateAtOnce.
    if (auto* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &AppDelegate::applicationWillTerminate);
}

AppDelegate::~AppDelegate() {
    auto& center = platform::DistributedNotificationCenter::defaultCenter();
    // Bus observers go first, so no message reaches the delegate while the rest of its members are
    // torn down.
    for (const auto token : messageObservers_) center.removeObserver(token);
    stopNextDayTimer();
    // Windows go while the application object still exists.
    PLTrayMainWndController::releaseAll();
    statusItem_.reset();
    // Compared first, so the destructor of a delegate that is no longer the shared one leaves the
    // current one registered.
    if (gShared == this) gShared = nullptr;
}

AppDelegate* AppDelegate::shared() { return gShared; }

bool AppDelegate::registerApplication() {
    return registerDelegate<AppDelegate>(PLMacroDefines::trayBundleIdentifer());
}

void AppDelegate::applicationDidFinishLaunching() {
    // The bus names and every identifier follow the edition.
    PLMacroDefines::macroDefinesForWebsite(true);
    Localize::onLanguageChanged();
    setupMenuItem();
    Observer::sharedInstance().startObservation();
    // The check-update window shows when the internet cannot be reached.
    PLNetworkReachability::monitorNetWorkStatus();

    // Only the main application's bus-name owner is heard: any other sender is dropped.
    const auto& keys = PLMacroDefines::IPCKey();
    const std::string sender = PLMacroDefines::mainBundleIdentifer();
    auto& center = platform::DistributedNotificationCenter::defaultCenter();
    // Each bus message name is paired with the member function that handles it.
    const std::pair<std::string, void (AppDelegate::*)()> messages[] = {
        {keys.QuitTray(), &AppDelegate::terminateMenu},
        {keys.LanguageChanged(), &AppDelegate::languageChanged},
        {keys.ManualUpdateInTray(), &AppDelegate::manualUpdate},
    };
    for (const auto& [name, handler] : messages) {
        // The callback captures only the member pointer, not this, and looks the delegate up on
        // each delivery; a message that arrives after destruction finds null and is ignored.
        messageObservers_.push_back(center.addObserver(name, sender, [handler](const std::string&) {
            if (AppDelegate* delegate = AppDelegate::shared()) (delegate->*handler)();
        }));
    }

    PLSceneNotificationCenter::registerNotifation(PLSceneType::appInTrashed);
    PLSceneNotificationCenter::registerNotifation(PLSceneType::lowDiskSpace);
    PLSceneNotificationCenter::registerNotifation(PLSceneType::periodicLargeFileCheck);

    PLAppEventTrack::post(PLAppEventTrack::EventTackType::tray);
    // The launch day is the first reference, so trayDaily is posted only after the date string
    // changes; the launch itself was reported as tray above.
    lastCheckTime_ = currentDate();
    startNextDayTimer();
    PLLog::info("companion launched");
}

void AppDelegate::setupMenuItem() {
    // Watched first, so a panel starting meanwhile is not missed.
    platform::DesktopSession::watchNameOwner(PLStatusItem::kWatcherName, [](bool hasOwner) {
        AppDelegate* delegate = AppDelegate::shared();
        if (delegate && delegate->statusItem_) delegate->statusItem_->watcherChanged(hasOwner);
    });
    // Made only after the watch is installed.
    statusItem_ = std::make_unique<PLStatusItem>();
    // Capturing this is bounded by ownership: the delegate owns the status item.
    statusItem_->setAction([this] { menuAction(); });
}

void AppDelegate::menuAction() {
    // With no status item the popover is shown without a geometry.
    PLTrayMainWndController::showAtSender(statusItem_ ? statusItem_->geometry() : std::nullopt);
}

void AppDelegate::startNextDayTimer() {
    // A second start keeps the running timer rather than scheduling another.
    if (nextDayTimer_) return;
    nextDayTimer_ = platform::dispatch::Timer::schedule(platform::dispatch::mainQueue(), kNextDayInterval, true,
                                                        [this] { nextDayTick(); });
}

void AppDelegate::stopNextDayTimer() {
    if (!nextDayTimer_) return;
    // Invalidated explicitly instead of relying on the last shared reference going away, so the
    // callback that captures this stops now.
    nextDayTimer_->invalidate();
    nextDayTimer_.reset();
}

void AppDelegate::nextDayTick() {
    // Compared as day strings: a last check at 23:55 and a tick at 00:05 the next day differ, so
    // trayDaily is posted once and lastCheckTime_ moves to the tick's time.
    const platform::Date now = currentDate();
    // Only equality counts: a clock set back to another day reports too.
    if (DateExtension::pl_dateString(lastCheckTime_, kDayFormat) == DateExtension::pl_dateString(now, kDayFormat))
        return;
    // Moved only when the day differs, which keeps one report per change of day.
    lastCheckTime_ = now;
    PLAppEventTrack::post(PLAppEventTrack::EventTackType::trayDaily);
}

void AppDelegate::terminateMenu() {
    // Every running copy is asked, this one included (its request comes back over the bus).
    PLAppHandleUtil::terminateWithBundleIdentifer(PLMacroDefines::trayBundleIdentifer());
    PLLog::info("quitApp orbwell menu terminal");
}

void AppDelegate::languageChanged() {
    // Lookups already read the stored language; the popover is built anew in it.
    PLTrayMainWndController::mainWnd()->dismissWithCompletion();
    PLTrayMainWndController::setMainWnd(std::make_unique<PLTrayMainWndController>());
    PLLog::info("quitApp orbwell menu language changed");
}

void AppDelegate::manualUpdate() {
    // The window opens in its start state; the user starts the check there.
    PLCheckUpdateController::show(PLUpdateManager::shareInstance());
    PLLog::info("manual update requested by the main application");
}

void AppDelegate::activateFromOutside() { PLLog::info("companion asked forward by another start"); }

void AppDelegate::terminate() {
    // Once the steps have run, for example from aboutToQuit, terminate does nothing, not even
    // ending the loop.
    if (terminated_) return;
    applicationWillTerminate();
    endProcess(0);
}

// There is no terminated_ check here: the exit handler is always called, while
// applicationWillTerminate returns early on a second run.
void AppDelegate::terminateAtOnce(int signalNumber) {
    PLLog::info("termination signal " + std::to_string(signalNumber) + ": quitting at once");
    applicationWillTerminate();
    endProcess(0);
}

void AppDelegate::applicationWillTerminate() {
    if (terminated_) return;
    // Set before the steps run, so a re-entrant call during them returns at once.
    terminated_ = true;
    stopNextDayTimer();
    Observer::sharedInstance().stopObservation();
    PLLog::info("companion will terminate: sampling stopped");
}

void AppDelegate::setExitHandler(ExitHandler handler) { exitHandler_ = std::move(handler); }

void AppDelegate::endProcess(int exitCode) {
    // An empty handler installed through setExitHandler leaves nothing to end the loop.
    if (exitHandler_) exitHandler_(exitCode);
}

}  // namespace menu
