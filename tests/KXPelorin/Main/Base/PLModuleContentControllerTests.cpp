/*
 * Tests for the page host that switches among the five module pages check how it is built, how it
 * maps a module record to a page, the slide direction and length of each switch, and that the
 * pages are owned by the host. The fixture gives the host view the page-area size of 932 by 702
 * and shows it, so resize events reach the pages. shownPage finds the visible direct child of the
 * host view and maps it back to one of the five navigation controllers. The module key is static,
 * so tests that read it after a switch see the value left by that switch.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

#include "KXPelorin/Main/Base/PLModule.h"
#include "KXPelorin/Main/Base/PLModuleContentController.h"
#include "KXPelorin/Main/Base/PLModuleInfo.h"
#include "KXPelorin/Main/Base/PLNavigationController.h"
#include "KXPelorin/Main/Common/AnimationScale.h"

namespace {

using Subtype = PLModuleContentController::TransitionSubtype;

// The index is the raw key minus one, e.g. big file (raw 4) gets index 3, matching the list's row
// order.
std::shared_ptr<PLModuleInfo> row(PLModule key) {
    const int index = static_cast<int>(key) - 1;
    return std::make_shared<PLModuleInfo>(key, index, "row", false, "on", "off");
}

// The page (root of its navigation controller) whose view the host shows now.
QString shownPage(PLModuleContentController& host) {
    QWidget* view = host.view();
    // Only direct children are searched, and isVisibleTo(view) skips hidden ones, so a page view
    // that is still parented but hidden does not count as shown.
    for (auto* child : view->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (!child->isVisibleTo(view)) continue;
        for (auto nav : {host.overview(), host.cleaner(), host.uninstall(), host.bigfile(), host.duplicatedfile()})
            if (nav->view() == child) return nav->viewControllers().front()->objectName();
    }
    return {};
}

class PLModuleContentControllerTest : public testing::Test {
protected:
    void SetUp() override {
        host.view()->resize(932, 702);
        host.view()->show();  // hidden widgets get their resize events only when shown
    }
    PLModuleContentController host;
};

}  // namespace

// Raw values 0 to 5 round-trip through PLModuleFromRawValue and PLModuleRawValue, while -1, 6 and
// 100 yield no value at all.
TEST(PLModule, BuildsOnlyFromRawValuesZeroToFive) {
    struct Case {
        int raw;
        std::optional<int> expected;
    };
    const Case cases[] = {{-1, std::nullopt}, {0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, std::nullopt}, {100, std::nullopt}};
    for (const auto& c : cases) {
        auto module = PLModuleFromRawValue(c.raw);
        ASSERT_EQ(module.has_value(), c.expected.has_value()) << c.raw;
        if (module) {
            EXPECT_EQ(PLModuleRawValue(*module), *c.expected);
        }
    }
}

// Each of the five navigation controllers must hold exactly one view controller named after its
// page, and that root must report the same navigation controller as its owner.
TEST_F(PLModuleContentControllerTest, MakesTheFivePagesOnceEachTheRootOfItsOwnNavigationController) {
    const std::pair<std::shared_ptr<PLNavigationController>, const char*> pages[] = {
        {host.overview(), "PLOverviewController"},
        {host.cleaner(), "PLCleanerPageViewController"},
        {host.uninstall(), "PLAppUninstallerController"},
        {host.bigfile(), "PLBigFileController"},
        {host.duplicatedfile(), "PLDuplicatedFileVC"},
    };
    for (const auto& [nav, name] : pages) {
        ASSERT_NE(nav, nullptr) << name;
        ASSERT_EQ(nav->viewControllers().size(), 1u) << name;
        EXPECT_EQ(nav->viewControllers().front()->objectName(), name);
        EXPECT_EQ(PLNavigationController::navigationController(nav->viewControllers().front().get()), nav.get());
    }
}

// A new host starts on the overview with its own record, key overview, index 0 and selected, and
// the overview page fills the whole pane.
TEST_F(PLModuleContentControllerTest, StartsOnTheOverviewPageWithTheSeparateOverviewRecord) {
    EXPECT_EQ(shownPage(host), "PLOverviewController");
    EXPECT_EQ(host.module()->key, PLModule::overview);
    EXPECT_EQ(host.module()->index, 0);
    EXPECT_TRUE(host.module()->selected);
    EXPECT_EQ(host.lastTransition().subtype, Subtype::fromBottom);
    EXPECT_EQ(PLModuleContentController::moduleKey(), PLModule::overview);
    EXPECT_EQ(host.overview()->view()->geometry(), host.view()->rect()) << "the page fills the pane";
}

// Raw 0 and raw 1 both resolve to the overview page; raw 2 to 5 map to the other pages in list
// order.
TEST_F(PLModuleContentControllerTest, LookupMapsEveryKeyToItsPageAndRawZeroToTheOverview) {
    struct Case {
        int raw;
        std::shared_ptr<PLNavigationController> page;
    };
    const Case cases[] = {{0, host.overview()}, {1, host.overview()},  {2, host.cleaner()},
                          {3, host.uninstall()}, {4, host.bigfile()}, {5, host.duplicatedfile()}};
    for (const auto& c : cases) {
        PLModuleInfo info(*PLModuleFromRawValue(c.raw), 0, "", false, "", "");
        EXPECT_EQ(host.viewControllerForModule(info), c.page) << c.raw;
    }
}

// Moving down the list from overview to big file slides the page in fromBottom over 250 ms and
// detaches the overview view; moving back up uses fromTop.
TEST_F(PLModuleContentControllerTest, SwitchingDownPushesFromTheBottomAndUpFromTheTop) {
    host.view();
    host.setModule(row(PLModule::bigfile));
    EXPECT_EQ(shownPage(host), "PLBigFileController");
    EXPECT_EQ(host.lastTransition().subtype, Subtype::fromBottom);
    EXPECT_EQ(host.lastTransition().durationMilliseconds, 250);
    EXPECT_EQ(PLModuleContentController::moduleKey(), PLModule::bigfile);
    EXPECT_EQ(host.bigfile()->view()->geometry(), host.view()->rect());
    EXPECT_EQ(host.overview()->view()->parentWidget(), nullptr) << "the old page's view is detached";

    host.setModule(row(PLModule::overview));
    EXPECT_EQ(shownPage(host), "PLOverviewController");
    EXPECT_EQ(host.lastTransition().subtype, Subtype::fromTop);
    EXPECT_EQ(PLModuleContentController::moduleKey(), PLModule::overview);
}

// A record whose key matches the shown page is stored but triggers no switch: the transition stays
// the same, and the uninstall marker in the static key shows the key was not written.
TEST_F(PLModuleContentControllerTest, SettingTheRowOfTheShownPageChangesNothing) {
    host.view();
    host.setModule(row(PLModule::cleaner));
    PLModuleContentController::setModuleKey(PLModule::uninstall);  // a marker the setter must not touch
    const auto before = host.lastTransition();
    auto sameIndex = row(PLModule::cleaner);
    host.setModule(sameIndex);
    EXPECT_EQ(PLModuleContentController::moduleKey(), PLModule::uninstall);
    EXPECT_EQ(shownPage(host), "PLCleanerPageViewController");
    EXPECT_EQ(host.lastTransition().subtype, before.subtype);
    EXPECT_EQ(host.module(), sameIndex) << "the row is stored all the same";
}

// The label added under the cleaner page's view must survive two switches with its text intact,
// which shows that a switch detaches the page instead of rebuilding it.
TEST_F(PLModuleContentControllerTest, APageKeepsItsStateWhileAnotherIsShown) {
    host.view();
    QWidget* cleanerView = host.cleaner()->viewControllers().front()->view();
    auto* state = new QLabel("half-way through a scan", cleanerView);
    QPointer<QLabel> guard = state;
    host.setModule(row(PLModule::cleaner));
    host.setModule(row(PLModule::duplicatedfile));
    host.setModule(row(PLModule::cleaner));
    ASSERT_TRUE(guard);
    EXPECT_EQ(host.cleaner()->viewControllers().front()->view(), cleanerView);
    EXPECT_EQ(state->text(), "half-way through a scan");
}

// The weak pointer and QPointer outlive the host's block, so after the closing brace they show
// that the page's view controller and its widget were freed with the host.
TEST(PLModuleContentControllerOwnership, ThePagesGoWithTheHost) {
    std::weak_ptr<PLViewController> page;
    QPointer<QWidget> pageView;
    {
        PLModuleContentController host;
        host.view();
        page = host.bigfile()->viewControllers().front();
        pageView = page.lock()->view();
    }
    EXPECT_TRUE(page.expired());
    EXPECT_TRUE(pageView.isNull());
}

// With animation on, uninstall (below overview in the list) starts one pane height down at y 702,
// then cleaner (above uninstall) starts at y -702; scale 0 is restored for later tests.
TEST_F(PLModuleContentControllerTest, AnimatedSwitchesStartThePageBelowOrAboveThePane) {
    AnimationScale::set(1);
    host.setModule(row(PLModule::uninstall));
    EXPECT_EQ(host.uninstall()->view()->pos(), QPoint(0, 702)) << "from the bottom";
    host.setModule(row(PLModule::cleaner));
    EXPECT_EQ(host.cleaner()->view()->pos(), QPoint(0, -702)) << "from the top";
    AnimationScale::set(0);
}
