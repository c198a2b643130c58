/*
 * Checks the three big-file page animations: that each has its expected name, loop mode, playing
 * state and size, and that its area of the window really holds a picture. Each test builds and
 * shows the view, reads the animation widget through the view's accessor, grabs the whole window
 * and counts pixels inside the widget's rectangle mapped into that window.
 */
#include "KXPelorin/Main/BigFile/View/PLBigFileCleaningView.h"

#include <gtest/gtest.h>

#include <QImage>

#include "KXPelorin/Main/BigFile/View/PLBigFileCleanedView.h"
#include "KXPelorin/Main/BigFile/View/PLBigFileStartPageView.h"
#include "KXPelorin/Main/BigFile/View/PLBigTipView.h"
#include "KXPelorin/Main/Common/View/PLFilePathPickerView.h"
#include "KXPelorin/Main/Common/View/PLAnimationView.h"
#include "support/ScriptedFolderPrompt.h"

namespace {

// Converting to ARGB32 gives pixel() one fixed format whatever the grab's native format is.
QImage grabbed(QWidget& widget) { return widget.grab().toImage().convertToFormat(QImage::Format_ARGB32); }

// Pixels inside `area` that differ clearly from the area's corner (the background behind it).
int pixelsUnlike(const QImage& image, const QRect& area) {
    // The area's top-left pixel is taken as the background, so the area must start on an undrawn
    // spot; if that corner is inked, the count measures difference from the ink instead.
    const QRgb background = image.pixel(area.topLeft());
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb p = image.pixel(x, y);
            // A pixel counts when its red, green and blue differences add up to more than 60:
            // against white (255,255,255), a gray of 230 sums 75 and counts, one of 240 sums 45
            // and does not. Alpha is ignored.
            if (std::abs(qRed(p) - qRed(background)) + std::abs(qGreen(p) - qGreen(background)) +
                    std::abs(qBlue(p) - qBlue(background)) > 60)
                ++count;
        }
    return count;
}

// Maps the view's origin into top's coordinates and keeps the view's size; a 200×200 view at (100,
// 50) inside top gives QRect(100, 50, 200, 200) in top's grab.
QRect areaIn(QWidget& top, QWidget* view) { return QRect(view->mapTo(&top, QPoint(0, 0)), view->size()); }

}  // namespace

TEST(PLBigFileCleaningView, TheRemovingAnimationLoopsAndIsDrawnInItsPlace) {
    PLBigFileCleaningView cleaning;
    cleaning.show();
    PLAnimationView* animation = cleaning.animationView();
    EXPECT_EQ(animation->objectName(), QStringLiteral("file_removing"));
    EXPECT_EQ(animation->loopMode(), PLAnimationView::LoopMode::loop);
    EXPECT_TRUE(animation->isAnimationPlaying());
    EXPECT_EQ(animation->size(), QSize(200, 200));
    // More than 400 differing pixels inside the animation's area shows that a picture is drawn
    // there, not just background.
    EXPECT_GT(pixelsUnlike(grabbed(cleaning), areaIn(cleaning, animation)), 400);
}

TEST(PLBigFileCleanedView, TheRemovedAnimationPlaysOnceWhenLaidIntoTheDialog) {
    QWidget dialog;
    dialog.resize(720, 560);
    auto* cleaned = new PLBigFileCleanedView;
    // Parenting the view to a 720×560 widget lays it out inside a window of the dialog's size
    // before it is grabbed.
    cleaned->setParent(&dialog);
    dialog.show();
    PLAnimationView* animation = cleaned->imageView();
    EXPECT_EQ(animation->objectName(), QStringLiteral("file_removed"));
    EXPECT_EQ(animation->loopMode(), PLAnimationView::LoopMode::playOnce);
    EXPECT_EQ(animation->size(), QSize(142, 199));
    // Animations end at once in tests: the finished picture is drawn.
    EXPECT_GT(pixelsUnlike(grabbed(dialog), areaIn(dialog, animation)), 400);
}

TEST(PLBigFileStartPageView, TheTipAreaShowsTheStillScanAnimationBeforeAScan) {
    // The page takes its disk figures from this lambda; the reader is reset to nullptr at the end.
    PLFilePathPickerView::setStartupDiskReaderForTesting([] { return PLFilePathPickerView::StartupDisk{1000, 500, {}, {}}; });
    auto prompt = kxptest::ScriptedFolderPrompt::install();
    {
        // The page lives in this inner scope, so it is destroyed before the reader is reset below.
        PLBigFileStartPageView page;
        page.resize(860, 556);
        page.show();
        PLAnimationView* animation = page.animationView();
        EXPECT_EQ(animation->objectName(), QStringLiteral("file_scan"));
        EXPECT_EQ(animation->loopMode(), PLAnimationView::LoopMode::loop);
        // Before a scan the looping animation must be stopped, yet still drawn, as the pixel check
        // after it confirms.
        EXPECT_FALSE(animation->isAnimationPlaying());
        EXPECT_EQ(animation->parentWidget(), page.tipView());
        EXPECT_EQ(animation->size(), QSize(240, 220));
        EXPECT_GT(pixelsUnlike(grabbed(page), areaIn(page, animation)), 400);
    }
    PLFilePathPickerView::setStartupDiskReaderForTesting(nullptr);
}
