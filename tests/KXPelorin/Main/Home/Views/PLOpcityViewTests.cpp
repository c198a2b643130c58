#include "KXPelorin/Main/Home/PLOpcityView.h"

#include <gtest/gtest.h>

#include <QImage>

#include "support/ui/RenderImage.h"

TEST(PLOpcityView, AHalfOpaqueNavyPanelWithRoundedCorners) {
    PLOpcityView view;
    view.resize(120, 60);
    const QImage image = kxptest::grab(view);
    // Inside: RGB (7, 21, 41) at half opacity.
    const QColor inside = QColor::fromRgba(image.pixel(60, 30));
    EXPECT_NEAR(inside.alpha(), 128, 2);
    EXPECT_NEAR(inside.red(), 7, 2);
    EXPECT_NEAR(inside.green(), 21, 2);
    EXPECT_NEAR(inside.blue(), 41, 2);
    // The corners are cut by a radius of 8: the very corner is clear, a point 8 in is not.
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(image.pixel(119, 59)), 0);
    EXPECT_GT(qAlpha(image.pixel(8, 8)), 100);
    // The edges away from the corners are covered.
    EXPECT_GT(qAlpha(image.pixel(60, 0)), 60);
    EXPECT_GT(qAlpha(image.pixel(0, 30)), 60);
}
