/*
 * Tests the empty view's start button and the scanning view. The scanning view's progress bar runs
 * toward a target taken from an injectable random source and reports completion when the bar ends.
 * The scanning view picks a new target and starts loading each time it gets a parent. For that
 * reason randomSource and progressCompletion are set before setParent.
 */
#include <gtest/gtest.h>

#include "KXPelorin/Main/Common/View/PLAutoLinearProgressBar.h"
#include "KXPelorin/Main/Common/View/PLLoadingButton.h"
#include "KXPelorin/Main/Common/View/PLPrimaryButton.h"
#include "KXPelorin/Main/Uninstall/Views/PLAUEmptyView.h"
#include "PLLib/Appearance/PLLabel.h"
#include "UninstallFlowFixture.h"

using uninstallflow::PageFixture;

// The start button ignores clicks until startScanClicked is set. After that, each click calls it
// once.
TEST(PLAUEmptyView, TheStartButtonCallsItsActionAndNothingWithout) {
    PageFixture f;
    PLAUEmptyView view(&f.window);
    view.resize(900, 600);
    view.show();
    uninstallflow::click(view.button());
    int clicks = 0;
    view.startScanClicked = [&] { ++clicks; };
    uninstallflow::click(view.button());
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(view.button()->size(), QSize(240, 40));
    EXPECT_EQ(view.messageLabel()->text(), QStringLiteral("Click Scan to find the applications on this computer"));
}

TEST(PLAUScanningView, TheBarTargetComesFromTheRandomSource) {
    PageFixture f;
    struct Case {
        std::uint32_t random;
        double target;
        const char* shown;
    };
    // The cases fit a target of 0.60 plus the random value modulo 25, in hundredths. For example,
    // 24 gives 0.84 and 25 wraps to 0.60. 0xFFFFFFFF is 20 modulo 25, so it gives 0.80.
    for (const Case& c : {Case{0, 0.60, "60.00%"}, Case{24, 0.84, "84.00%"}, Case{25, 0.60, "60.00%"},
                          Case{0xFFFFFFFFu, 0.80, "80.00%"}, Case{9, 0.69, "69.00%"}}) {
        auto* view = new PLAUScanningView;
        view->randomSource = [&] { return c.random; };
        // Before it has a parent the view has not started, so its button is not yet loading.
        EXPECT_FALSE(view->button()->isLoading());
        view->setParent(&f.window);
        view->show();
        EXPECT_DOUBLE_EQ(view->target(), c.target) << c.random;
        EXPECT_TRUE(view->button()->isLoading());
        EXPECT_EQ(view->progressBar()->valueText(), QStringLiteral("0%"));
        // After three seconds the bar should rest at its target instead of running on to 100%.
        f.pass(3);
        EXPECT_EQ(view->progressBar()->valueText().toStdString(), c.shown) << "waits at its target";
        // Each case deletes its view, so the next one starts from a fresh view.
        delete view;
    }
}

TEST(PLAUScanningView, EachTimeOnAPageTheBarStartsAgainAndItsEndStopsTheButton) {
    PageFixture f;
    PLAUScanningView view;
    std::uint32_t next = 5;
    view.randomSource = [&] { return next; };
    int completions = 0;
    view.progressCompletion = [&] { ++completions; };
    uninstallflow::click(view.button());  // a click during a scan does nothing
    view.setParent(&f.window);
    f.pass(0.5);
    // Forcing the bar to its end is what triggers progressCompletion, and that also stops the
    // button's loading state.
    view.progressBar()->setProgressStatus(PLAutoLinearProgressBar::ProgressStatus::end(1.0));
    ASSERT_TRUE(f.within(1.0, [&] { return completions == 1; }));
    EXPECT_FALSE(view.button()->isLoading());
    // Two more seconds bring no second completion, so the end is reported once per run.
    f.pass(2);
    EXPECT_EQ(completions, 1);
    // Detaching and reattaching starts a new run. It reads the random source again, so 20 gives a
    // target of 0.80, and the bar resets to 0%.
    view.setParent(nullptr);
    next = 20;
    view.setParent(&f.window);
    EXPECT_DOUBLE_EQ(view.target(), 0.80);
    EXPECT_EQ(view.progressBar()->valueText(), QStringLiteral("0%"));
    EXPECT_TRUE(view.button()->isLoading());
}
