/*
 * Renders the linear progress bar into images and checks its defaults, how far the fill reaches,
 * the track's position and rounding, the gradient variant, and colours set through Qt properties.
 * The track is progressHeight tall, centred vertically, with corners of half that height. Progress
 * past 1 fills the whole track, and NaN is stored as 0.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <cmath>
#include <limits>

#include "KXPelorin/Main/Common/View/PLLinearProgressBar.h"
#include "PLLib/Appearance/PLColor.h"
#include "support/ui/RenderImage.h"

namespace {

using kxptest::grab;

// Compares all four channels, alpha included, so clear pixels do not match the track colour.
bool near(QColor a, QColor b, int tolerance = 12) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance && std::abs(a.alpha() - b.alpha()) <= tolerance;
}

}  // namespace

TEST(PLLinearProgressBar, DefaultsAreGreenFillOnDarkTrack) {
    PLLinearProgressBar bar;
    EXPECT_FALSE(bar.isGradientProgressBar());
    EXPECT_EQ(bar.progressColor(), PLColor::pl_color("#00B743"));
    EXPECT_EQ(bar.trackColor(), PLColor::pl_color("#293D57"));
    EXPECT_DOUBLE_EQ(bar.progressHeight(), 8.0);
    EXPECT_DOUBLE_EQ(bar.progress(), 0.0);
    ASSERT_EQ(bar.gradientColors().size(), 3);
    EXPECT_EQ(bar.gradientColors()[0], PLColor::pl_color("0x00DA4A"));
    EXPECT_EQ(bar.gradientColors()[2], PLColor::pl_color("0xFF4F44"));
}

TEST(PLLinearProgressBar, FilledWidthFollowsProgress) {
    const QColor fill = PLColor::pl_color("#00B743");
    const QColor track = PLColor::pl_color("#293D57");
    struct Case {
        double progress;
        int filledUpTo;  // columns left of this are filled (away from the round end)
    };
    // 1.5 fills no more than 1.0 does: the fill stops at the track's end.
    for (const Case c : {Case{0.0, 0}, Case{0.25, 50}, Case{0.5, 100}, Case{1.0, 200}, Case{1.5, 200}}) {
        SCOPED_TRACE(c.progress);
        PLLinearProgressBar bar(QRect(0, 0, 200, 20));
        bar.setProgress(c.progress);
        const QImage image = grab(bar);
        const int y = 10;
        // Samples stay 6 px from each end, where the rounded corners blend, and skip 6 px around
        // the fill edge.
        for (int x = 6; x < 194; x += 4) {
            if (x < c.filledUpTo - 6) { EXPECT_TRUE(near(image.pixelColor(x, y), fill)) << x; }
            if (x > c.filledUpTo + 6) { EXPECT_TRUE(near(image.pixelColor(x, y), track)) << x; }
        }
        // Outside the 8-point track nothing is drawn.
        EXPECT_EQ(image.pixelColor(100, 2).alpha(), 0);
        // The track covers rows 6 to 13 ((20-8)/2 = 6), so row 17, like row 2, lies outside it.
        EXPECT_EQ(image.pixelColor(100, 17).alpha(), 0);
    }
}

TEST(PLLinearProgressBar, NotANumberShowsEmpty) {
    PLLinearProgressBar bar(QRect(0, 0, 200, 20));
    bar.setProgress(std::numeric_limits<double>::quiet_NaN());
    EXPECT_DOUBLE_EQ(bar.progress(), 0.0);
    EXPECT_TRUE(near(grab(bar).pixelColor(20, 10), PLColor::pl_color("#293D57")));
}

TEST(PLLinearProgressBar, TrackIsCentredWithHalfHeightCorners) {
    PLLinearProgressBar bar(QRect(0, 0, 100, 40));
    bar.setProgressHeight(12);
    // (40-12)/2 = 14 places the track at y 14, and the corner radius is half of 12.
    EXPECT_EQ(bar.trackRect(), QRectF(0, 14, 100, 12));
    EXPECT_DOUBLE_EQ(bar.trackCornerRadius(), 6);
    const QImage image = grab(bar);
    // Rows 12 and 27 lie just outside rows 14 to 25; rows 15 and 24 lie inside.
    EXPECT_EQ(image.pixelColor(50, 12).alpha(), 0);
    EXPECT_GT(image.pixelColor(50, 15).alpha(), 200);
    EXPECT_GT(image.pixelColor(50, 24).alpha(), 200);
    EXPECT_EQ(image.pixelColor(50, 27).alpha(), 0);
    // Rounded ends: the corner itself stays clear.
    EXPECT_LT(image.pixelColor(0, 14).alpha(), 80);
}

TEST(PLLinearProgressBar, GradientVariantRunsGreenToRedThroughTheFill) {
    PLLinearProgressBar bar(QRect(0, 0, 200, 20));
    bar.setIsGradientProgressBar(true);
    // A second identical set is harmless.
    bar.setIsGradientProgressBar(true);
    EXPECT_TRUE(bar.isGradientProgressBar());
    bar.setProgress(1.0);
    QImage image = grab(bar);
    EXPECT_TRUE(near(image.pixelColor(6, 10), PLColor::pl_color("0x00DA4A"), 30));
    EXPECT_TRUE(near(image.pixelColor(100, 10), PLColor::pl_color("0xFFF731"), 20));
    EXPECT_TRUE(near(image.pixelColor(194, 10), PLColor::pl_color("0xFF4F44"), 30));

    // Half full: the left half shows the gradient's own left half, the rest is track.
    bar.setProgress(0.5);
    image = grab(bar);
    // x=50 is a quarter of the bar, halfway between the first and middle colours, so the expected
    // value is their channel-wise average.
    EXPECT_TRUE(near(image.pixelColor(50, 10), QColor(0x80, 0xE8, 0x3E), 30));
    EXPECT_TRUE(near(image.pixelColor(150, 10), PLColor::pl_color("#293D57")));

    // Turning the variant off returns to the solid fill colour.
    bar.setIsGradientProgressBar(false);
    EXPECT_TRUE(near(grab(bar).pixelColor(50, 10), PLColor::pl_color("#00B743")));
}

TEST(PLLinearProgressBar, ColoursSetByPropertyArePainted) {
    PLLinearProgressBar bar(QRect(0, 0, 200, 20));
    // setProperty returns true only for declared properties, so these confirm the colours and
    // progress are exposed as Qt properties.
    ASSERT_TRUE(bar.setProperty("progressColor", QColor(Qt::red)));
    ASSERT_TRUE(bar.setProperty("trackColor", QColor(Qt::blue)));
    ASSERT_TRUE(bar.setProperty("progress", 0.5));
    const QImage image = grab(bar);
    EXPECT_TRUE(near(image.pixelColor(40, 10), Qt::red));
    EXPECT_TRUE(near(image.pixelColor(160, 10), Qt::blue));
}
