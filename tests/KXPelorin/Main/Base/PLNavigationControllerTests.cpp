/*
 * Checks the navigation controller's stack through its public calls. The root it is built with
 * sizes its view and fills it. A push shows only the new top. Each pop returns exactly the
 * controllers it takes off and detaches their views and their lookup back to the controller. The
 * page helper gives every controller a known 300 by 200 view, so size checks have fixed numbers.
 * The shows helper needs a view to be both parented to the navigation view and visible within it.
 */
#include <gtest/gtest.h>

#include <QWidget>

#include <memory>

#include "KXPelorin/Main/Base/PLNavigationController.h"

namespace {

// Every page gets the same 300 by 200 view, so a navigation controller built on it can be checked
// for taking exactly that size.
std::shared_ptr<PLViewController> page(const char* name) {
    auto controller = std::make_shared<PLViewController>();
    controller->setObjectName(name);
    controller->view()->resize(300, 200);
    return controller;
}

// Both conditions are required: a view still parented to the navigation view but hidden counts as
// not shown, and so does a popped view that no longer has a parent.
bool shows(PLNavigationController& nav, const std::shared_ptr<PLViewController>& controller) {
    return controller->view()->parentWidget() == nav.view() && controller->view()->isVisibleTo(nav.view());
}

}  // namespace

TEST(PLNavigationController, HostsItsRootOverItsWholeView) {
    auto root = page("root");
    PLNavigationController nav(root);
    EXPECT_EQ(nav.view()->size(), QSize(300, 200)) << "the view takes the root's bounds";
    EXPECT_TRUE(shows(nav, root));
    EXPECT_EQ(nav.topViewController(), root);
    EXPECT_EQ(nav.visibleViewController(), root);
    EXPECT_EQ(PLNavigationController::navigationController(root.get()), &nav);
    // The view is shown before it is resized; the root's view is then expected to cover the full
    // new 500 by 400 from the origin.
    nav.view()->show();
    nav.view()->resize(500, 400);
    EXPECT_EQ(root->view()->geometry(), QRect(0, 0, 500, 400));
}

TEST(PLNavigationController, ANullRootBecomesAnEmptyPlainController) {
    // A null root is replaced, not rejected: the stack still holds one controller, and because
    // that controller's view was never sized, the navigation view is 0 by 0.
    PLNavigationController nav(nullptr);
    ASSERT_EQ(nav.viewControllers().size(), 1u);
    EXPECT_NE(nav.topViewController(), nullptr);
    EXPECT_EQ(nav.view()->size(), QSize(0, 0));
}

TEST(PLNavigationController, PopWithOnlyTheRootReturnsNullAndChangesNothing) {
    auto root = page("root");
    PLNavigationController nav(root);
    // The root is never popped: both pop calls return nothing and leave the one-entry stack and
    // the root's view as they were.
    EXPECT_EQ(nav.popViewControllerAnimated(true), nullptr);
    EXPECT_TRUE(nav.popToRootViewControllerAnimated(true).empty());
    EXPECT_EQ(nav.viewControllers().size(), 1u);
    EXPECT_TRUE(shows(nav, root));
}

TEST(PLNavigationController, PushShowsTheNewTopAndPopBringsThePreviousBack) {
    auto root = page("root");
    auto detail = page("detail");
    PLNavigationController nav(root);
    nav.pushViewController(detail, true);
    EXPECT_EQ(nav.topViewController(), detail);
    EXPECT_TRUE(shows(nav, detail));
    EXPECT_FALSE(shows(nav, root));
    EXPECT_EQ(PLNavigationController::navigationController(detail.get()), &nav);

    // With animation off, the popped view loses its parent and the navigation controller lookup
    // for it returns null as soon as the call returns.
    EXPECT_EQ(nav.popViewControllerAnimated(false), detail);
    EXPECT_TRUE(shows(nav, root));
    EXPECT_EQ(detail->view()->parentWidget(), nullptr);
    EXPECT_EQ(PLNavigationController::navigationController(detail.get()), nullptr);
    EXPECT_EQ(nav.viewControllers().size(), 1u);
}

TEST(PLNavigationController, PopToRootAndPopToAControllerReturnWhatTheyRemove) {
    auto root = page("root");
    auto a = page("a");
    auto b = page("b");
    auto c = page("c");
    PLNavigationController nav(root);
    nav.pushViewController(a, true);
    nav.pushViewController(b, true);
    nav.pushViewController(c, true);

    // Both calls are no-ops that return an empty list: c is already the top, and stranger was
    // never pushed.
    EXPECT_TRUE(nav.popToViewController(c.get(), true).empty()) << "already the top";
    auto stranger = page("stranger");
    EXPECT_TRUE(nav.popToViewController(stranger.get(), true).empty()) << "not on the stack";

    // Removes everything above a, in stack order from bottom to top: with root, a, b, c the result
    // is b then c, and a becomes the top.
    auto removed = nav.popToViewController(a.get(), true);
    ASSERT_EQ(removed.size(), 2u);
    EXPECT_EQ(removed[0], b);
    EXPECT_EQ(removed[1], c);
    EXPECT_EQ(nav.topViewController(), a);
    EXPECT_TRUE(shows(nav, a));
    EXPECT_EQ(PLNavigationController::navigationController(c.get()), nullptr);

    // After b is pushed again the stack is root, a, b; popping to the root returns a then b and
    // leaves only the root.
    nav.pushViewController(b, true);
    removed = nav.popToRootViewControllerAnimated(true);
    ASSERT_EQ(removed.size(), 2u);
    EXPECT_EQ(removed[0], a);
    EXPECT_EQ(removed[1], b);
    EXPECT_TRUE(shows(nav, root));
    EXPECT_EQ(PLNavigationController::navigationController(a.get()), nullptr);
    EXPECT_EQ(nav.viewControllers(), std::vector<std::shared_ptr<PLViewController>>{root});
}
