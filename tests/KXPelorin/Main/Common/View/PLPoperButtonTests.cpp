/*
 * These tests cover a small info button that shows a tip popover below itself while the pointer
 * hovers over it. Entering builds a new PLPopover whose controller's tips label carries the
 * button's tip text. Leaving closes that popover and makes popover() return null again. The
 * fixture places a 16 by 16 button at (20, 20) in a 200 by 100 host with animations off. A final
 * test drives the pointer through QTest against a real window to show that the tip leaves the
 * pointer free.
 */
#include "KXPelorin/Main/Common/View/PLPoperButton.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QWindow>

#include <memory>

#include "KXPelorin/Main/Common/AnimationScale.h"
#include "KXPelorin/Main/Common/View/ButtonTestSupport.h"
#include "KXPelorin/Main/Common/View/PLPopover.h"
#include "KXPelorin/Main/Common/View/PLPopoverViewController.h"

using namespace kxptest::buttons;

namespace {

class PLPoperButtonTest : public ::testing::Test {
protected:
    void SetUp() override {
        AnimationScale::set(0);
        button = new PLPoperButton(host.get());
        button->setGeometry(20, 20, 16, 16);
        host->show();
    }

    std::unique_ptr<QWidget> host{makeHost(200, 100)};
    PLPoperButton* button = nullptr;
};

}  // namespace

TEST_F(PLPoperButtonTest, HoveringShowsTheTipBelowTheButtonAndLeavingClosesIt) {
    // The tip is a public field, read when the popover is built on entry.
    button->tip = "Files older than a year";
    enter(button);
    ASSERT_NE(button->popover(), nullptr);
    PLPopover* shown = button->popover();
    EXPECT_TRUE(shown->isShown());
    EXPECT_TRUE(button->popoverController()->tipsLabel()->text().contains("Files older than a year"));
    // The popover starts at or below the button's bottom edge in global coordinates; the minus one
    // allows it to touch the button's last row.
    EXPECT_GE(shown->geometry().top(), button->mapToGlobal(QPoint(0, button->height())).y() - 1);

    leave(button);
    EXPECT_EQ(button->popover(), nullptr);
    // The button forgets the popover, yet the old object is still read here, so leaving must close
    // it without deleting it on the spot.
    EXPECT_FALSE(shown->isShown());
}

TEST_F(PLPoperButtonTest, EachEntryShowsAFreshPopover) {
    button->tip = "A";
    enter(button);
    PLPopover* first = button->popover();
    leave(button);
    enter(button);
    ASSERT_NE(button->popover(), nullptr);
    // Each entry builds a new popover instead of reusing the previous one.
    EXPECT_NE(button->popover(), first);
    EXPECT_TRUE(button->popover()->isShown());
}

TEST_F(PLPoperButtonTest, UnchangedHoverDoesNothing) {
    enter(button);
    PLPopover* first = button->popover();
    // Setting the hover state it already has neither rebuilds nor closes the popover.
    button->setIsHovered(true);
    EXPECT_EQ(button->popover(), first);
    leave(button);
    button->setIsHovered(false);
    EXPECT_EQ(button->popover(), nullptr);
}

TEST_F(PLPoperButtonTest, TipChangedWhileShownLeavesTheShownText) {
    button->tip = "First";
    enter(button);
    // The text is taken when the popover is built, so a later tip change does not reach the shown
    // label.
    button->tip = "Second";
    const QString shown = button->popoverController()->tipsLabel()->text();
    EXPECT_TRUE(shown.contains("First"));
    EXPECT_FALSE(shown.contains("Second"));
}

TEST_F(PLPoperButtonTest, WithoutTipThePopoverKeepsItsOwnText) {
    enter(button);
    ASSERT_NE(button->popover(), nullptr);
    // The reference controller is never shown; calling view() loads its view so that its tips
    // label exists and can give the default text.
    auto reference = std::make_shared<PLPopoverViewController>();
    reference->view();
    EXPECT_EQ(button->popoverController()->tipsLabel()->text(), reference->tipsLabel()->text());
}

// Pointer input as the window system gives it (the pointer moved over the window, the click
// through the window): while the tip shows, the pointer still reaches the window, so moving away
// closes the tip, the next click lands where it is aimed, and the tip comes again at the next hover.
TEST(PLPoperButtonPointer, TheTipClosesWhenThePointerLeavesAndTheNextClickArrives) {
    // A real top-level window with the info button and a second button that counts clicks.
    AnimationScale::set(0);
    QWidget window;
    window.setGeometry(100, 100, 300, 200);
    auto* info = new PLPoperButton(&window);
    info->setGeometry(20, 20, 16, 16);
    info->tip = "Memory in use";
    auto* other = new QPushButton(QStringLiteral("Other"), &window);
    other->setGeometry(150, 120, 100, 30);
    int clicks = 0;
    QObject::connect(other, &QPushButton::clicked, [&] { ++clicks; });
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QWindow* handle = window.windowHandle();

    // (28, 28) lies inside the button, which covers 20 to 36 on both axes.
    QTest::mouseMove(&window, QPoint(28, 28));
    ASSERT_NE(info->popover(), nullptr);
    PLPopover* shown = info->popover();
    EXPECT_TRUE(shown->isShown());
    // A popup-type tip would take pointer input and swallow the next click meant for the window.
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr) << "the tip must not take the pointer";

    // (200, 60) is clear of both buttons, so the pointer leaves the info button.
    QTest::mouseMove(&window, QPoint(200, 60));
    EXPECT_EQ(info->popover(), nullptr);
    EXPECT_FALSE(shown->isShown());

    // The click goes through the window handle at (200, 135), inside the other button, which
    // covers 150 to 250 by 120 to 150.
    QTest::mouseClick(handle, Qt::LeftButton, Qt::NoModifier, QPoint(200, 135));
    EXPECT_EQ(clicks, 1);

    // (27, 27) is again inside the info button, so the tip must appear a second time.
    QTest::mouseMove(&window, QPoint(27, 27));
    ASSERT_NE(info->popover(), nullptr);
    EXPECT_TRUE(info->popover()->isShown());
    QTest::mouseMove(&window, QPoint(200, 60));
    EXPECT_EQ(info->popover(), nullptr);
}
