/*
 * Renders PLAnimationView offscreen and counts non-transparent pixels to check four things: a
 * named bundle animation loads, it draws a still first frame before play, its picture changes
 * between two points of its run, and it draws nothing when the resource is missing. The frame
 * tests seek the view's QVariantAnimation child directly, which needs AnimationScale at 1 so
 * durations are real.
 */
#include "KXPelorin/Main/Common/View/PLAnimationView.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QVariantAnimation>

#include "KXPelorin/Main/Common/AnimationScale.h"

namespace {

// Pixels the animation covers (not transparent).
int drawnPixels(const QImage& image) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 0) ++count;
    return count;
}

// Draws the view and its children into a transparent premultiplied image, then converts it to
// straight ARGB32 so qAlpha in drawnPixels reads the true coverage.
QImage render(PLAnimationView& view) {
    QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    view.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image.convertToFormat(QImage::Format_ARGB32);
}

class PLAnimationViewFrames : public testing::TestWithParam<const char*> {
protected:
    // Real durations, so the player can be set to a point of the run.
    void SetUp() override { AnimationScale::set(1); }
    void TearDown() override { AnimationScale::set(0); }
};

}  // namespace

TEST_P(PLAnimationViewFrames, DrawsTheBundleAnimationAndItsFramesDiffer) {
    PLAnimationView view(QString::fromLatin1(GetParam()));
    view.resize(200, 200);
    ASSERT_TRUE(view.isLoaded());
    view.setLoopMode(PLAnimationView::LoopMode::loop);
    view.play();
    auto* player = view.findChild<QVariantAnimation*>();
    ASSERT_NE(player, nullptr);
    player->setCurrentTime(0);
    const QImage first = render(view);
    // Seeks to 40 % of the run, for example 400 ms of a 1000 ms animation.
    player->setCurrentTime(player->duration() * 2 / 5);
    const QImage later = render(view);
    // The threshold is 200 * 200 / 50 = 800 pixels, 2 % of the view, counted over both frames
    // together.
    EXPECT_GT(drawnPixels(first) + drawnPixels(later), 200 * 200 / 50) << "the animation is drawn";
    EXPECT_GT(drawnPixels(later), 0);
    EXPECT_NE(first, later) << "a later frame looks different";
    view.stop();
    EXPECT_FALSE(view.isAnimationPlaying());
}

INSTANTIATE_TEST_SUITE_P(BigFileAndDuplicatePages, PLAnimationViewFrames,
                         testing::Values("file_scan", "file_removing", "file_removed"));

TEST(PLAnimationView, StillBeforePlayingShowsTheFirstFrame) {
    PLAnimationView view(QStringLiteral("file_scan"));
    view.resize(245, 220);
    EXPECT_FALSE(view.isAnimationPlaying());
    EXPECT_GT(drawnPixels(render(view)), 100) << "the still picture before a scan";
}

TEST(PLAnimationView, WithoutTheResourceDrawsNothing) {
    PLAnimationView view(QStringLiteral("no_such_animation"));
    view.resize(100, 100);
    EXPECT_FALSE(view.isLoaded());
    EXPECT_EQ(drawnPixels(render(view)), 0);
}
