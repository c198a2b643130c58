/*
 * Checks ViewExtension's backdrop child. applyVisualEffect with true adds one backdrop widget
 * sized to the view and laid over the existing children, and a repeat call reuses it. Passing
 * false deletes it, and visualEffectView returns the current backdrop or null.
 */
#include <gtest/gtest.h>

#include <QPointer>
#include <QWidget>

#include "KXPelorin/Main/Common/ViewExtension.h"

TEST(ViewExtension, AddsOneBackdropThenRemovesItAndAddsAFreshOne) {
    QWidget view;
    view.resize(300, 200);
    view.show();
    EXPECT_EQ(ViewExtension::visualEffectView(&view), nullptr);
    ViewExtension::applyVisualEffect(&view, true);
    // QPointer turns null when the widget is deleted, which the removal step relies on.
    QPointer<QWidget> first = ViewExtension::visualEffectView(&view);
    ASSERT_NE(first, nullptr);
    ViewExtension::applyVisualEffect(&view, true);
    EXPECT_EQ(ViewExtension::visualEffectView(&view), first);
    // Still one child, so the second apply added nothing.
    EXPECT_EQ(view.findChildren<QWidget*>().size(), 1);
    EXPECT_EQ(first->geometry(), view.rect());
    view.resize(500, 260);
    EXPECT_EQ(first->geometry(), view.rect()) << "it follows the view's size";

    ViewExtension::applyVisualEffect(&view, false);
    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(ViewExtension::visualEffectView(&view), nullptr);

    // After removal, a new backdrop is made, and the view still has only one child.
    ViewExtension::applyVisualEffect(&view, true);
    EXPECT_NE(ViewExtension::visualEffectView(&view), nullptr);
    EXPECT_EQ(view.findChildren<QWidget*>().size(), 1);
}

TEST(ViewExtension, TheBackdropIsTheLastChildLaidOverTheOthers) {
    QWidget view;
    view.resize(100, 100);
    auto* label = new QWidget(&view);
    ViewExtension::applyVisualEffect(&view, true);
    // As the last child, the backdrop is drawn above the label.
    EXPECT_EQ(view.children().last(), ViewExtension::visualEffectView(&view));
    EXPECT_NE(view.children().last(), label);
}

// Removing when no backdrop exists leaves the view unchanged.
TEST(ViewExtension, RemovingWithoutABackdropDoesNothing) {
    QWidget view;
    ViewExtension::applyVisualEffect(&view, false);
    EXPECT_EQ(ViewExtension::visualEffectView(&view), nullptr);
}
