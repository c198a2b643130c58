/*
 * Tests the installed-applications search built on the app bundle task. An app written under the
 * test home's Applications folder is found, its display name replaces the bundle identifier in
 * junk categories, and every caller waiting on one search is answered on the main queue. A junk
 * scan runs that search without moving an open, unscanned uninstaller page. Qt warnings are caught
 * through a message handler and turned into failures once the windows are gone.
 */
#include <gtest/gtest.h>

#include <QWidget>
#include <QtGlobal>

#include <atomic>
#include <memory>
#include <vector>

#include "KXPelorin/CoreServices/Tasks/PLFileRemoveTask.h"
#include "KXPelorin/CoreServices/Uninstaller/Models/PLAUViewModel.h"
#include "KXPelorin/CoreServices/Uninstaller/Tasks/PLAppBundleTask.h"
#include "KXPelorin/CoreServices/Uninstaller/UninstallFixtures.h"
#include "KXPelorin/Main/Cleaner/CleanerPageUIFixture.h"
#include "KXPelorin/Main/Cleaner/PLAppBundleInstalledApps.h"
#include "KXPelorin/Main/Uninstall/PLAppUninstallerController.h"
#include "KXPelorin/Main/Uninstall/Views/PLAUContentView.h"
#include "KXPelorin/Main/Uninstall/Views/PLAUEmptyView.h"

using namespace cleanerpage;
using kxptest::MainQueue;

TEST(PLAppBundleInstalledApps, CategoriesTakeTheDisplayNameOfTheDiscoveredBundle) {
    kxptest::writeApp(home() / "Applications", "Photo Editor", "org.example.editor");
    auto apps = std::make_shared<PLAppBundleInstalledApps>(std::make_shared<PLAppBundleTask>());
    // The junk page consults this shared instance; each test that sets it sets it back to nullptr
    // at its end, so later tests do not see it.
    PLInstalledApps::setShared(apps);
    Page page;
    page.scan({{1, {category("org.example.editor", {file("/c/1", 1)})}}});
    // The first scan only starts the application search; the wait for its results is what lets the
    // second scan apply the discovered names.
    ASSERT_TRUE(MainQueue::runUntil([&] { return apps->results().has_value(); }));
    ASSERT_EQ(apps->results()->size(), 1u);

    // Back to idle with its groups cleared, so the model takes a second scan and rebuilds its
    // categories.
    page.model->setStatus(PLCleanerStatus::idle);
    page.model->resetAllData();
    page.scan({{1, {category("org.example.editor", {file("/c/1", 1)}), category("org.example.other", {})}}});
    const auto files = page.model->groupWithType(1)->files();
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0]->name(), "Photo Editor");
    // An identifier with no discovered bundle keeps the identifier as its name.
    EXPECT_EQ(files[1]->name(), "org.example.other");
    PLInstalledApps::setShared(nullptr);
}

TEST(PLAppBundleInstalledApps, EveryWaitingCallerIsAnsweredOnTheMainQueue) {
    kxptest::writeApp(home() / "Applications", "Editor", "org.example.editor");
    auto apps = std::make_shared<PLAppBundleInstalledApps>(std::make_shared<PLAppBundleTask>());
    int answers = 0;
    bool allOnMain = true;
    // Two searches are started before either can finish; the test passes only if both callbacks
    // run, counted in `answers`.
    for (int i = 0; i < 2; ++i)
        apps->startSearch([&](std::optional<PLInstalledApps::FileList> results) {
            ++answers;
            // Once any callback runs off the main thread, allOnMain stays false.
            allOnMain = allOnMain && platform::dispatch::isMainThread();
            EXPECT_TRUE(results && results->size() == 1u);
        });
    ASSERT_TRUE(MainQueue::runUntil([&] { return answers == 2; }));
    EXPECT_TRUE(allOnMain);
}

namespace {

// Every Qt warning of the test, such as a widget reparented from another thread.
std::vector<QString>& qtWarnings() {
    // A function-local static, because the handler is a plain function pointer and cannot capture.
    static std::vector<QString> warnings;
    return warnings;
}
void recordWarning(QtMsgType type, const QMessageLogContext&, const QString& message) {
    // Debug and info messages are dropped; warnings, critical and fatal messages are kept.
    if (type != QtDebugMsg && type != QtInfoMsg) qtWarnings().push_back(message);
}

}  // namespace

// The user opens the uninstaller page and leaves it unscanned, then scans junk: the junk page's own
// application search runs, and the uninstaller page neither moves nor reports a scan.
TEST(PLAppBundleInstalledApps, AJunkScanLeavesTheUnscannedUninstallerPageOnItsStartView) {
    kxptest::writeApp(home() / "Applications", "Editor", "org.example.editor");
    qtWarnings().clear();
    // The previous handler is kept so it can be put back after the scope.
    const auto previousHandler = qInstallMessageHandler(recordWarning);
    PLInstalledApps::setShared(std::make_shared<PLAppBundleInstalledApps>());
    {
        ShownPage junk;
        // Counted on whichever thread posts them: a related-file load posts from its own queue.
        std::atomic<int> uninstallerEvents = 0;
        auto uninstaller = PLAUViewModel::create(nullptr, std::make_shared<PLFileRemoveTask>(),
                                                 [&](int) { ++uninstallerEvents; });
        QWidget uninstallerWindow;
        uninstallerWindow.resize(1100, 760);
        auto controller = std::make_shared<PLAppUninstallerController>(uninstaller);
        controller->view()->setParent(&uninstallerWindow);
        controller->view()->setGeometry(uninstallerWindow.rect());
        uninstallerWindow.show();
        MainQueue::drain();
        // Precondition: an unscanned uninstaller page shows its empty view.
        ASSERT_TRUE(controller->emptyView()->isVisible());

        junk.scanToResult({{1, {category("org.example.editor", {file("/c/1", 1)})}}});
        // The junk result can be shown before the shared app bundle task has its own results, so
        // that is waited for separately.
        ASSERT_TRUE(settle(junk.clock, [] { return PLAppBundleTask::task()->results().has_value(); }));
        MainQueue::drain();
        EXPECT_EQ(PLAppBundleTask::task()->results()->size(), 1u);

        EXPECT_EQ(uninstaller->pageStatus(), PLAUViewModel::PageStatus::unscanned);
        EXPECT_TRUE(controller->emptyView()->isVisible());
        EXPECT_FALSE(controller->scanningView()->isVisible());
        EXPECT_EQ(uninstallerEvents.load(), 0);
        // The task has gone back to ready after its run.
        EXPECT_EQ(PLAppBundleTask::task()->state(), PLTaskStatus::ready);
        controller.reset();
    }
    PLInstalledApps::setShared(nullptr);
    qInstallMessageHandler(previousHandler);
    // Each recorded warning becomes a separate failure carrying its text.
    for (const auto& warning : qtWarnings()) ADD_FAILURE() << warning.toStdString();
}
