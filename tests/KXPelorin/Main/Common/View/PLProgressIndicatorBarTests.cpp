/*
 * Renders PLProgressIndicatorBar at 200 by 24 through grab() and checks where the fill colour
 * appears, how the text label is placed, and how the background and progress corner radii clip the
 * drawing. Fill is recognised by isFill and text by near-white pixels, so every check reads pixels
 * rather than internal state.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>

#include <cmath>

#include "KXPelorin/Main/Common/View/PLProgressIndicatorBar.h"
#include "PLLib/Appearance/PLColor.h"
#include "support/ui/RenderImage.h"

namespace {

using kxptest::grab;

// Matches an opaque pixel whose green is within 10 of PLColor 0x00DA4A's green and whose red is
// below 20.
bool isFill(QColor c) {
    const QColor green = PLColor::pl_color(0x00DA4A);
    return c.alpha() > 250 && std::abs(c.green() - green.green()) < 10 && c.red() < 20;
}

// Counts pixels above 200 in all three channels; with no text drawn the tests expect zero.
int whitePixels(const QImage& image) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.red() > 200 && c.green() > 200 && c.blue() > 200) ++n;
        }
    return n;
}

}  // namespace

// edge is progress times the 200-pixel width. 1.2 is expected to draw like 1, yet progressRect
// still reports 1.2 * 200 = 240, so keeping the fill inside is left to clipping.
TEST(PLProgressIndicatorBar, FilledPartFollowsProgressAndIsClipped) {
    struct Case {
        double progress;
        double edge;
    };
    for (const Case c : {Case{0, 0}, Case{0.3, 60}, Case{1, 200}, Case{1.2, 200}}) {
        SCOPED_TRACE(c.progress);
        PLProgressIndicatorBar bar;
        bar.resize(200, 24);
        bar.setProgress(c.progress);
        const QImage image = grab(bar);
        // Only samples more than 3 pixels from the edge are judged, so the blended boundary is
        // never tested.
        for (int x = 10; x < 190; x += 5) {
            if (x < c.edge - 3) { EXPECT_TRUE(isFill(image.pixelColor(x, 12))) << x; }
            if (x > c.edge + 3) { EXPECT_FALSE(isFill(image.pixelColor(x, 12))) << x; }
        }
        // The back view's corner clips the fill even past 100 percent.
        EXPECT_LT(image.pixelColor(199, 0).alpha(), 60);
    }
    PLProgressIndicatorBar bar;
    bar.resize(200, 24);
    bar.setProgress(1.2);
    EXPECT_DOUBLE_EQ(bar.progressRect().width(), 240);
}

// At either progress the label spans the whole bar, and the near-white text pixels centre within 3
// of x = 100.
TEST(PLProgressIndicatorBar, TextIsCentredWhateverTheProgress) {
    for (const double progress : {0.1, 0.9}) {
        PLProgressIndicatorBar bar;
        bar.resize(200, 24);
        bar.setProgress(progress);
        bar.show();
        bar.setText(QString("73%"));
        EXPECT_EQ(bar.textLabel()->text(), "73%");
        EXPECT_TRUE(bar.textLabel()->alignment() & Qt::AlignHCenter);
        EXPECT_TRUE(bar.textLabel()->alignment() & Qt::AlignVCenter);
        EXPECT_EQ(bar.textLabel()->geometry(), QRect(0, 0, 200, 24));
        const QImage image = grab(bar);
        // left starts past the right edge and right before the left; with no white pixels they
        // never cross, and the assertion fails.
        int left = 200, right = 0;
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 200; ++x) {
                const QColor c = image.pixelColor(x, y);
                if (c.red() > 200 && c.green() > 200 && c.blue() > 200) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
            }
        ASSERT_LT(left, right);
        EXPECT_NEAR((left + right) / 2.0, 100, 3);
    }
}

// Clearing with an empty QString and with std::nullopt both leave no near-white pixels; nullopt
// also empties the label's text.
TEST(PLProgressIndicatorBar, EmptyOrNoTextShowsNothing) {
    PLProgressIndicatorBar bar;
    bar.resize(200, 24);
    bar.setText(QString("50%"));
    bar.setText(QString());
    EXPECT_EQ(whitePixels(grab(bar)), 0);
    bar.setText(std::nullopt);
    EXPECT_EQ(bar.textLabel()->text(), "");
    EXPECT_EQ(whitePixels(grab(bar)), 0);
}

// Setting the background radius to the value it already has changes nothing, so the corner stays
// transparent. Passing through 1 first lets 0 take effect, and fill then shows at the square
// corner. A progress radius of 12 rounds the fill's own right end, near x = 100 at 0.5 progress.
TEST(PLProgressIndicatorBar, CornerRadiiShapeBackgroundAndFill) {
    PLProgressIndicatorBar bar;
    bar.resize(200, 24);
    bar.setProgress(0.5);
    // The back view starts with 8-point corners.
    EXPECT_LT(grab(bar).pixelColor(0, 0).alpha(), 30);
    bar.setBackgroundCornerRadius(0);
    EXPECT_LT(grab(bar).pixelColor(0, 0).alpha(), 30) << "unchanged value: nothing happens";
    bar.setBackgroundCornerRadius(1);
    bar.setBackgroundCornerRadius(0);
    EXPECT_TRUE(isFill(grab(bar).pixelColor(0, 0)));
    bar.setProgressCornerRadius(12);
    const QImage image = grab(bar);
    EXPECT_LT(image.pixelColor(0, 0).alpha(), 30);
    EXPECT_LT(image.pixelColor(99, 1).alpha(), 250);  // the fill's own round end
}
