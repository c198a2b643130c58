#include "KXPelorin/Main/Entry/ProgramMain.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

std::string platformVariable() {
    const char* value = std::getenv("QT_QPA_PLATFORM");
    return value ? value : "(unset)";
}

}  // namespace

// The main application and the companion alike: X first (XWayland under a Wayland session),
// Wayland itself only without an X server.
TEST(ProgramMain, EveryProgramPrefersXUnlessThePlatformWasChosen) {
    const ProgramStart start;
    ASSERT_TRUE(start.beforeStart);

    ::unsetenv("QT_QPA_PLATFORM");
    start.beforeStart();
    EXPECT_EQ(platformVariable(), "xcb;wayland");

    ::setenv("QT_QPA_PLATFORM", "wayland", 1);
    start.beforeStart();
    EXPECT_EQ(platformVariable(), "wayland");
}
