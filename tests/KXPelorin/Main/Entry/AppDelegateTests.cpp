/*
 * Exercises the application delegate's quit decision, companion scene messages, login-item setup,
 * window reopening and menu titling with Google Test. Each test gets a fresh AppDelegate whose
 * exit handler records exit codes instead of ending the process, so "terminated" means exitCodes
 * holds a single 0. Dialog state is read through the shared PLDialogBox by the helpers below.
 * Deferred outcomes are awaited with MainQueue::runUntil or flushed with MainQueue::drain.
 * Cross-process cases drive ChildProcess helpers step by step through tell/await. Timed steps use
 * a FakeClock, so delays elapse only when a test calls advance.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QWidget>

#include <QScreen>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KXPelorin/Main/About/PLAboutWindowController.h"
#include "KXPelorin/Main/Base/PLAppExitConfirmView.h"
#include "KXPelorin/Main/Base/PLMainWindowController.h"
#include "KXPelorin/Main/Base/PLModuleContentController.h"
#include "KXPelorin/Main/Base/PLQuitAppShowController.h"
#include "KXPelorin/Main/Common/View/PLDialogBox.h"
#include "KXPelorin/Main/Entry/AppDelegate.h"
#include "KXPelorin/Main/Update/PLUpdateManager.h"
#include "KXPelorin/Utils/Extension/UserDefaultsExtension.h"
#include "PLLib/Utility/Localize.h"
#include "PLLib/Utility/PLMacroDefines.h"
#include "Platform/Bundle.h"
#include "Platform/DistributedNotificationCenter.h"
#include "Platform/Dispatch.h"
#include "Platform/LoginItems.h"
#include "Platform/NotificationCenter.h"
#include "Platform/UserDefaults.h"
#include "Platform/Workspace.h"
#include "support/AppBundleFixture.h"
#include "support/ChildProcess.h"
#include "support/CompanionProcess.h"
#include "support/FakeClock.h"
#include "support/FixtureTree.h"
#include "support/MainQueue.h"
#include "support/TestEnvironment.h"

using kxptest::busRoundTrip;
using kxptest::ChildProcess;
using kxptest::companionBody;
using kxptest::impostorBody;
using kxptest::MainQueue;
using platform::DistributedNotificationCenter;
using platform::Workspace;
using Reply = AppDelegate::TerminateReply;

namespace {

// Standard defaults store, where tests read and write keys such as "FirstExitAPP".
std::shared_ptr<platform::UserDefaults> defaults() { return platform::UserDefaults::standard(); }

// The helpers below check this first, so they never inspect the container of a dialog that is not
// showing.
bool dialogUp() { return PLDialogBox::dialog().isUp(); }

// The exit confirmation on screen, or null.
PLAppExitConfirmView* shownExitConfirmation() {
    if (!dialogUp()) return nullptr;
    // qobject_cast yields null when the dialog is showing some other view, so callers can poll
    // this until the confirmation itself appears.
    return qobject_cast<PLAppExitConfirmView*>(PLDialogBox::dialog().container()->view());
}

std::shared_ptr<PLQuitAppShowController> shownFirstExitDialog() {
    if (!dialogUp()) return nullptr;
    // Here the first-exit dialog is the container itself, not its view; dynamic_pointer_cast gives
    // null when the container is another controller type.
    return std::dynamic_pointer_cast<PLQuitAppShowController>(PLDialogBox::dialog().container());
}

// Exit confirmations laid over the sheet's first content: a second dialog shown while one is up.
long viewsLaidOver() {
    if (!dialogUp()) return 0;
    const auto children =
        PLDialogBox::dialog().container()->view()->findChildren<PLAppExitConfirmView*>(Qt::FindDirectChildrenOnly);
    // Counts only visible direct children, so an exit confirmation that exists but is hidden is
    // not reported as laid over; returns zero when no dialog is up.
    return std::count_if(children.begin(), children.end(), [](QWidget* w) { return w->isVisible(); });
}

// Fixture shared by every test below: one delegate per test plus the list of exit codes it asked
// for.
class AppDelegateTest : public testing::Test {
protected:
    // Forces the website edition so App Store behaviour is seen only where a test opts in. The
    // exit handler turns process exit into a recorded code.
    void SetUp() override {
        PLMacroDefines::setIsAppStoreVersion(false);
        delegate = std::make_unique<AppDelegate>();
        delegate->setExitHandler([this](int code) { exitCodes.push_back(code); });
    }
    void TearDown() override {
        // Dismisses any dialog before the delegate goes away, then restores the website edition
        // for the next test.
        PLDialogBox::dismiss();
        delegate.reset();
        PLMacroDefines::setIsAppStoreVersion(false);
    }

    // This process is the main application on the bus, its window on screen.
    void becomeRunningApplication() {
        // Registering the bus name comes before showing the window; tests relying on quit requests
        // that come back through the bus need it.
        ASSERT_TRUE(AppDelegate::registerApplication());
        delegate->showMainWindow(false);
    }

    std::unique_ptr<AppDelegate> delegate;
    std::vector<int> exitCodes;
};

}  // namespace

// With the companion set to start at login, terminate finishes synchronously. Exit code 0 is
// recorded at once, no dialog is shown and the main window is closed.
TEST_F(AppDelegateTest, QuitWithCompanionStartingAtLoginTerminatesAtOnce) {
    becomeRunningApplication();
    UserDefaultsExtension::setAutoLaunchAppStatus(true);

    delegate->terminate();

    // Checked without any main-queue turn, so this path must not defer the exit.
    EXPECT_EQ(exitCodes, std::vector<int>{0});
    EXPECT_FALSE(dialogUp());
    EXPECT_FALSE(delegate->mainWindowCtrl->window()->isVisible());  // the termination steps closed it
    EXPECT_EQ(defaults()->stringForKey("FirstExitAPP"), "1");      // the first exit is used up all the same
}

// Without login start, applicationShouldTerminate refuses. The confirmation then appears, 300 by
// 250. showSecondDialog marks it as up, while appExitShowUsed stays false until the user confirms.
TEST_F(AppDelegateTest, QuitWithoutCompanionAtLoginAsksForConfirmationAndStaysRunning) {
    becomeRunningApplication();

    EXPECT_EQ(delegate->applicationShouldTerminate(), Reply::terminateCancel);

    // The confirmation arrives on a later main-queue turn, not inside the call, hence the wait.
    ASSERT_TRUE(MainQueue::runUntil([] { return shownExitConfirmation() != nullptr; }));
    PLAppExitConfirmView* view = shownExitConfirmation();
    EXPECT_EQ(view->size(), QSize(300, 250));
    EXPECT_TRUE(delegate->showSecondDialog);
    EXPECT_FALSE(delegate->appExitShowUsed);
    EXPECT_TRUE(exitCodes.empty());
}

// A repeat quit while the confirmation is showing must keep the very same view pointer, stack
// nothing over it and still not exit.
TEST_F(AppDelegateTest, SecondQuitWhileConfirmationIsUpShowsNothingNew) {
    becomeRunningApplication();
    delegate->terminate();
    ASSERT_TRUE(MainQueue::runUntil([] { return shownExitConfirmation() != nullptr; }));
    PLAppExitConfirmView* first = shownExitConfirmation();

    delegate->terminate();
    // Flushes anything the second call queued, so a late duplicate dialog or exit would be caught
    // by the checks below.
    MainQueue::drain();

    EXPECT_EQ(shownExitConfirmation(), first);
    EXPECT_EQ(viewsLaidOver(), 0);
    EXPECT_TRUE(exitCodes.empty());
}

// Cancel closes the dialog and clears showSecondDialog synchronously. A later quit is then treated
// as fresh and asks again rather than being swallowed as a repeat.
TEST_F(AppDelegateTest, CancellingTheConfirmationKeepsRunningAndTheNextQuitAsksAgain) {
    becomeRunningApplication();
    delegate->terminate();
    ASSERT_TRUE(MainQueue::runUntil([] { return shownExitConfirmation() != nullptr; }));

    shownExitConfirmation()->cancelClicked();
    EXPECT_FALSE(dialogUp());
    EXPECT_FALSE(delegate->showSecondDialog);
    EXPECT_FALSE(delegate->appExitShowUsed);
    // Drained before checking exit codes, so an exit deferred by the cancel path would show up
    // here.
    MainQueue::drain();
    EXPECT_TRUE(exitCodes.empty());

    delegate->terminate();
    EXPECT_TRUE(MainQueue::runUntil([] { return shownExitConfirmation() != nullptr; }));
    EXPECT_TRUE(exitCodes.empty());
}

// Confirming does not exit inline. The quit request round-trips and ends in exit code 0 with
// appExitShowUsed set and showSecondDialog cleared.
TEST_F(AppDelegateTest, ConfirmingSendsAQuitRequestThatComesBackAndTerminates) {
    becomeRunningApplication();
    delegate->terminate();
    ASSERT_TRUE(MainQueue::runUntil([] { return shownExitConfirmation() != nullptr; }));

    shownExitConfirmation()->confirmClicked();

    // The exit arrives on a later turn, so the test waits for it instead of checking straight
    // after the click.
    ASSERT_TRUE(MainQueue::runUntil([&] { return !exitCodes.empty(); }));
    EXPECT_EQ(exitCodes, std::vector<int>{0});
    EXPECT_TRUE(delegate->appExitShowUsed);
    EXPECT_FALSE(delegate->showSecondDialog);
    EXPECT_FALSE(dialogUp());
}

// Without registerApplication there is no bus name. Confirming must still lead to exit code 0.
TEST_F(AppDelegateTest, ConfirmingWithoutOurBusNameStillTerminates) {
    delegate->showMainWindow(false);  // never registered: no bus name to come back through
    delegate->terminate();
    ASSERT_TRUE(MainQueue::runUntil([] { return shownExitConfirmation() != nullptr; }));

    shownExitConfirmation()->confirmClicked();

    ASSERT_TRUE(MainQueue::runUntil([&] { return !exitCodes.empty(); }));
    EXPECT_EQ(exitCodes, std::vector<int>{0});
}

// With the forced-update close flag set, applicationShouldTerminate answers terminateNow with no
// dialog and clears the flag.
TEST_F(AppDelegateTest, DeclinedForcedUpdateLetsTheNextQuitPassWithoutDialogAndClearsTheFlag) {
    becomeRunningApplication();
    PLUpdateManager::shareInstance().setForceUpdateCloseAppFlag(true);

    EXPECT_EQ(delegate->applicationShouldTerminate(), Reply::terminateNow);

    EXPECT_FALSE(PLUpdateManager::shareInstance().isForceUpdateCloseApp());
    MainQueue::drain();
    EXPECT_FALSE(dialogUp());
    // The flag is spent: the next request asks again.
    EXPECT_EQ(delegate->applicationShouldTerminate(), Reply::terminateCancel);
}

// App Store edition, first quit: the first-exit dialog appears and showAutoLanuchDialog is set.
TEST_F(AppDelegateTest, AppStoreFirstQuitShowsTheFirstExitDialogOnce) {
    PLMacroDefines::setIsAppStoreVersion(true);
    becomeRunningApplication();

    EXPECT_EQ(delegate->applicationShouldTerminate(), Reply::terminateCancel);
    ASSERT_TRUE(MainQueue::runUntil([] { return shownFirstExitDialog() != nullptr; }));
    auto dialog = shownFirstExitDialog();
    EXPECT_TRUE(delegate->showAutoLanuchDialog);

    // While it is up, another request brings us forward and is refused, with no second dialog.
    EXPECT_EQ(delegate->applicationShouldTerminate(), Reply::terminateCancel);
    MainQueue::drain();
    // Same shared_ptr as before, so the refused request did not replace the dialog.
    EXPECT_EQ(shownFirstExitDialog(), dialog);
    EXPECT_TRUE(delegate->mainWindowCtrl->window()->isVisible());
    EXPECT_TRUE(exitCodes.empty());
}

// The first-exit answer leaves login start off. clExit clears showAutoLanuchDialog and the exit
// confirmation follows, with showSecondDialog set and no exit yet.
TEST_F(AppDelegateTest, AppStoreFirstExitAnswerWithoutLoginItemLeadsToTheExitConfirmation) {
    PLMacroDefines::setIsAppStoreVersion(true);
    becomeRunningApplication();
    delegate->terminate();
    ASSERT_TRUE(MainQueue::runUntil([] { return shownFirstExitDialog() != nullptr; }));

    // The answer left the companion off at login; the dialog then hands over to clExit.
    shownFirstExitDialog()->clExit();

    EXPECT_FALSE(delegate->showAutoLanuchDialog);
    ASSERT_TRUE(MainQueue::runUntil([] { return shownExitConfirmation() != nullptr; }));
    EXPECT_TRUE(delegate->showSecondDialog);
    EXPECT_TRUE(exitCodes.empty());
}

// With login start already on when clExit runs, the dialog's answer ends in exit code 0 on a later
// turn.
TEST_F(AppDelegateTest, AppStoreFirstExitAnswerWithLoginItemTerminates) {
    PLMacroDefines::setIsAppStoreVersion(true);
    becomeRunningApplication();
    delegate->terminate();
    ASSERT_TRUE(MainQueue::runUntil([] { return shownFirstExitDialog() != nullptr; }));

    UserDefaultsExtension::setAutoLaunchAppStatus(true);  // what "turn it on" stores
    shownFirstExitDialog()->clExit();

    ASSERT_TRUE(MainQueue::runUntil([&] { return !exitCodes.empty(); }));
    EXPECT_EQ(exitCodes, std::vector<int>{0});
}

// App Store edition with login start on: the first quit terminates at once. FirstExitAPP becomes
// "1" and getFirstExitAPP turns false. By these two checks, it reports whether the first exit is
// still pending.
TEST_F(AppDelegateTest, AppStoreFirstQuitWithLoginItemOnTerminatesAndUsesUpTheFirstExit) {
    PLMacroDefines::setIsAppStoreVersion(true);
    becomeRunningApplication();
    UserDefaultsExtension::setAutoLaunchAppStatus(true);

    EXPECT_EQ(delegate->applicationShouldTerminate(), Reply::terminateNow);
    EXPECT_EQ(defaults()->stringForKey("FirstExitAPP"), "1");
    EXPECT_FALSE(UserDefaultsExtension::getFirstExitAPP());
}

// Once FirstExitAPP holds "1", the App Store edition skips the first-exit dialog and goes straight
// to the exit confirmation.
TEST_F(AppDelegateTest, AppStoreLaterQuitAfterTheFirstExitShowsTheConfirmationInstead) {
    PLMacroDefines::setIsAppStoreVersion(true);
    becomeRunningApplication();
    defaults()->set("FirstExitAPP", std::string("1"));

    EXPECT_EQ(delegate->applicationShouldTerminate(), Reply::terminateCancel);
    ASSERT_TRUE(MainQueue::runUntil([] { return shownExitConfirmation() != nullptr; }));
    EXPECT_FALSE(delegate->showAutoLanuchDialog);
}

TEST_F(AppDelegateTest, CancelledQuitBringsTheHiddenMainWindowForward) {
    // Both editions run in one test, so each pass rebuilds the delegate and its exit handler the
    // way SetUp does.
    for (bool appStore : {false, true}) {
        SCOPED_TRACE(appStore ? "App Store edition" : "website edition");
        // Dismissed before the old delegate is replaced, the same order TearDown uses.
        PLDialogBox::dismiss();
        delegate = std::make_unique<AppDelegate>();
        delegate->setExitHandler([this](int code) { exitCodes.push_back(code); });
        PLMacroDefines::setIsAppStoreVersion(appStore);
        ASSERT_TRUE(AppDelegate::registerApplication());
        delegate->showMainWindow(false);
        QWidget* window = delegate->mainWindowCtrl->window();
        // The window is closed first, so only the cancelled quit can make it visible again.
        window->close();
        ASSERT_FALSE(window->isVisible());

        EXPECT_EQ(delegate->applicationShouldTerminate(), Reply::terminateCancel);

        EXPECT_TRUE(MainQueue::runUntil([&] { return window->isVisible(); }));
    }
}

// Quitting from inside the preferences window's modal loop must close that window first and then
// ask. The async block runs while settingsButtonClicked is still blocked.
TEST_F(AppDelegateTest, QuitClosesThePreferencesWindowBeforeAsking) {
    becomeRunningApplication();
    bool asked = false;
    // Runs inside the preferences window's modal loop.
    platform::dispatch::mainQueue()->async([&] {
        delegate->terminate();
        asked = true;
    });

    // Blocks in the modal loop; it returns only after the queued terminate has closed the
    // preferences window.
    delegate->settingsButtonClicked();  // returns once the preferences window has closed

    // Proves the queued block ran before the modal call returned, not afterwards.
    EXPECT_TRUE(asked);
    EXPECT_TRUE(MainQueue::runUntil([] { return shownExitConfirmation() != nullptr; }));
    EXPECT_TRUE(exitCodes.empty());
}

// The quit menu item takes the same decision as terminate: first it shows a confirmation, then it
// exits once login start is on.
TEST_F(AppDelegateTest, QuitMenuItemGoesThroughTheDecision) {
    becomeRunningApplication();
    delegate->quitMenuItem->trigger();
    EXPECT_TRUE(MainQueue::runUntil([] { return shownExitConfirmation() != nullptr; }));
    EXPECT_TRUE(exitCodes.empty());

    PLDialogBox::dismiss();
    // Cleared by hand alongside dismiss, so the next trigger is not taken as a repeat while a
    // confirmation is up.
    delegate->showSecondDialog = false;
    UserDefaultsExtension::setAutoLaunchAppStatus(true);
    delegate->quitMenuItem->trigger();
    // Checked without waiting: through the menu item with login start on, the exit is synchronous.
    EXPECT_EQ(exitCodes, std::vector<int>{0});
}

TEST_F(AppDelegateTest, QuitRequestOverTheBusGoesThroughTheDecision) {
    // Child process that asks the running application to quit through Workspace::terminate each
    // time the parent tells it to, until the parent stops.
    ChildProcess asker([](ChildProcess& self) {
        while (self.awaitParent()) {
            // Exit code 11 tells a failed terminate request apart from the normal 0 in
            // asker.finish.
            if (!Workspace::terminate(PLMacroDefines::mainBundleIdentifer())) return 11;
            self.tellParent();
        }
        return 0;
    });
    becomeRunningApplication();

    asker.tell();
    ASSERT_TRUE(asker.await());
    ASSERT_TRUE(MainQueue::runUntil([] { return shownExitConfirmation() != nullptr; }));
    EXPECT_TRUE(exitCodes.empty());

    PLDialogBox::dismiss();
    delegate->showSecondDialog = false;
    UserDefaultsExtension::setAutoLaunchAppStatus(true);
    asker.tell();
    ASSERT_TRUE(asker.await());
    // A request over the bus lands on a later turn, so the exit is awaited here.
    ASSERT_TRUE(MainQueue::runUntil([&] { return !exitCodes.empty(); }));
    EXPECT_EQ(exitCodes, std::vector<int>{0});
    EXPECT_EQ(asker.finish(), 0);
}

// A session ending without user interaction is allowed at once: the answer is true, no dialog
// appears and showSecondDialog stays off.
TEST_F(AppDelegateTest, SessionEndWithoutInteractionNeverAsks) {
    becomeRunningApplication();
    EXPECT_TRUE(delegate->sessionMayEnd(false));
    MainQueue::drain();
    EXPECT_FALSE(dialogUp());
    EXPECT_FALSE(delegate->showSecondDialog);
}

// With interaction allowed, the session end takes the quit decision. It refuses and asks while
// login start is off, and agrees once it is on.
TEST_F(AppDelegateTest, SessionEndWithInteractionTakesTheQuitDecision) {
    becomeRunningApplication();
    EXPECT_FALSE(delegate->sessionMayEnd(true));
    EXPECT_TRUE(MainQueue::runUntil([] { return shownExitConfirmation() != nullptr; }));

    PLDialogBox::dismiss();
    delegate->showSecondDialog = false;
    UserDefaultsExtension::setAutoLaunchAppStatus(true);
    EXPECT_TRUE(delegate->sessionMayEnd(true));
}

// A termination signal exits with code 0 and no dialog, even with login start off. After that, a
// later quit request adds no second exit.
TEST_F(AppDelegateTest, TerminationSignalEndsAtOnceWithoutDialog) {
    becomeRunningApplication();
    // Precondition: login start is off, so an ordinary quit would ask; this proves the signal path
    // skips the dialog.
    ASSERT_FALSE(UserDefaultsExtension::getAutoLaunchAppStatus());

    delegate->terminateAtOnce(15);

    EXPECT_EQ(exitCodes, std::vector<int>{0});
    MainQueue::drain();
    EXPECT_FALSE(dialogUp());
    EXPECT_FALSE(delegate->showSecondDialog);
    EXPECT_FALSE(delegate->mainWindowCtrl->window()->isVisible());
    // A quit request after that changes nothing.
    delegate->terminate();
    EXPECT_EQ(exitCodes, std::vector<int>{0});
}

namespace {

// Shorthand for the IPC key set that names the companion's scene messages.
const PLIPCKey& ipc() { return PLMacroDefines::IPCKey(); }

// In-process notifications of the scenes, each with the page on screen when it was posted.
struct SceneJournal {
    struct Entry {
        std::string name;
        PLModule pageShown;
    };
    std::vector<Entry> entries;
    platform::ObserverToken token;

    SceneJournal() {
        auto& center = platform::NotificationCenter::defaultCenter();
        token = platform::ObserverToken(center, center.addObserver("", [this](const platform::Notification& n) {
            const auto& names = PLMacroDefines::NotificationName();
            // All other notification names are ignored, so the entry count reflects only scene
            // handling.
            if (n.name == names.CleanJunkFiles || n.name == names.CheckLargeFiles)
                entries.push_back({n.name, PLModuleContentController::moduleKey()});
        }));
    }
};

}  // namespace

// Three scene messages from the companion: low disk space and leftover app cleanup each open the
// cleaner page and post CleanJunkFiles; the large-file check opens the big-file page and posts
// CheckLargeFiles.
TEST_F(AppDelegateTest, CompanionSceneMessagesSwitchThePageThenPostTheirNotification) {
    const std::vector<std::string> posted = {ipc().SceneLowDiskSpace(), ipc().SceneLargeFileCheck(),
                                             ipc().SceneCleanAppRemain()};
    ChildProcess tray([posted](ChildProcess& self) { return companionBody(self, posted); });
    becomeRunningApplication();
    delegate->registerIPCService();
    SceneJournal journal;
    // The first round lets the companion take its name. After that, each round sends one scene
    // message.
    tray.tell();
    ASSERT_TRUE(tray.await());

    const auto& names = PLMacroDefines::NotificationName();
    const struct {
        PLModule page;
        std::string notification;
    } expected[] = {{PLModule::cleaner, names.CleanJunkFiles},
                    {PLModule::bigfile, names.CheckLargeFiles},
                    {PLModule::cleaner, names.CleanJunkFiles}};
    for (std::size_t i = 0; i < posted.size(); ++i) {
        SCOPED_TRACE(posted[i]);
        tray.tell();
        ASSERT_TRUE(tray.await());
        // Waits for exactly i + 1 entries, so each message is matched, in order, to the one
        // notification it caused.
        ASSERT_TRUE(MainQueue::runUntil([&] { return journal.entries.size() == i + 1; }));
        EXPECT_EQ(journal.entries[i].name, expected[i].notification);
        EXPECT_EQ(journal.entries[i].pageShown, expected[i].page);  // switched before the post
        EXPECT_EQ(PLModuleContentController::moduleKey(), expected[i].page);
    }
    EXPECT_TRUE(delegate->mainWindowCtrl->window()->isVisible());
    EXPECT_EQ(tray.finish(), 0);
}

// Only the companion holding its name may switch pages. Messages from another process, and one
// posted by this process itself, must leave no journal entry.
TEST_F(AppDelegateTest, SceneMessagesFromAnotherSenderDoNothing) {
    ChildProcess tray([](ChildProcess& self) { return companionBody(self, {ipc().SceneLargeFileCheck()}); });
    ChildProcess other([](ChildProcess& self) {
        return impostorBody(self, {ipc().SceneLowDiskSpace(), ipc().SceneCleanAppRemain()});
    });
    becomeRunningApplication();
    delegate->registerIPCService();
    SceneJournal journal;

    tray.tell();  // the companion owns its name from now on
    ASSERT_TRUE(tray.await());
    other.tell();
    ASSERT_TRUE(other.await());
    ASSERT_TRUE(DistributedNotificationCenter::defaultCenter().post(ipc().SceneLowDiskSpace()));  // nor do we
    // Flushes the bus, so the messages that should be ignored arrive before the companion's real
    // one. Otherwise, the single entry below could not prove they were dropped.
    busRoundTrip();
    tray.tell();  // the companion's own message comes after all of those
    ASSERT_TRUE(tray.await());

    ASSERT_TRUE(MainQueue::runUntil([&] { return !journal.entries.empty(); }));
    // Drained after the first entry appears, so any later extra entry would be counted by the size
    // check.
    MainQueue::drain();
    ASSERT_EQ(journal.entries.size(), 1u);
    EXPECT_EQ(journal.entries[0].name, PLMacroDefines::NotificationName().CheckLargeFiles);
    EXPECT_EQ(PLModuleContentController::moduleKey(), PLModule::bigfile);
    EXPECT_EQ(tray.finish(), 0);
    EXPECT_EQ(other.finish(), 0);
}

namespace {

std::filesystem::path applicationsFolder() {
    // Created on demand under the test environment's system root; companions are installed here.
    auto folder = kxptest::TestEnvironment::current().systemRoot() / "Applications";
    std::filesystem::create_directories(folder);
    return folder;
}

// The assembled bundle holds the real companion, which a launch would find first (and which
// would outlive the test): the main bundle becomes one with the same resources and no companion.
void useMainBundleWithoutCompanion() {
    const auto assembled = platform::Bundle::main()->bundlePath();
    const auto main = kxptest::makeAppBundle(kxptest::TestEnvironment::current().tmp(), "KXPelorin",
                                             PLMacroDefines::mainBundleIdentifer(), {});
    // Links the assembled bundle's resources into the substitute bundle, so they stay reachable
    // without a copy.
    std::filesystem::create_directory_symlink(assembled / "Contents/Resources", main / "Contents/Resources");
    // From here on, Bundle::main reports the substitute bundle for the rest of the test.
    platform::Bundle::setMainForTesting(main);
}

// A companion bundle that records each start in the returned marker.
std::filesystem::path installCompanion() {
    // The fake companion writes this marker when started. Tests wait for it to prove a launch, or
    // check it is absent to prove there was none.
    auto marker = kxptest::TestEnvironment::current().tmp() / "companion-started";
    useMainBundleWithoutCompanion();
    // Placed in the applications folder, where a launch finds it now that the main bundle holds no
    // companion.
    kxptest::makeAppBundle(applicationsFolder(), "KXPelorinMenu", PLMacroDefines::trayBundleIdentifer(), marker);
    return marker;
}

// nullopt means no first launch was ever recorded, which a stored value of zero could not express;
// read from the shared suite, not the standard store.
std::optional<double> firstLaunchTime() {
    auto suite = platform::UserDefaults::suite(PLMacroDefines::userDefaultsSuiteName());
    if (!suite->contains("com.orb.solvane.firstlaunchtime")) return std::nullopt;
    return suite->doubleForKey("com.orb.solvane.firstlaunchtime");
}

// Looks at the autostart entry on disk, so the file can be checked apart from the delegate's
// flags.
bool loginItemWritten() {
    return std::filesystem::exists(platform::LoginItems::entryPath(PLMacroDefines::trayBundleIdentifer()));
}

}  // namespace

// First launch: startLoginItemService reports that it started the companion, and the launch time
// comes from the fake clock. The login item is written only once a fake second has passed, and it
// then sets the auto-launch and auto-started flags.
TEST_F(AppDelegateTest, FirstLaunchRecordsTheTimeStartsTheCompanionAndTurnsTheLoginItemOnASecondLater) {
    const auto marker = installCompanion();
    kxptest::FakeClock clock;
    const double launchedAt = clock.secondsSince1970();

    EXPECT_TRUE(delegate->startLoginItemService());
    delegate->handleAutoLoginItems();

    EXPECT_EQ(firstLaunchTime(), launchedAt);
    EXPECT_TRUE(kxptest::waitForFile(marker));
    MainQueue::drain();
    // Drained first, so a login-item write queued with no delay would already have happened.
    EXPECT_FALSE(loginItemWritten());  // not before the second has passed

    clock.advance(std::chrono::seconds(1));
    ASSERT_TRUE(MainQueue::runUntil([] { return UserDefaultsExtension::getAutoLaunchAppStatus(); }));
    EXPECT_TRUE(loginItemWritten());
    EXPECT_EQ(platform::LoginItems::status(PLMacroDefines::trayBundleIdentifer()),
              platform::LoginItems::Status::enabled);
    EXPECT_TRUE(UserDefaultsExtension::getAutoStartedStatus());
}

// A second delegate, a fake day later, keeps the recorded first-launch time. It also does not
// rewrite the login-item entry removed after the first run.
TEST_F(AppDelegateTest, LaterLaunchKeepsTheFirstTimeAndLeavesTheLoginItemAlone) {
    installCompanion();
    kxptest::FakeClock clock;
    const double firstAt = clock.secondsSince1970();
    delegate->startLoginItemService();
    delegate->handleAutoLoginItems();
    clock.advance(std::chrono::seconds(1));
    ASSERT_TRUE(MainQueue::runUntil([] { return UserDefaultsExtension::getAutoLaunchAppStatus(); }));
    std::filesystem::remove(platform::LoginItems::entryPath(PLMacroDefines::trayBundleIdentifer()));

    clock.advance(std::chrono::hours(24));
    AppDelegate second;
    second.startLoginItemService();
    second.handleAutoLoginItems();
    clock.advance(std::chrono::seconds(1));
    MainQueue::drain();

    EXPECT_EQ(firstLaunchTime(), firstAt);
    EXPECT_FALSE(loginItemWritten());
}

TEST_F(AppDelegateTest, LoginItemStepDoesNothingAfterAManualChoiceOrInTheAppStoreEdition) {
    installCompanion();
    struct Case {
        const char* what;
        bool appStore;
        bool manual;
    };
    // Two cases, each starting from login start off: a manual choice, or the App Store edition.
    // Either one must leave the entry unwritten and both flags off.
    for (const Case& c : {Case{"manual choice", false, true}, Case{"App Store edition", true, false}}) {
        SCOPED_TRACE(c.what);
        // A fresh fake clock per case, so the one-second delay from the previous case cannot carry
        // over.
        kxptest::FakeClock clock;
        PLMacroDefines::setIsAppStoreVersion(c.appStore);
        if (c.manual) UserDefaultsExtension::setManualAutoStarted();

        delegate->handleAutoLoginItems();
        clock.advance(std::chrono::seconds(1));
        MainQueue::drain();

        EXPECT_FALSE(loginItemWritten());
        EXPECT_FALSE(UserDefaultsExtension::getAutoLaunchAppStatus());
        EXPECT_FALSE(UserDefaultsExtension::getAutoStartedStatus());
        // Clears the manual-choice key, so the App Store case below is not also a manual choice.
        defaults()->remove("ManualAutoLaunch");
    }
}

// A regular file named autostart under XDG_CONFIG_HOME stands where the autostart directory would
// go. Registration therefore fails, and both flags must stay off.
TEST_F(AppDelegateTest, LoginItemThatCannotBeRegisteredLeavesTheFlagsOff) {
    kxptest::FakeClock clock;
    kxptest::FixtureTree(std::filesystem::path(std::getenv("XDG_CONFIG_HOME"))).file("autostart", "in the way");
    delegate->handleAutoLoginItems();
    clock.advance(std::chrono::seconds(1));
    MainQueue::drain();

    EXPECT_FALSE(UserDefaultsExtension::getAutoLaunchAppStatus());
    EXPECT_FALSE(UserDefaultsExtension::getAutoStartedStatus());
}

// The login item is registered even when no companion bundle exists in the main bundle or the
// applications folder.
TEST_F(AppDelegateTest, LoginItemIsWrittenEvenWhileTheCompanionIsNotBuilt) {
    kxptest::FakeClock clock;
    useMainBundleWithoutCompanion();  // no companion bundle anywhere
    delegate->handleAutoLoginItems();
    clock.advance(std::chrono::seconds(1));
    ASSERT_TRUE(MainQueue::runUntil([] { return UserDefaultsExtension::getAutoLaunchAppStatus(); }));
    EXPECT_TRUE(loginItemWritten());
    EXPECT_TRUE(UserDefaultsExtension::getAutoStartedStatus());
}

// With the companion already running, startLoginItemService returns false and launches nothing;
// the marker stays absent. The first-launch time is still recorded.
TEST_F(AppDelegateTest, CompanionAlreadyRunningIsNotStartedAgain) {
    ChildProcess tray([](ChildProcess& self) { return companionBody(self, {}); });
    const auto marker = installCompanion();
    tray.tell();
    ASSERT_TRUE(tray.await());

    EXPECT_FALSE(delegate->startLoginItemService());
    EXPECT_TRUE(firstLaunchTime().has_value());
    EXPECT_EQ(tray.finish(), 0);
    EXPECT_FALSE(std::filesystem::exists(marker));
}

// A full launch shows the main window centred on its screen and gives it the menu bar, titled with
// the application name. It also records the first launch and reacts to a companion scene message.
TEST_F(AppDelegateTest, LaunchShowsTheCentredWindowWithTheMenuBarAndAnswersTheCompanion) {
    ChildProcess tray([](ChildProcess& self) { return companionBody(self, {ipc().SceneLargeFileCheck()}); });
    installCompanion();
    kxptest::FakeClock clock;
    ASSERT_TRUE(AppDelegate::registerApplication());
    SceneJournal journal;

    delegate->applicationDidFinishLaunching();

    EXPECT_FALSE(PLMacroDefines::isAppStoreVersion());
    QWidget* window = delegate->mainWindowCtrl->window();
    EXPECT_TRUE(window->isVisible());
    // Compared with the screen's available geometry, so the window is centred within the area left
    // by system panels.
    EXPECT_EQ(window->frameGeometry().center(), window->screen()->availableGeometry().center());
    EXPECT_EQ(delegate->menuBar()->window(), window);
    EXPECT_EQ(delegate->titleMenuItem->text(), "KXPelorin");
    EXPECT_TRUE(firstLaunchTime().has_value());

    // The first round lets the companion take its name; the second sends the large-file scene.
    tray.tell();
    ASSERT_TRUE(tray.await());
    tray.tell();
    ASSERT_TRUE(tray.await());
    ASSERT_TRUE(MainQueue::runUntil([&] { return !journal.entries.empty(); }));
    EXPECT_EQ(PLModuleContentController::moduleKey(), PLModule::bigfile);

    delegate->applicationWillTerminate();  // the sampling loop ends before the fake clock goes
    EXPECT_EQ(tray.finish(), 0);
    delegate.reset();  // and so do the pages' background runs (the overview's profiler)
}

// Reopen with a visible window leaves it where the user moved it. After a close, activation shows
// the same window again, recentred.
TEST_F(AppDelegateTest, ReopenShowsAClosedWindowAgainAndLeavesAVisibleOneInPlace) {
    delegate->showMainWindow(false);
    QWidget* window = delegate->mainWindowCtrl->window();
    // Moved off centre, so any recentring on reopen would change the position.
    window->move(window->pos() + QPoint(40, 30));
    const QPoint moved = window->pos();

    EXPECT_TRUE(delegate->applicationShouldHandleReopen(true));
    EXPECT_EQ(window->pos(), moved);

    window->close();
    EXPECT_FALSE(delegate->hasVisibleWindows());
    delegate->activateFromOutside();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->frameGeometry().center(), window->screen()->availableGeometry().center());
    EXPECT_EQ(delegate->mainWindowCtrl->window(), window);  // the same window
}

TEST_F(AppDelegateTest, SecondStartActivatesTheRunningApplicationWhichShowsItsWindow) {
    // Simulates a second start. Registering the same identifier must fail, and exit code 11 flags
    // an unexpected success. It then activates the running instance, and code 12 flags a failed
    // activation.
    ChildProcess secondStart([](ChildProcess& self) {
        if (!self.awaitParent()) return 10;
        if (Workspace::registerApplication(PLMacroDefines::mainBundleIdentifer(), {}, {})) return 11;
        return Workspace::activate(PLMacroDefines::mainBundleIdentifer()) ? 0 : 12;
    });
    becomeRunningApplication();
    QWidget* window = delegate->mainWindowCtrl->window();
    window->close();

    secondStart.tell();
    EXPECT_EQ(secondStart.finish(), 0);
    // The running instance answers the activation by showing its closed main window.
    EXPECT_TRUE(MainQueue::runUntil([&] { return window->isVisible(); }));
}

// English titles carry the application name where the menu names it. The update item is visible in
// the website edition.
TEST_F(AppDelegateTest, MenusAreTitledWithTheApplicationNameInTheSelectedLanguage) {
    Localize::setCurrentLanguage("en");
    delegate->applyGlobalUIConfiguration();

    EXPECT_EQ(delegate->titleMenuItem->text(), "KXPelorin");
    EXPECT_EQ(delegate->aboutMenuItem->text(), "About KXPelorin");
    EXPECT_EQ(delegate->hideMenuItem->text(), "Hide KXPelorin");
    EXPECT_EQ(delegate->quitMenuItem->text(), "Quit KXPelorin");
    EXPECT_EQ(delegate->preferenceMenuItem->text(), "Preferences…");
    EXPECT_EQ(delegate->serviceMenuItem->text(), "Services");
    EXPECT_EQ(delegate->hideOtherMenuItem->text(), "Hide Others");
    EXPECT_EQ(delegate->showAllMenuItem->text(), "Show All");
    EXPECT_EQ(delegate->updateMenuItem->text(), "Check for Updates…");
    EXPECT_EQ(delegate->windowMenuItem->text(), "Window");
    EXPECT_TRUE(delegate->updateMenuItem->isVisible());
}

// After registerNotifications, a language change retitles the menus on a later main-queue turn,
// which the drain lets run.
TEST_F(AppDelegateTest, MenusAreRetitledWhenTheLanguageChanges) {
    Localize::setCurrentLanguage("en");
    delegate->applyGlobalUIConfiguration();
    delegate->registerNotifications();

    Localize::setCurrentLanguage("zh-Hans");
    MainQueue::drain();

    EXPECT_EQ(delegate->aboutMenuItem->text(), "关于KXPelorin");
    EXPECT_EQ(delegate->quitMenuItem->text(), "退出KXPelorin");
    EXPECT_EQ(delegate->windowMenuItem->text(), "窗口");
}

TEST_F(AppDelegateTest, UpdateItemIsHiddenInTheAppStoreEdition) {
    PLMacroDefines::setIsAppStoreVersion(true);
    // Called directly to redo titles and edition-dependent visibility without a language switch.
    delegate->LanguageChanged();
    EXPECT_FALSE(delegate->updateMenuItem->isVisible());
}

TEST_F(AppDelegateTest, AboutItemOpensTheAboutWindow) {
    delegate->aboutMenuItem->trigger();
    // The about window is created on demand by the trigger; it must exist and be visible.
    ASSERT_NE(PLAboutWindowController::about(), nullptr);
    EXPECT_TRUE(PLAboutWindowController::about()->window()->isVisible());
}

// Hide takes the main window off screen and Show All brings it back, both synchronously.
TEST_F(AppDelegateTest, HideAndShowAllHideAndBringBackOurWindows) {
    delegate->showMainWindow(false);
    QWidget* window = delegate->mainWindowCtrl->window();

    delegate->hideMenuItem->trigger();
    EXPECT_FALSE(window->isVisible());
    delegate->showAllMenuItem->trigger();
    EXPECT_TRUE(window->isVisible());
}

// With the companion already running, the update item sends the manual-update message at once.
TEST_F(AppDelegateTest, UpdateItemAsksTheRunningCompanionAtOnce) {
    ChildProcess tray([](ChildProcess& self) { return companionBody(self, {}); });
    tray.tell();
    ASSERT_TRUE(tray.await());
    kxptest::FakeClock clock;
    ASSERT_TRUE(AppDelegate::registerApplication());
    bool asked = false;
    // Observes the manual-update message, filtered by the main bundle identifier, and notes when
    // it arrives.
    DistributedNotificationCenter::defaultCenter().addObserver(
        ipc().ManualUpdateInTray(), PLMacroDefines::mainBundleIdentifer(), [&](const std::string&) { asked = true; });

    delegate->updateMenuItem->trigger();

    // No fake time passes: the message goes without the wait for a starting companion.
    EXPECT_TRUE(MainQueue::runUntil([&] { return asked; }));
    EXPECT_EQ(tray.finish(), 0);
}

// With no companion running, the update item starts one and waits half a fake second before
// sending the update message.
TEST_F(AppDelegateTest, UpdateItemStartsAMissingCompanionAndWaitsHalfASecondFirst) {
    const auto marker = installCompanion();
    kxptest::FakeClock clock;
    ASSERT_TRUE(AppDelegate::registerApplication());
    bool asked = false;
    DistributedNotificationCenter::defaultCenter().addObserver(
        ipc().ManualUpdateInTray(), PLMacroDefines::mainBundleIdentifer(), [&](const std::string&) { asked = true; });

    delegate->updateButtonClicked();

    // Confirms that the delegate is sleeping on the fake clock before any time is moved.
    ASSERT_TRUE(clock.waitForSleepers(1));
    EXPECT_TRUE(kxptest::waitForFile(marker));
    MainQueue::drain();
    // The message must not go before the half-second wait has passed.
    EXPECT_FALSE(asked);
    clock.advance(std::chrono::milliseconds(500));
    EXPECT_TRUE(MainQueue::runUntil([&] { return asked; }));
}
