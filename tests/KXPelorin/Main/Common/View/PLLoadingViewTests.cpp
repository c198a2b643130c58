/*
 * These tests cover a spinner view that draws a loading image inside an image frame and turns it
 * while spinning. startAnimation shows the view and starts the spin at a rotation of 2π,
 * stopAnimation hides it and stops the spin, and setImageFrame and setLoadingImage change what is
 * drawn. Rendering is checked through grab, and a two-coloured image makes any turn visible.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QVariantAnimation>

#include <numbers>

#include "KXPelorin/Main/Common/AnimationScale.h"
#include "KXPelorin/Main/Common/View/PLLoadingView.h"
#include "support/ui/RenderImage.h"

namespace {

using kxptest::grab;

// Red on the left half, blue on the right: a turn of half a circle swaps them.
QImage halves() {
    // Same 20 by 20 size as the frames used below, so each source pixel maps to one drawn pixel.
    QImage image(20, 20, QImage::Format_ARGB32);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) image.setPixelColor(x, y, x < 10 ? Qt::red : Qt::blue);
    return image;
}

}  // namespace

TEST(PLLoadingView, VisibleAndStillAfterCreation) {
    QWidget parent;
    // The parent owns the view; the view is visible only once the parent is shown.
    auto* view = new PLLoadingView(QRect(0, 0, 20, 20), &parent);
    parent.show();
    EXPECT_TRUE(view->isVisible());
    EXPECT_FALSE(view->isSpinning());
    EXPECT_EQ(view->imageFrame(), QRect(0, 0, 20, 20));
}

TEST(PLLoadingView, StopHidesAndStartShowsAndSpinsFromAFullTurn) {
    QWidget parent;
    auto* view = new PLLoadingView(QRect(0, 0, 20, 20), &parent);
    parent.show();
    view->stopAnimation();
    EXPECT_FALSE(view->isVisible());
    EXPECT_FALSE(view->isSpinning());
    view->startAnimation();
    EXPECT_TRUE(view->isVisible());
    EXPECT_TRUE(view->isSpinning());
    // A rotation of 2π is a full turn and draws like no turn, which is why the next test sees red
    // still on the left.
    EXPECT_DOUBLE_EQ(view->rotation(), 2 * std::numbers::pi);
}

TEST(PLLoadingView, ImageChangeWhileSpinningKeepsTheSpin) {
    PLLoadingView view(QRect(0, 0, 20, 20));
    view.startAnimation();
    const QImage image = halves();
    view.setLoadingImage(image);
    EXPECT_TRUE(view.isSpinning());
    // Grabbed right after start, while the rotation is still at its full-turn starting value.
    const QImage shown = grab(view);
    // A full turn shows the image as it is.
    EXPECT_EQ(shown.pixelColor(3, 10), QColor(Qt::red));
    EXPECT_EQ(shown.pixelColor(16, 10), QColor(Qt::blue));
}

TEST(PLLoadingView, StartingTwiceKeepsOneSpinRunning) {
    // Scale one makes the spin a real running animation, so counting running QVariantAnimation
    // children is meaningful; it is reset to zero at the end.
    AnimationScale::set(1);
    PLLoadingView view(QRect(0, 0, 20, 20));
    auto running = [&view] {
        int n = 0;
        // Counts only the view's child animations that are in the Running state.
        for (const auto* animation : view.findChildren<QVariantAnimation*>())
            if (animation->state() == QAbstractAnimation::Running) ++n;
        return n;
    };
    view.startAnimation();
    view.startAnimation();
    EXPECT_TRUE(view.isSpinning());
    EXPECT_EQ(running(), 1);
    view.stopAnimation();
    EXPECT_FALSE(view.isSpinning());
    EXPECT_EQ(running(), 0);
    AnimationScale::set(0);
}

TEST(PLLoadingView, ZeroFrameShowsNothingUntilTheImageGetsASize) {
    // An empty QRect frame: the widget is 20 by 20 and has an image, yet it paints nothing, so the
    // centre pixel is fully transparent.
    PLLoadingView view{QRect()};
    view.resize(20, 20);
    view.setLoadingImage(halves());
    EXPECT_EQ(grab(view).pixelColor(10, 10).alpha(), 0);
    // Giving the frame a size makes the image draw, so red appears on the left half.
    view.setImageFrame(QRect(0, 0, 20, 20));
    EXPECT_EQ(grab(view).pixelColor(3, 10), QColor(Qt::red));
}

TEST(PLLoadingView, ShowsItsOwnSpinnerImageFromTheStart) {
    PLLoadingView view(QRect(0, 0, 48, 48));
    ASSERT_FALSE(view.loadingImage().isNull());
    const QImage image = grab(view);
    // Counts opaque, strongly green, low-red pixels; more than 20 shows the built-in spinner arc
    // is drawn, not an empty square.
    int green = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.alpha() > 200 && c.green() > 180 && c.red() < 60) ++green;
        }
    // The arc of the spinner, not an empty square.
    EXPECT_GT(green, 20);
}
