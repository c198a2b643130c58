/*
 * Checks that double-clicking the confirm view's remove button calls confirmEvent only once and
 * leaves the button disabled afterwards.
 */
#include <gtest/gtest.h>

#include "KXPelorin/Main/Cleaner/PLCleanerConfirmView.h"
#include "KXPelorin/Main/Common/View/PLPrimaryButton.h"
#include "support/ui/DoubleClick.h"

TEST(PLCleanerConfirmViewTest, ADoubleClickedRemoveStartsOneClean) {
    QWidget window;
    auto* view = new PLCleanerConfirmView(QRect(0, 0, 720, 560), &window);
    window.show();
    EXPECT_EQ(kxptest::callsOnADoubleClick(view->removeButton(), view->confirmEvent), 1);
    EXPECT_FALSE(view->removeButton()->isEnabled());
}
