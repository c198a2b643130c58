/*
 * Checks PLAutoLinearProgressBar under a fake clock. A new bar runs an automatic fill by itself,
 * and setProgressStatus switches it between auto, real, start and end statuses. Each status moves
 * the inner PLLinearProgressBar and the percentage label, and the completion callback must fire
 * once when the fill reaches full. The fixture advances time in small steps and drains the main
 * queue after each, so timer-driven steps run as they would live, and it records each distinct
 * label along the way.
 */
#include <gtest/gtest.h>

#include <QStringList>

#include <chrono>
#include <cmath>
#include <vector>

#include "KXPelorin/Main/Common/View/PLAutoLinearProgressBar.h"
#include "KXPelorin/Main/Common/View/PLLinearProgressBar.h"
#include "PLLib/Appearance/PLColor.h"
#include "PLLib/Appearance/PLLabel.h"
#include "support/FakeClock.h"
#include "support/MainQueue.h"

namespace {

using Status = PLAutoLinearProgressBar::ProgressStatus;
using std::chrono::milliseconds;

class AutoBar : public testing::Test {
protected:
    // Moves fake time in small steps, running the main queue after each, and records the label.
    void advance(milliseconds total, milliseconds step = milliseconds(10)) {
        for (milliseconds done{0}; done < total; done += step) {
            clock.advance(step);
            kxptest::MainQueue::drain();
            // After the bar is destroyed, time still advances but no label is read.
            if (!bar) continue;
            const QString text = bar->valueText();
            if (labels.empty() || labels.back() != text) labels.push_back(text);
        }
    }
    void makeBar() {
        bar = std::make_unique<PLAutoLinearProgressBar>();
        bar->setCompletion([this](double value) {
            ++completions;
            lastCompletionValue = value;
        });
        bar->resize(300, 20);
    }

    kxptest::FakeClock clock;
    std::unique_ptr<PLAutoLinearProgressBar> bar;
    std::vector<QString> labels;
    int completions = 0;
    double lastCompletionValue = 0;
};

}  // namespace

// A new bar fills in 4 s: 3.9 s leaves it short, 4.1 s completes it, and 2 s more brings no second
// completion.
TEST_F(AutoBar, NewBarFillsInFourSecondsAndCompletesOnce) {
    makeBar();
    EXPECT_EQ(bar->valueText(), "");
    EXPECT_TRUE(bar->isRunning());
    advance(milliseconds(3900));
    EXPECT_EQ(completions, 0);
    EXPECT_LT(bar->linearProgressBar()->progress(), 1.0);
    advance(milliseconds(200));
    EXPECT_EQ(completions, 1);
    EXPECT_DOUBLE_EQ(lastCompletionValue, 1.0);
    EXPECT_EQ(bar->valueText(), "100.00%");
    EXPECT_DOUBLE_EQ(bar->linearProgressBar()->progress(), 1.0);
    EXPECT_FALSE(bar->isRunning());
    ASSERT_GE(labels.size(), 3u);
    EXPECT_EQ(labels[1], "1.00%");
    EXPECT_EQ(labels[2], "2.00%");
    advance(milliseconds(2000));
    EXPECT_EQ(completions, 1);
}

TEST_F(AutoBar, RealValueIsShownAtOnce) {
    struct Case {
        double value;
        const char* label;
        int completions;
    };
    // A real value is shown and drawn at once without clamping, so 1.5 reads 150.00 %. Values of 1
    // or more complete once and stay put.
    for (const Case c : {Case{0.456, "45.60%", 0}, Case{1.0, "100.00%", 1}, Case{1.5, "150.00%", 1}}) {
        SCOPED_TRACE(c.value);
        makeBar();
        // The counter belongs to the fixture, so each case resets it.
        completions = 0;
        bar->setProgressStatus(Status::real(c.value));
        EXPECT_FALSE(bar->isRunning());
        EXPECT_EQ(bar->valueText(), c.label);
        EXPECT_DOUBLE_EQ(bar->linearProgressBar()->progress(), c.value);
        EXPECT_EQ(completions, c.completions);
        advance(milliseconds(5000), milliseconds(100));
        EXPECT_EQ(bar->valueText(), c.label);
        EXPECT_EQ(completions, c.completions);
    }
}

TEST_F(AutoBar, StartStopsAtTargetAndEndGoesOnToFull) {
    makeBar();
    // Start runs towards 0.5 at 10 s per full bar, so it stops at half after 5 s. Advancing 5.3 s
    // is enough, and no completion follows because the target is below full.
    bar->setProgressStatus(Status::start(0.5, 10));
    EXPECT_EQ(bar->valueText(), "0%");
    advance(milliseconds(5300), milliseconds(100));
    EXPECT_EQ(bar->valueText(), "50.00%");
    EXPECT_FALSE(bar->isRunning());
    EXPECT_EQ(completions, 0);

    // One bar per 2 seconds: the remaining half takes one second.
    bar->setProgressStatus(Status::end(2));
    advance(milliseconds(900));
    EXPECT_EQ(completions, 0);
    advance(milliseconds(200));
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(bar->valueText(), "100.00%");
}

