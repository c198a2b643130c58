/*
 * Tests how the screen the popover works on is chosen: workScreenIndex on plain lists of frames,
 * and workScreen on the test display's single screen.
 */
#include "KXPelorinMenu/Popover/WorkScreen.h"

#include <gtest/gtest.h>

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

// Trace: the second frame's bottom() is 799, so y 800 lies one past QRect's own edge yet still
// counts, while 801 does not. A pointer on no frame gives index 0, and an empty list gives
// nullopt.
TEST(WorkScreen, ThePointersScreenTheFirstOrNone) {
    const std::vector<QRect> two{QRect(0, 0, 1920, 1080), QRect(1920, 0, 1280, 800)};
    const struct {
        const char* name;
        std::vector<QRect> frames;
        QPoint pointer;
        std::optional<std::size_t> index;
    } cases[] = {
        {"on the first", two, {100, 100}, 0},
        {"on the second", two, {2000, 700}, 1},
        {"one point below the second's bottom still counts", two, {2000, 800}, 1},
        {"two points below falls back to the first", two, {2000, 801}, 0},
        {"off every screen", two, {-50, -50}, 0},
        {"no screens", {}, {0, 0}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(menu::workScreenIndex(c.frames, c.pointer), c.index);
    }
}

TEST(WorkScreen, OnTheTestDisplayItIsTheOnlyScreen) {
    QCursor::setPos(QGuiApplication::primaryScreen()->geometry().center());
    EXPECT_EQ(menu::workScreen(), QGuiApplication::primaryScreen());
}
