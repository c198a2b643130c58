/*
 * Renders the frosted glass view at two sizes and samples pixels to confirm its structure. A dark,
 * nearly opaque effect view fills all but the bottom 76 points. Below it is a strip of black at 20
 * % alpha, and the bottom corners are fully clear.
 */
#include "KXPelorin/Main/BigFile/View/PLFrostedGlassView.h"

#include <gtest/gtest.h>

#include <QImage>

#include "KXPelorin/Main/Common/ViewExtension.h"
#include "support/ui/RenderImage.h"

TEST(PLFrostedGlassView, AFrostedGroundOverTranslucentBlackWithAClearBottomStrip) {
    PLFrostedGlassView view;
    for (const QSize size : {QSize(720, 560), QSize(400, 300)}) {
        SCOPED_TRACE(size.width());
        view.resize(size);
        const QImage image = kxptest::grab(view);
        const int w = size.width(), h = size.height();
        QWidget* effect = ViewExtension::visualEffectView(&view);
        ASSERT_NE(effect, nullptr);
        // The effect view stops 76 above the bottom at every size. For 720 by 560, it covers y 0
        // to 483.
        EXPECT_EQ(effect->geometry(), QRect(0, 0, w, h - 76));
        // The frosted ground above: dark and nearly opaque.
        const QColor ground = QColor::fromRgba(image.pixel(w / 2, (h - 76) / 2));
        EXPECT_GT(ground.alpha(), 200);
        EXPECT_LT(ground.lightness(), 60);
        // The strip below it: only the black at 20 %.
        const QColor strip = QColor::fromRgba(image.pixel(w / 2, h - 38));
        // 20 % of 255 is 51. Allowing 3 either way absorbs rounding in the blend.
        EXPECT_NEAR(strip.alpha(), 51, 3);
        EXPECT_EQ(strip.red(), 0);
        // Rounded: the bottom corners are clear.
        EXPECT_EQ(qAlpha(image.pixel(0, h - 1)), 0);
        EXPECT_EQ(qAlpha(image.pixel(w - 1, h - 1)), 0);
    }
}
