/*
 * Checks that a double-click on the confirm dialog's Remove button calls confirmEvent only once
 * and leaves the button disabled.
 */
#include <gtest/gtest.h>

#include "KXPelorin/Main/BigFile/View/PLBigFileConfirmView.h"
#include "KXPelorin/Main/Common/View/PLPrimaryButton.h"
#include "support/ui/DoubleClick.h"

TEST(PLBigFileConfirmViewTest, ADoubleClickedRemoveStartsOneRemoval) {
    QWidget window;
    auto* view = new PLBigFileConfirmView(&window);
    window.show();
    EXPECT_EQ(kxptest::callsOnADoubleClick(view->removeButton(), view->confirmEvent), 1);
    EXPECT_FALSE(view->removeButton()->isEnabled());
}
