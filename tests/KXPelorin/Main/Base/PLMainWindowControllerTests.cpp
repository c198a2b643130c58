/*
 * Tests for the main window controller drive it only through its public calls and check the
 * window, the root view controller and the module view the root holds. Most tests build the
 * controller through the fixture's start helper, which sets the edition flag before construction,
 * shows the window and flushes pending events so layout has run. The helpers below read state back
 * from the module view: selection from the shared row records, highlight from the list cells, and
 * the page root attached to the page host. The module key is static and outlives each controller,
 * and tests that change it or the animation scale set it back before they end.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KXPelorin/Main/Base/PLContentViewController.h"
#include "KXPelorin/Main/Base/PLFirstEntryViewController.h"
#include "KXPelorin/Main/Base/PLMainViewController.h"
#include "KXPelorin/Main/Base/PLMainWindowController.h"
#include "KXPelorin/Main/Base/PLModuleContentController.h"
#include "KXPelorin/Main/Base/PLModuleInfo.h"
#include "KXPelorin/Main/Base/PLModuleListCell.h"
#include "KXPelorin/Main/Base/PLModuleListController.h"
#include "KXPelorin/Main/Base/PLNavigationController.h"
#include "KXPelorin/Main/Common/AnimationScale.h"
#include "KXPelorin/Main/Common/MainWindowRegistry.h"
#include "KXPelorin/Utils/Extension/UserDefaultsExtension.h"
#include "PLLib/Utility/PLMacroDefines.h"
#include "Platform/NotificationCenter.h"
#include "support/MainQueue.h"

namespace {

// Posted events are delivered first and then the event loop runs once, so deferred layout, resize
// and deleteLater work has happened before a test reads geometry or checks that objects were
// freed.
void settle() {
    QCoreApplication::sendPostedEvents();
    QApplication::processEvents();
}

// The content view controller is replaced by a language change, so tests call this again after one
// rather than keeping the old pointer.
PLContentViewController* moduleView(PLMainWindowController& controller) {
    return controller.mainViewCtrl()->contentViewController();
}

// Selection is read from the shared row records, not from the cells, and each selected record's
// index field is returned, e.g. {3} after switching to big file.
std::vector<int> selectedRows(PLContentViewController* content) {
    std::vector<int> rows;
    for (const auto& row : content->modules())
        if (row->selected) rows.push_back(row->index);
    return rows;
}

// Positions in the cells vector are returned, so comparing this with selectedRows checks that the
// cells agree with the records.
std::vector<int> highlightedCells(PLContentViewController* content) {
    std::vector<int> rows;
    auto cells = content->moduleListCtrl()->cells();
    for (std::size_t i = 0; i < cells.size(); ++i)
        if (cells[i]->isHlight()) rows.push_back(static_cast<int>(i));
    return rows;
}

// The page root whose view the page host shows.
QString shownPage(PLContentViewController* content) {
    PLModuleContentController* host = content->moduleContentCtrl();
    auto nav = host->viewControllerForModule(*host->module());
    // An empty QString comes back when the current page's navigation view is not a direct child of
    // the host view, so a detached page matches no page name.
    if (nav->view()->parentWidget() != host->view()) return {};
    return nav->viewControllers().front()->objectName();
}

class PLMainWindowControllerTest : public testing::Test {
protected:
    // The edition flag is put back after every test, so a test that never sets it still runs as
    // the App Store edition.
    void TearDown() override { PLMacroDefines::setIsAppStoreVersion(true); }

    // The edition flag is set before construction because it decides which child the root shows
    // first; window() creates the window on first use, and settle lets showing and layout finish.
    std::unique_ptr<PLMainWindowController> start(bool appStore) {
        PLMacroDefines::setIsAppStoreVersion(appStore);
        auto controller = std::make_unique<PLMainWindowController>();
        controller->window()->show();
        settle();
        return controller;
    }
};

}  // namespace

// Constructing the controller must not load the window; the first window() call builds it at 1152
// by 702, makes that the minimum size and registers it with MainWindowRegistry.
TEST_F(PLMainWindowControllerTest, TheWindowIsMadeOnFirstUseAtItsFixedSizeAndRegisteredAsTheMainWindow) {
    PLMacroDefines::setIsAppStoreVersion(false);
    PLMainWindowController controller;
    EXPECT_FALSE(controller.isWindowLoaded());
    EXPECT_NE(controller.mainViewCtrl(), nullptr) << "the root comes with the controller";
    QWidget* window = controller.window();
    EXPECT_TRUE(controller.isWindowLoaded());
    EXPECT_EQ(window->size(), QSize(1152, 702));
    EXPECT_EQ(window->minimumSize(), QSize(1152, 702));
    EXPECT_EQ(MainWindowRegistry::mainWindow(), window);
    EXPECT_TRUE(window->windowTitle().isEmpty());

    window->show();
    // The resize to 800 by 500 goes below the minimum, so the window is expected to stay at least
    // 1152 by 702, with the root view still filling it.
    window->resize(800, 500);
    settle();
    EXPECT_GE(window->width(), 1152);
    EXPECT_GE(window->height(), 702);
    EXPECT_EQ(controller.mainViewCtrl()->view()->geometry(), window->rect());
}

// The list takes a fixed 220 points and the page area the rest, so at the 1152 starting width the
// pages get 1152 − 220 = 932 points.
TEST_F(PLMainWindowControllerTest, TheModuleViewSplitsIntoTheListAndThePageArea) {
    auto controller = start(false);
    PLContentViewController* content = moduleView(*controller);
    QWidget* list = content->moduleListCtrl()->view();
    QWidget* pages = content->moduleContentCtrl()->view();
    EXPECT_EQ(content->view()->geometry(), controller->window()->rect());
    EXPECT_EQ(list->geometry(), QRect(0, 0, 220, 702));
    EXPECT_EQ(pages->geometry(), QRect(220, 0, 932, 702));
    EXPECT_EQ(pages->minimumWidth(), 932);

    // After widening to 1400 the list stays at 220 and only the page area grows, to 1180.
    controller->window()->resize(1400, 800);
    settle();
    EXPECT_EQ(list->width(), 220) << "the list keeps its width";
    EXPECT_EQ(pages->width(), 1400 - 220);
}

// Both stored first-enter values are tried; with appStore false the root must show the module view
// on the overview page with row 0 selected, and the stored value must come back unchanged.
TEST_F(PLMainWindowControllerTest, TheWebsiteEditionShowsTheModuleViewAtOnceWhateverFirstEnterHolds) {
    for (bool entered : {false, true}) {
        UserDefaultsExtension::setFirstEnterAPPStatus(entered);
        auto controller = start(false);
        PLMainViewController* root = controller->mainViewCtrl();
        EXPECT_EQ(root->shownChild(), moduleView(*controller)) << entered;
        EXPECT_EQ(shownPage(moduleView(*controller)), "PLOverviewController");
        EXPECT_EQ(selectedRows(moduleView(*controller)), std::vector<int>{0});
        EXPECT_EQ(UserDefaultsExtension::getFirstEnterAPP(), entered) << "the website edition stores nothing";
    }
}

// The first controller lives in its own block, so it is destroyed before the second start and only
// the stored first-enter flag carries over between them.
TEST_F(PLMainWindowControllerTest, TheAppStoreEditionShowsTheAgreementFirstThenTheModuleViewOnEveryLaterStart) {
    {
        auto controller = start(true);
        PLMainViewController* root = controller->mainViewCtrl();
        PLFirstEntryViewController* page = root->firstEntryCtrl();
        ASSERT_EQ(root->shownChild(), page);
        EXPECT_EQ(page->view()->parentWidget(), root->view());
        EXPECT_TRUE(page->view()->isVisible());

        page->selectBtn()->click();  // accept
        // After the agreement is accepted, the enter button is expected to swap the root to the
        // module view with a 500 ms reveal, take the agreement view out of its parent and store
        // the first-enter flag.
        page->enterAPPBtn()->click();
        EXPECT_EQ(root->shownChild(), moduleView(*controller));
        EXPECT_EQ(root->lastRevealMilliseconds(), 500);
        EXPECT_EQ(page->view()->parentWidget(), nullptr) << "the agreement page is taken out";
        EXPECT_TRUE(moduleView(*controller)->view()->isVisible());
        EXPECT_EQ(shownPage(moduleView(*controller)), "PLOverviewController");
        EXPECT_TRUE(UserDefaultsExtension::getFirstEnterAPP());
    }
    // This start reads the flag stored by accepting above, so the agreement page is skipped.
    auto next = start(true);
    EXPECT_EQ(next->mainViewCtrl()->shownChild(), moduleView(*next));
}

// Navigating while the agreement is shown still selects row 3 and sets the static key to big file,
// but the root keeps the agreement on screen; toMainView later reveals a module view already on
// the big-file page with cell 3 highlighted.
TEST_F(PLMainWindowControllerTest, NavigatingBeforeTheFirstEntryPreparesTheModuleViewOffScreen) {
    auto controller = start(true);
    PLMainViewController* root = controller->mainViewCtrl();
    controller->navigateToContentCtrlForKey(PLModule::bigfile);
    EXPECT_EQ(root->shownChild(), root->firstEntryCtrl()) << "the agreement stays";
    EXPECT_EQ(selectedRows(moduleView(*controller)), std::vector<int>{3});
    EXPECT_EQ(PLModuleContentController::moduleKey(), PLModule::bigfile);

    root->firstEntryCtrl()->toMainView();
    EXPECT_EQ(root->shownChild(), moduleView(*controller));
    EXPECT_EQ(highlightedCells(moduleView(*controller)), std::vector<int>{3});
    EXPECT_EQ(shownPage(moduleView(*controller)), "PLBigFileController");
}

// Each case starts from the uninstaller and sends a raw key; raw 1 to 5 select rows 0 to 4, so the
// expected row is key − 1, while 0, 6, -1 and 42 must leave row 2 and the uninstaller page as they
// were.
TEST_F(PLMainWindowControllerTest, ModuleKeysOneToFiveSwitchPagesAndOtherKeysChangeNothing) {
    struct Case {
        int key;
        std::optional<int> row;  // the row selected afterwards; none: nothing changed
        const char* page;
    };
    const Case cases[] = {
        {0, std::nullopt, nullptr},
        {1, 0, "PLOverviewController"},
        {2, 1, "PLCleanerPageViewController"},
        {3, 2, "PLAppUninstallerController"},
        {4, 3, "PLBigFileController"},
        {5, 4, "PLDuplicatedFileVC"},
        {6, std::nullopt, nullptr},
        {-1, std::nullopt, nullptr},
        {42, std::nullopt, nullptr},
    };
    for (const auto& c : cases) {
        auto controller = start(false);
        PLContentViewController* content = moduleView(*controller);
        // Start from the uninstaller so that a switch to the overview is visible too.
        controller->navigateToContentCtrlForKey(PLModule::uninstall);
        // The QPointer turns null once the old cell is deleted, which shows whether the list was
        // rebuilt.
        QPointer<PLModuleListCell> firstCell = content->moduleListCtrl()->cells().front();

        controller->navigateToContentCtrlForKeyWithKey(c.key);

        // Cases with no row fall back to row 2 and the uninstaller page, the state set before the
        // call.
        const int row = c.row.value_or(2);
        const char* page = c.page ? c.page : "PLAppUninstallerController";
        EXPECT_EQ(selectedRows(content), std::vector<int>{row}) << c.key;
        EXPECT_EQ(highlightedCells(content), std::vector<int>{row}) << c.key;
        EXPECT_EQ(shownPage(content), page) << c.key;
        // The static key's raw value must equal row + 1, e.g. key 4 gives row 3 and raw 4 for big
        // file, and an unchanged case gives 3 for the uninstaller.
        EXPECT_EQ(PLModuleRawValue(PLModuleContentController::moduleKey()), row + 1) << c.key;
        EXPECT_EQ(firstCell.isNull(), c.row.has_value()) << c.key << ": only a switch reloads the list";
        // The key is static and outlives this controller, so it is set back to overview before the
        // next case.
        PLModuleContentController::setModuleKey(PLModule::overview);
    }
}

// Navigating to the page already shown still rebuilds the list but keeps the same page view;
// moving up the list to the overview is expected to slide in fromTop, while moving down uses
// fromBottom.
TEST_F(PLMainWindowControllerTest, SwitchingToTheShownPageReloadsTheListWithoutATransition) {
    auto controller = start(false);
    PLContentViewController* content = moduleView(*controller);
    controller->navigateToContentCtrlForKey(PLModule::bigfile);
    EXPECT_EQ(content->moduleContentCtrl()->lastTransition().subtype,
              PLModuleContentController::TransitionSubtype::fromBottom);
    QPointer<PLModuleListCell> cell = content->moduleListCtrl()->cells().front();
    const QWidget* page = content->moduleContentCtrl()->bigfile()->view();

    controller->navigateToContentCtrlForKey(PLModule::bigfile);
    EXPECT_TRUE(cell.isNull()) << "the list reloads";
    EXPECT_EQ(content->moduleContentCtrl()->bigfile()->view(), page);
    EXPECT_EQ(shownPage(content), "PLBigFileController");

    controller->navigateToContentCtrlForKey(PLModule::overview);
    EXPECT_EQ(content->moduleContentCtrl()->lastTransition().subtype,
              PLModuleContentController::TransitionSubtype::fromTop);
}

// Guarded and weak pointers to the old root view, its last cell, the duplicate-file page and that
// page's view let the test check, after the LanguageChange post and settle, that the whole old
// chain was freed while the window object survives and stays registered.
TEST_F(PLMainWindowControllerTest, ALanguageChangeRebuildsTheContentOnTheLastPageAndFreesTheOldChain) {
    auto controller = start(false);
    controller->navigateToContentCtrlForKey(PLModule::duplicatedfile);
    PLMainViewController* oldRoot = controller->mainViewCtrl();
    PLContentViewController* oldContent = moduleView(*controller);
    QPointer<QWidget> oldRootView = oldRoot->view();
    QPointer<PLModuleListCell> oldCell = oldContent->moduleListCtrl()->cells().back();
    std::weak_ptr<PLViewController> oldPage = oldContent->moduleContentCtrl()->duplicatedfile()->viewControllers().front();
    QPointer<QWidget> oldPageView = oldPage.lock()->view();
    QWidget* window = controller->window();

    auto& center = platform::NotificationCenter::defaultCenter();
    center.post(PLMacroDefines::NotificationName().LanguageChange);
    settle();

    EXPECT_TRUE(oldRootView.isNull());
    EXPECT_TRUE(oldCell.isNull());
    EXPECT_TRUE(oldPage.expired()) << "the old pages go with the old page host";
    EXPECT_TRUE(oldPageView.isNull());
    EXPECT_EQ(controller->window(), window) << "the window stays";
    EXPECT_EQ(MainWindowRegistry::mainWindow(), window);

    // The rebuilt content must come back on the page that was last shown, duplicated file at row
    // 4, under the same window.
    PLContentViewController* content = moduleView(*controller);
    EXPECT_EQ(controller->mainViewCtrl()->shownChild(), content);
    EXPECT_EQ(controller->mainViewCtrl()->view()->parentWidget(), window);
    EXPECT_TRUE(content->view()->isVisible());
    EXPECT_EQ(shownPage(content), "PLDuplicatedFileVC");
    EXPECT_EQ(highlightedCells(content), std::vector<int>{4});
    EXPECT_EQ(selectedRows(content), std::vector<int>{4});

    // Nothing of the freed chain may still listen.
    center.post(PLModuleListCell::hlightNotificationName);
    // The highlight notification clears the highlight of each cell that receives it, so an empty
    // result shows the live cells react and the post passed without touching the freed ones.
    EXPECT_TRUE(highlightedCells(content).empty());
    // A second language change checks that rebuilding also works from the rebuilt chain and keeps
    // the same page.
    center.post(PLMacroDefines::NotificationName().LanguageChange);
    settle();
    EXPECT_EQ(shownPage(moduleView(*controller)), "PLDuplicatedFileVC");
}

// Observer counts are taken before the controller exists, so the test does not depend on observers
// left by other tests; after reset and settle both counts must return to those values, the window
// must be gone and the registry must hold no main window.
TEST_F(PLMainWindowControllerTest, AFreedControllerNoLongerListensForLanguageChanges) {
    auto& center = platform::NotificationCenter::defaultCenter();
    const std::string language = PLMacroDefines::NotificationName().LanguageChange;
    const std::string hlight = PLModuleListCell::hlightNotificationName;
    const std::size_t languageBefore = center.observerCount(language);
    const std::size_t hlightBefore = center.observerCount(hlight);

    auto controller = start(false);
    ASSERT_GT(center.observerCount(language), languageBefore);
    ASSERT_GT(center.observerCount(hlight), hlightBefore) << "the module list's cells listen";
    QPointer<QWidget> window = controller->window();
    controller.reset();
    settle();

    EXPECT_EQ(center.observerCount(language), languageBefore);
    EXPECT_EQ(center.observerCount(hlight), hlightBefore);
    center.post(language);
    center.post(hlight);
    settle();
    EXPECT_TRUE(window.isNull());
    EXPECT_EQ(MainWindowRegistry::mainWindow(), nullptr);
}

// windowShouldClose returns true and close() only hides the window; the window object, the cleaner
// page view and the shown page all survive, so showing the window again gives back the same state.
TEST_F(PLMainWindowControllerTest, ClosingOnlyOrdersTheWindowOutAndKeepsItsPages) {
    auto controller = start(false);
    controller->navigateToContentCtrlForKey(PLModule::cleaner);
    QPointer<QWidget> window = controller->window();
    QPointer<QWidget> page = moduleView(*controller)->moduleContentCtrl()->cleaner()->view();
    EXPECT_TRUE(controller->windowShouldClose(window));
    EXPECT_TRUE(window->close());
    settle();
    ASSERT_FALSE(window.isNull());
    EXPECT_FALSE(window->isVisible());
    window->show();
    ASSERT_FALSE(page.isNull());
    EXPECT_EQ(shownPage(moduleView(*controller)), "PLCleanerPageViewController");
    EXPECT_EQ(controller->window(), window.data());
}

// With animation scale 1 the reveal is animated, so right after toMainView the module view starts
// at x equal to the root's width, off the right edge; scale 0 is restored so later tests switch
// without animation.
TEST_F(PLMainWindowControllerTest, EnteringRevealsTheModuleViewFromTheRight) {
    auto controller = start(true);
    PLMainViewController* root = controller->mainViewCtrl();
    ASSERT_EQ(root->shownChild(), root->firstEntryCtrl());
    AnimationScale::set(1);
    root->firstEntryCtrl()->toMainView();
    EXPECT_EQ(moduleView(*controller)->view()->pos(), QPoint(root->view()->width(), 0));
    AnimationScale::set(0);
}
