/*
 * Paints the gradient progress view into an image and checks which columns are filled, where the
 * gradient colours sit, the background, and custom colours. Values above 1 are read as percentages
 * and stored as fractions; NaN and infinity show an empty bar.
 */
#include <gtest/gtest.h>

#include <QImage>

#include <cmath>
#include <limits>

#include "KXPelorin/Main/Common/View/PLGradientProgressView.h"
#include "PLLib/Appearance/PLColor.h"
#include "support/ui/RenderImage.h"

namespace {

using kxptest::grab;

// Compares RGB only, each channel within the tolerance; alpha is ignored.
bool near(QColor a, QColor b, int tolerance) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// Fill pixels are nearly opaque and the background about half transparent, so alpha alone tells
// them apart.
bool isFilled(QColor c) { return c.alpha() > 250; }
bool isBackground(QColor c) { return c.alpha() > 100 && c.alpha() < 150; }

}  // namespace

TEST(PLGradientProgressView, ProgressDecidesHowMuchShows) {
    struct Case {
        double progress;
        double shownShare;
    };
    for (const Case c : {Case{0, 0}, Case{0.45, 0.45}, Case{45, 0.45}, Case{1, 1}, Case{150, 1},
                         Case{std::numeric_limits<double>::quiet_NaN(), 0}, Case{std::numeric_limits<double>::infinity(), 0}}) {
        SCOPED_TRACE(c.progress);
        PLGradientProgressView view;
        view.resize(200, 10);
        view.setProgress(c.progress);
        const QImage image = grab(view);
        // Column where the fill ends, e.g. 0.45 of 200 is 90; six columns either side are skipped
        // for the soft edge, and sampling stays 8 px from the rounded ends.
        const double edge = c.shownShare * 200;
        for (int x = 8; x < 192; x += 4) {
            if (x < edge - 6) { EXPECT_TRUE(isFilled(image.pixelColor(x, 5))) << x; }
            if (x > edge + 6) { EXPECT_TRUE(isBackground(image.pixelColor(x, 5))) << x; }
        }
    }
}

TEST(PLGradientProgressView, PercentIsStoredAsFraction) {
    PLGradientProgressView view;
    view.resize(200, 10);
    view.setProgress(150);
    EXPECT_DOUBLE_EQ(view.progress(), 1.5);
    // The mask is as wide as the stored fraction: 1.5 of 200 is 300, while the painted fill still
    // stops at the bar's end.
    EXPECT_DOUBLE_EQ(view.maskRect().width(), 300);
    view.setProgress(0.45);
    // Setting the same value twice leaves it unchanged.
    view.setProgress(0.45);
    EXPECT_DOUBLE_EQ(view.progress(), 0.45);
}

// At 0.8 and at full, the same columns show the same colours, so the gradient spans the whole bar
// rather than being stretched over the fill.
TEST(PLGradientProgressView, GradientIsFixedToTheBarNotToTheFill) {
    for (const double progress : {0.8, 1.0}) {
        SCOPED_TRACE(progress);
        PLGradientProgressView view;
        view.resize(200, 10);
        view.setProgress(progress);
        const QImage image = grab(view);
        EXPECT_TRUE(near(image.pixelColor(6, 5), PLColor::pl_color(0x00DA4A), 20));
        EXPECT_TRUE(near(image.pixelColor(138, 5), PLColor::pl_color(0xFFF731), 12));
        if (progress == 1.0) { EXPECT_TRUE(near(image.pixelColor(196, 5), PLColor::pl_color(0xFF4F44), 20)); }
    }
}

TEST(PLGradientProgressView, BackgroundIsRoundedNavy) {
    PLGradientProgressView view;
    view.resize(200, 10);
    const QImage image = grab(view);
    const QColor middle = image.pixelColor(100, 5);
    EXPECT_NEAR(middle.alphaF(), 0.5, 0.02);
    EXPECT_NEAR(middle.red(), 7, 2);
    EXPECT_NEAR(middle.blue(), 41, 2);
    // The top-left corner is nearly clear because the background is rounded.
    EXPECT_LT(image.pixelColor(0, 0).alpha(), 40);
}

TEST(PLGradientProgressView, NewColoursAndBackgroundArePainted) {
    PLGradientProgressView view;
    view.resize(200, 10);
    view.setColorArr({Qt::blue, Qt::blue, Qt::blue});
    view.setBackgroundProgressColor(Qt::red);
    view.setProgress(0.5);
    const QImage image = grab(view);
    EXPECT_TRUE(near(image.pixelColor(50, 5), Qt::blue, 5));
    EXPECT_TRUE(near(image.pixelColor(150, 5), Qt::red, 5));
}
