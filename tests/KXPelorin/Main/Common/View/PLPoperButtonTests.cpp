#include "KXPelorin/Main/Common/View/PLPoperButton.h"

#include <gtest/gtest.h>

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
    button->tip = "Files older than a year";
    enter(button);
    ASSERT_NE(button->popover(), nullptr);
    PLPopover* shown = button->popover();
    EXPECT_TRUE(shown->isShown());
    EXPECT_TRUE(button->popoverController()->tipsLabel()->text().contains("Files older than a year"));
    EXPECT_GE(shown->geometry().top(), button->mapToGlobal(QPoint(0, button->height())).y() - 1);

    leave(button);
    EXPECT_EQ(button->popover(), nullptr);
    EXPECT_FALSE(shown->isShown());
}

TEST_F(PLPoperButtonTest, EachEntryShowsAFreshPopover) {
    button->tip = "A";
    enter(button);
    PLPopover* first = button->popover();
    leave(button);
    enter(button);
    ASSERT_NE(button->popover(), nullptr);
    EXPECT_NE(button->popover(), first);
    EXPECT_TRUE(button->popover()->isShown());
}

TEST_F(PLPoperButtonTest, UnchangedHoverDoesNothing) {
    enter(button);
    PLPopover* first = button->popover();
    button->setIsHovered(true);
    EXPECT_EQ(button->popover(), first);
    leave(button);
    button->setIsHovered(false);
    EXPECT_EQ(button->popover(), nullptr);
}

TEST_F(PLPoperButtonTest, TipChangedWhileShownLeavesTheShownText) {
    button->tip = "First";
    enter(button);
    button->tip = "Second";
    const QString shown = button->popoverController()->tipsLabel()->text();
    EXPECT_TRUE(shown.contains("First"));
    EXPECT_FALSE(shown.contains("Second"));
}

TEST_F(PLPoperButtonTest, WithoutTipThePopoverKeepsItsOwnText) {
    enter(button);
    ASSERT_NE(button->popover(), nullptr);
    auto reference = std::make_shared<PLPopoverViewController>();
    reference->view();
    EXPECT_EQ(button->popoverController()->tipsLabel()->text(), reference->tipsLabel()->text());
}
