/*
 * Checks the hover button through real enter, leave and click events that the shared button
 * helpers send to a shown host. The host owns the button, and mouseEnterOrExited receives true on
 * entering and false on leaving.
 */
#include "KXPelorin/Main/Common/View/PLHoverButton.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "KXPelorin/Main/Common/View/ButtonTestSupport.h"

using namespace kxptest::buttons;

TEST(PLHoverButton, ReportsEnteringAndLeaving) {
    std::unique_ptr<QWidget> host(makeHost(100, 40));
    auto* button = new PLHoverButton(host.get());
    button->setGeometry(0, 0, 80, 30);
    std::vector<bool> reports;
    button->mouseEnterOrExited = [&reports](bool hover) { reports.push_back(hover); };
    host->show();

    enter(button);
    EXPECT_TRUE(button->isHover());
    leave(button);
    EXPECT_FALSE(button->isHover());
    EXPECT_EQ(reports, (std::vector<bool>{true, false}));
}

TEST(PLHoverButton, ReportsEverySetEvenWithoutChange) {
    PLHoverButton button;
    int calls = 0;
    button.setIsHover(false);  // no callback yet: nothing to call
    button.mouseEnterOrExited = [&calls](bool) { ++calls; };
    // Every set reaches the callback even when the value is unchanged: two sets, two calls.
    button.setIsHover(false);
    button.setIsHover(false);
    EXPECT_EQ(calls, 2);
}

TEST(PLHoverButton, ClickRunsTheActionOnce) {
    std::unique_ptr<QWidget> host(makeHost(100, 40));
    auto* button = new PLHoverButton(host.get());
    button->setGeometry(0, 0, 80, 30);
    host->show();
    int clicks = 0;
    // One click emits clicked exactly once.
    QObject::connect(button, &QAbstractButton::clicked, [&clicks] { ++clicks; });
    click(button);
    EXPECT_EQ(clicks, 1);
}
