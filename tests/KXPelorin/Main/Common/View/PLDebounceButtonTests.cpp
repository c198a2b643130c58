/*
 * Checks that PLDebounceButton emits clicked only after clicks stop for its debounce interval, 250
 * ms by default. It uses a fake clock and drains the main queue after each step, and a disabled or
 * deleted button sends nothing.
 */
#include "KXPelorin/Main/Common/View/PLDebounceButton.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "KXPelorin/Main/Common/View/ButtonTestSupport.h"
#include "support/FakeClock.h"
#include "support/MainQueue.h"

using namespace kxptest::buttons;
using namespace std::chrono_literals;

namespace {

class PLDebounceButtonTest : public ::testing::Test {
protected:
    void SetUp() override {
        button = new PLDebounceButton(host.get());
        button->setGeometry(0, 0, 80, 30);
        host->show();
        QObject::connect(button, &QAbstractButton::clicked, [this] { ++actions; });
    }
    void advance(std::chrono::milliseconds d) {
        clock.advance(d);
        kxptest::MainQueue::drain();
    }

    kxptest::FakeClock clock;
    std::unique_ptr<QWidget> host{makeHost(100, 40)};
    PLDebounceButton* button = nullptr;
    int actions = 0;
};

}  // namespace

// Clicks land at 0, 100 and 200 ms. The action falls 250 ms after the last, at 450 ms, so
// advancing 249 ms is one short.
TEST_F(PLDebounceButtonTest, BurstOfClicksSendsOneActionAQuarterSecondAfterTheLast) {
    click(button);
    advance(100ms);
    click(button);
    advance(100ms);
    click(button);
    EXPECT_EQ(actions, 0);
    advance(249ms);
    EXPECT_EQ(actions, 0);
    EXPECT_TRUE(button->hasPendingAction());
    advance(1ms);
    EXPECT_EQ(actions, 1);
    EXPECT_FALSE(button->hasPendingAction());
}

// Clicks 300 ms apart each outlast the 250 ms wait, so each sends its own action.
TEST_F(PLDebounceButtonTest, ClickAfterTheIntervalSendsAnotherAction) {
    click(button);
    advance(300ms);
    click(button);
    advance(300ms);
    EXPECT_EQ(actions, 2);
}

TEST_F(PLDebounceButtonTest, IntervalCanBeChanged) {
    // The interval is in seconds: 1.0 means the action comes at 1000 ms.
    button->debounceInterval = 1.0;
    click(button);
    advance(999ms);
    EXPECT_EQ(actions, 0);
    advance(1ms);
    EXPECT_EQ(actions, 1);
}

TEST_F(PLDebounceButtonTest, DestroyedButtonSendsNothing) {
    click(button);
    delete button;
    advance(1s);
    EXPECT_EQ(actions, 0);
    // No timer left on the fake clock shows that deleting the button dropped its pending action.
    EXPECT_EQ(clock.timerCount(), 0u);
}

TEST_F(PLDebounceButtonTest, DisabledButtonSendsNothing) {
    button->setEnabled(false);
    click(button);
    advance(1s);
    EXPECT_EQ(actions, 0);
}
