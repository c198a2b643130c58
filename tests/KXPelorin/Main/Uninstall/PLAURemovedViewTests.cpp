/*
 * Checks the removed and removing dialog views on their own, each inside the fixture's window with
 * English text and fake time. The removed view's size and count labels are read back as plain text
 * after setSize and setCount. The finish buttons and the removing view's progress bar are driven
 * through the fixture's click and pass. Closures installed by the tests count calls to
 * cleanFinished and removeFinished.
 */
#include <gtest/gtest.h>

#include "KXPelorin/Main/Common/View/PLAnimationView.h"
#include "KXPelorin/Main/Common/View/PLAutoLinearProgressBar.h"
#include "KXPelorin/Main/Common/View/PLPrimaryButton.h"
#include "KXPelorin/Main/Uninstall/Views/PLAURemovedView.h"
#include "KXPelorin/Main/Uninstall/Views/PLAURemovingView.h"
#include "PLLib/Appearance/PLLabel.h"
#include "UninstallFlowFixture.h"

#include <QPushButton>

using uninstallflow::PageFixture;
using uninstallflow::plain;

TEST(PLAURemovedView, TheCountLineIsEmptyForNoApplicationAndTheSizeLineStays) {
    PageFixture f;
    PLAURemovedView view;
    // The dialog's geometry, 720 by 560, is fixed before any text is set.
    EXPECT_EQ(view.QWidget::size(), QSize(720, 560));
    view.setSize(1'230'000);
    view.setCount(0);
    // 1,230,000 bytes reads as 1.23 MB, so the size is shown in decimal units with two decimals.
    EXPECT_EQ(plain(view.sizelabel()->text()), QStringLiteral("1.23 MB of files were cleaned"));
    // A count of zero leaves the count line empty, but the size line keeps its text.
    EXPECT_TRUE(view.countlabel()->text().isEmpty());
    view.setCount(2);
    EXPECT_EQ(plain(view.countlabel()->text()), QStringLiteral(", and 2 apps were removed"));
    view.setCount(1);
    // One app takes the singular wording, and two take the plural.
    EXPECT_EQ(plain(view.countlabel()->text()), QStringLiteral(", and 1 app was removed"));
    // Setting the same size a second time replaces the text rather than adding to it.
    view.setSize(1'230'000);
    EXPECT_EQ(plain(view.sizelabel()->text()), QStringLiteral("1.23 MB of files were cleaned")) << "nothing accumulates";
}

TEST(PLAURemovedView, FinishCallsItsActionAndNothingWithout) {
    PageFixture f;
    PLAURemovedView view(&f.window);
    view.show();
    // A click before cleanFinished is set must not fail.
    uninstallflow::click(view.finishButton());
    int finished = 0;
    view.cleanFinished = [&] { ++finished; };
    // A point at the view's left edge, away from the finish button.
    uninstallflow::click(&view, QPoint(5, 200));
    EXPECT_EQ(finished, 0) << "a click elsewhere does nothing";
    uninstallflow::click(view.finishButton());
    EXPECT_EQ(finished, 1);
    view.startAnimating();
    // Once started, the animation plays a single time instead of looping.
    EXPECT_EQ(view.imageView()->loopMode(), PLAnimationView::LoopMode::playOnce);
}

TEST(PLAURemovingView, TheBarCompletesOnceAndTheFinishButtonNeverReacts) {
    PageFixture f;
    PLAURemovingView view(&f.window);
    view.show();
    int finished = 0;
    view.removeFinished = [&] { ++finished; };
    EXPECT_FALSE(view.finishButton()->isEnabled());
    uninstallflow::click(view.finishButton());
    EXPECT_EQ(finished, 0);
    using Bar = PLAutoLinearProgressBar::ProgressStatus;
    view.progressBar()->setProgressStatus(Bar::start(0.6, 2.0));
    f.pass(0.5);
    view.progressBar()->setProgressStatus(Bar::end(1.0));
    f.pass(3);
    EXPECT_EQ(finished, 1);
    view.progressBar()->setProgressStatus(Bar::start(0.0, 2.0));
    EXPECT_EQ(view.progressBar()->valueText(), QStringLiteral("0%")) << "the next removal starts at 0";
}