TEST_F(AutoBar, EndWithoutPrecedingStartDoesNothing) {
    // An end that follows an auto run, a real value or another end is ignored: label, progress and
    // running state all stay unchanged.
    for (const Status previous : {Status::autoStatus(4), Status::real(0.3), Status::end(1)}) {
        makeBar();
        bar->setProgressStatus(previous);
        advance(milliseconds(500), milliseconds(100));
        const QString before = bar->valueText();
        const double progressBefore = bar->linearProgressBar()->progress();
        const bool runningBefore = bar->isRunning();
        bar->setProgressStatus(Status::end(2));
        EXPECT_EQ(bar->valueText(), before);
        EXPECT_DOUBLE_EQ(bar->linearProgressBar()->progress(), progressBefore);
        EXPECT_EQ(bar->isRunning(), runningBefore);
    }
}

TEST_F(AutoBar, EndAfterCompletedStartEndsAtOnceWithoutSecondCompletion) {
    makeBar();
    // At 1 s per bar, the fill to 1.0 completes within the 1.1 s advanced.
    bar->setProgressStatus(Status::start(1.0, 1));
    advance(milliseconds(1100), milliseconds(10));
    ASSERT_EQ(completions, 1);
    ASSERT_EQ(bar->valueText(), "100.00%");
    // An end after the start has already finished stops at once; the unchanged timer count shows
    // it starts no timer.
    const auto timersBefore = clock.timerCount();
    bar->setProgressStatus(Status::end(2));
    EXPECT_FALSE(bar->isRunning());
    EXPECT_EQ(clock.timerCount(), timersBefore);  // no zero-length timer
    advance(milliseconds(3000), milliseconds(100));
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(bar->valueText(), "100.00%");
}

TEST_F(AutoBar, StartAlwaysRestartsFromZero) {
    makeBar();
    bar->setProgressStatus(Status::real(0.8));
    bar->setProgressStatus(Status::start(0.5, 1));
    EXPECT_EQ(bar->valueText(), "0%");
    EXPECT_DOUBLE_EQ(bar->linearProgressBar()->progress(), 0.0);
    // Restarted at 1 s per bar, 200 ms reaches about 0.2, below the 0.25 bound. That bound would
    // fail had the earlier 0.8 been kept.
    advance(milliseconds(200), milliseconds(20));
    EXPECT_LE(bar->linearProgressBar()->progress(), 0.25);
}

TEST_F(AutoBar, SameAutoStatusTwiceRestartsTheRun) {
    makeBar();
    advance(milliseconds(2000), milliseconds(40));
    EXPECT_GT(bar->linearProgressBar()->progress(), 0.4);
    // The same 4 s auto status a new bar uses still restarts from 0: no completion at 3 s, then
    // one by 4.1 s.
    bar->setProgressStatus(Status::autoStatus(4.0));
    EXPECT_EQ(bar->valueText(), "0%");
    EXPECT_DOUBLE_EQ(bar->linearProgressBar()->progress(), 0.0);
    advance(milliseconds(3000), milliseconds(40));
    EXPECT_EQ(completions, 0);
    advance(milliseconds(1100), milliseconds(40));
    EXPECT_EQ(completions, 1);
}

TEST_F(AutoBar, ColoursReachTheInnerBarOnlyWhenAssigned) {
    makeBar();
    EXPECT_EQ(bar->linearProgressBar()->trackColor(), PLColor::pl_color("#293D57"));
    bar->setTrackColor(PLColor::pl_color("#1D2B40"));
    bar->setProgressColor(Qt::red);
    EXPECT_EQ(bar->linearProgressBar()->trackColor(), PLColor::pl_color("#1D2B40"));
    EXPECT_EQ(bar->linearProgressBar()->progressColor(), QColor(Qt::red));
}

TEST_F(AutoBar, LabelSitsRightOfTheBar) {
    makeBar();
    bar->resize(400, 30);
    bar->show();
    kxptest::MainQueue::drain();
    const QRect barFrame = bar->linearProgressBar()->geometry();
    const QRect labelFrame = bar->valueLabel()->geometry();
    // In a 400 px bar the 64 px label ends at x 399, and the bar takes the rest minus an 8 px gap:
    // 400 - 64 - 8 = 328. So the bar's right edge is at 327 and the label starts at 336.
    EXPECT_EQ(labelFrame.width(), 64);
    EXPECT_EQ(labelFrame.right(), 399);
    EXPECT_EQ(barFrame.left(), 0);
    EXPECT_EQ(labelFrame.left() - barFrame.right() - 1, 8);
    EXPECT_EQ(bar->valueLabel()->textColor(), PLColor::pl_color("#00B743"));
}

TEST_F(AutoBar, DestroyedBarStopsItsRun) {
    makeBar();
    advance(milliseconds(400), milliseconds(40));
    bar.reset();
    // The fake clock keeps firing, so a completion here would show that the destroyed bar's run
    // went on.
    advance(milliseconds(5000), milliseconds(40));  // no step touches the gone bar
    EXPECT_EQ(completions, 0);
}
