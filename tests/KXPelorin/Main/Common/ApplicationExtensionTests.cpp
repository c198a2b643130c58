/*
 * Tests that ApplicationExtension hands windows to its callbacks only from the main queue, never
 * within the call itself. With no window yet, it keeps checking as the fake clock advances, and
 * calls back once MainWindowRegistry has one.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>

#include "KXPelorin/Main/Common/ApplicationExtension.h"
#include "KXPelorin/Main/Common/MainWindowRegistry.h"
#include "support/FakeClock.h"
#include "support/MainQueue.h"

using namespace std::chrono_literals;

TEST(ApplicationExtension, HandsOverTheKeyWindowOrTheMainWindowLaterNeverWithinTheCall) {
    QWidget main, key;
    main.show();
    key.show();
    MainWindowRegistry::setMainWindow(&main);
    QApplication::setActiveWindow(&key);
    QWidget* gotKey = nullptr;
    QWidget* gotMain = nullptr;
    ApplicationExtension::withKeyOrMainWindow(false, [&](QWidget* w) { gotKey = w; });
    ApplicationExtension::withMainWindow([&](QWidget* w) { gotMain = w; });
    EXPECT_EQ(gotKey, nullptr);
    EXPECT_EQ(gotMain, nullptr);
    kxptest::MainQueue::drain();
    EXPECT_EQ(gotKey, &key);
    EXPECT_EQ(gotMain, &main);
}

// Three 200 ms ticks without a main window give no call. One tick after setMainWindow gives one,
// and a further second adds none, so checking stops after the single call.
TEST(ApplicationExtension, WithoutAWindowCallsBackOnceOnceAMainWindowExists) {
    kxptest::FakeClock clock;
    MainWindowRegistry::setMainWindow(nullptr);
    int calls = 0;
    ApplicationExtension::withKeyOrMainWindow(false, [&](QWidget*) { ++calls; });
    kxptest::MainQueue::drain();
    for (int i = 0; i < 3; ++i) {
        clock.advance(200ms);
        kxptest::MainQueue::drain();
    }
    EXPECT_EQ(calls, 0);
    QWidget main;
    MainWindowRegistry::setMainWindow(&main);
    clock.advance(200ms);
    kxptest::MainQueue::drain();
    EXPECT_EQ(calls, 1);
    clock.advance(1s);
    kxptest::MainQueue::drain();
    EXPECT_EQ(calls, 1);
}
