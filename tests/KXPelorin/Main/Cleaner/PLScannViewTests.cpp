/*
 * Tests of PLScannView's progress animation under a fake clock. pass() advances time in 50 ms
 * steps and drains the main queue after each; shown() reads the bar's percentage text back as a
 * fraction. The random source is replaced per test and cleared in TearDown, which fixes where the
 * first run stops.
 */
#include <gtest/gtest.h>

#include <QWidget>

#include "KXPelorin/Main/Cleaner/CleanerPageUIFixture.h"
#include "KXPelorin/Main/Cleaner/PLScannView.h"
#include "KXPelorin/Main/Common/View/PLAnimationView.h"
#include "KXPelorin/Main/Common/View/PLAutoLinearProgressBar.h"
#include "PLLib/Appearance/PLLabel.h"
#include "PLLib/Utility/Localize.h"
#include "support/FakeClock.h"

using namespace cleanerpage;
using kxptest::FakeClock;
using kxptest::MainQueue;

namespace {

class PLScannViewTest : public testing::Test {
protected:
    void SetUp() override {
        useLanguage("en");
        host.resize(860, 520);
        view = new PLScannView(&host);
        view->setGeometry(host.rect());
        host.show();
    }
    void TearDown() override { PLScannView::setRandomSourceForTesting({}); }
    void pass(double seconds) {
        for (double done = 0; done < seconds; done += 0.05) {
            clock.advanceSeconds(0.05);
            MainQueue::drain();
        }
    }
    // Drops the last character of the value text before parsing and divides by 100, e.g. a text of
    // 67% becomes 0.67.
    double shown() const { return view->progrssIndicator()->valueText().chopped(1).toDouble() / 100.0; }

    FakeClock clock;
    QWidget host;
    PLScannView* view = nullptr;
};

}  // namespace

TEST_F(PLScannViewTest, TheFirstRunStopsAtARandomPointFrom60To84Percent) {
    // The draws 0, 7, 24 and 25 give 0.60, 0.67, 0.84 and 0.60, so the stop is 60 percent plus the
    // draw mod 25. The largest 32-bit draw, 4294967295, leaves 20 and gives 0.80.
    const std::vector<std::pair<std::uint32_t, double>> draws = {{0, 0.60}, {7, 0.67}, {24, 0.84}, {25, 0.60}, {4'294'967'295u, 0.80}};
    for (const auto& [drawn, target] : draws) {
        SCOPED_TRACE(drawn);
        PLScannView::setRandomSourceForTesting([drawn = drawn] { return drawn; });
        view->startScann();
        EXPECT_DOUBLE_EQ(view->lastTarget(), target);
        pass(3.0);
        EXPECT_NEAR(shown(), target, 0.005);
    }
}

// With a draw of 10 the stop would be 0.70. After endScann the bar moves on from where it stood.
// Within 1.6 seconds the completion runs exactly once, the view hides, and the tip returns to its
// starting text.
TEST_F(PLScannViewTest, TheEndRunsTheBarOnToFullAndHandsOver) {
    PLScannView::setRandomSourceForTesting([] { return 10u; });
    EXPECT_EQ(view->tipsLabel()->text(), QStringLiteral("Click Scan to start your computer journey"));
    view->startScann();
    EXPECT_EQ(view->tipsLabel()->text(), QStringLiteral("Full scan, please wait."));
    EXPECT_TRUE(view->progrssIndicator()->isVisible());
    pass(1.0);  // the scan ends before the bar reached its point
    const double reached = shown();
    EXPECT_LT(reached, 0.70);
    int completed = 0;
    view->endScannWithComplete([&] { ++completed; });
    pass(0.6);
    EXPECT_GT(shown(), reached);  // on from where it was, not held at the point
    pass(1.0);
    EXPECT_EQ(completed, 1);
    EXPECT_FALSE(view->isVisible());
    EXPECT_EQ(view->tipsLabel()->text(), QStringLiteral("Click Scan to start your computer journey"));
}

// endScannWithComplete with no scan started leaves the view shown and never calls back, even after
// 30 seconds.
TEST_F(PLScannViewTest, AnEndWithoutAStartNeverCompletes) {
    int completed = 0;
    view->endScannWithComplete([&] { ++completed; });
    pass(30.0);
    EXPECT_EQ(completed, 0);
    EXPECT_TRUE(view->isVisible());
}

TEST_F(PLScannViewTest, TheScanAnimationIsLoadedAndLoops) {
    ASSERT_TRUE(view->placeholdView()->isLoaded());
    EXPECT_EQ(view->placeholdView()->loopMode(), PLAnimationView::LoopMode::loop);
    view->startScann();
    EXPECT_TRUE(view->placeholdView()->isAnimationPlaying());
    view->stopAnimation();
    EXPECT_FALSE(view->placeholdView()->isAnimationPlaying());
}

TEST_F(PLScannViewTest, TheStartViewWaitsForTheUserAsLongAsItTakes) {
    // No bar of its own runs before a scan, so nothing ends the start view.
    pass(60.0);
    EXPECT_TRUE(view->isVisible());
    EXPECT_TRUE(view->placeholdView()->isVisible());
    EXPECT_EQ(view->tipsLabel()->text(), QStringLiteral("Click Scan to start your computer journey"));
}
