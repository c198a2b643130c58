/*
 * Renders RoundedPanel into images and checks its fill, rounded corners, border placement and
 * clicked callback. As called here, the constructor takes a parent, a fill colour, a corner radius
 * and optionally a border colour and width.
 */
#include "KXPelorin/Main/Common/View/RoundedPanel.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

#include "ButtonTestSupport.h"
#include "support/ui/RenderImage.h"

namespace buttons = kxptest::buttons;

TEST(RoundedPanel, FillsARoundedShapeAndLeavesTheCornersClear) {
    // With radius 16 on a 200 by 100 panel, pixel (1, 1) lies outside the corner arc, while (100,
    // 1) lies on a straight edge.
    RoundedPanel panel(nullptr, QColor("#293D57"), 16);
    panel.resize(200, 100);
    const QImage shot = kxptest::grab(panel);
    EXPECT_EQ(shot.pixelColor(100, 50), QColor("#293D57"));
    EXPECT_EQ(shot.pixelColor(100, 1), QColor("#293D57")) << "a straight edge is filled to the rim";
    EXPECT_EQ(shot.pixelColor(1, 1).alpha(), 0) << "the corner is cut round";
    EXPECT_EQ(shot.pixelColor(198, 98).alpha(), 0);
}

TEST(RoundedPanel, DrawsItsBorderInsideItsEdge) {
    // A 2-wide border drawn inside the edge makes rows 0 and 99 border-coloured, while the middle
    // keeps the fill.
    RoundedPanel panel(nullptr, QColor("#293D57"), 12, QColor("#1D2B40"), 2);
    panel.resize(200, 100);
    const QImage shot = kxptest::grab(panel);
    EXPECT_EQ(shot.pixelColor(100, 0), QColor("#1D2B40"));
    EXPECT_EQ(shot.pixelColor(100, 99), QColor("#1D2B40"));
    EXPECT_EQ(shot.pixelColor(100, 50), QColor("#293D57"));
}

TEST(RoundedPanel, AClearFillWithoutBorderDrawsNothingUntilAFillIsSet) {
    // A transparent fill with no border draws nothing. A fill set later shows on the next grab,
    // with its half alpha kept in the image.
    RoundedPanel panel(nullptr, Qt::transparent, 8);
    panel.resize(100, 40);
    EXPECT_EQ(kxptest::grab(panel).pixelColor(50, 20).alpha(), 0);
    QColor shade("#151e30");
    shade.setAlphaF(0.5);
    panel.setFill(shade);
    EXPECT_EQ(panel.fill(), shade);
    const QColor seen = kxptest::grab(panel).pixelColor(50, 20);
    EXPECT_LE(buttons::distance(seen, QColor("#151e30")), 2) << seen.name().toStdString();
    EXPECT_NEAR(seen.alphaF(), 0.5, 0.01);
}

TEST(RoundedPanel, ALeftClickOnItRunsClicked) {
    RoundedPanel panel(nullptr, QColor("#2E2E2E"), 8);
    panel.resize(100, 40);
    panel.show();
    // With clicked unset, this click must run nothing.
    buttons::click(&panel);  // nothing set: nothing runs
    int clicks = 0;
    panel.clicked = [&clicks] { ++clicks; };
    buttons::click(&panel, {50, 20});
    EXPECT_EQ(clicks, 1);
    // A press inside followed by a release outside must not count as a click.
    buttons::mouse(&panel, QEvent::MouseButtonPress, {50, 20});
    buttons::mouse(&panel, QEvent::MouseButtonRelease, {150, 20});
    EXPECT_EQ(clicks, 1) << "released outside: no click";
}
