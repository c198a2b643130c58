#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <cstring>

#include "KXPelorinMenu/CustomViews/PLNotificationContainer.h"
#include "support/XDisplay.h"

namespace {

xcb_atom_t intern(xcb_connection_t* c, const char* name) {
    auto* reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::strlen(name), name), nullptr);
    xcb_atom_t atom = XCB_ATOM_NONE;
    if (reply) atom = reply->atom;
    free(reply);
    return atom;
}

}  // namespace

TEST(PLNotificationContainer, WaitsOnlyWhileTheActiveWindowIsFullscreen) {
    // A private X server for the fullscreen query; the interface tests themselves run offscreen.
    kxptest::XDisplay server("640x480x24");
    if (server.display().empty()) GTEST_SKIP() << "Xvfb could not be started";
    xcb_connection_t* c = xcb_connect(server.display().c_str(), nullptr);
    ASSERT_FALSE(xcb_connection_has_error(c));
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    // No window manager: nothing is active.
    EXPECT_FALSE(PLNotificationContainer::isActiveWindowFullscreen(c));

    const xcb_window_t window = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 100, 100, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
    const xcb_atom_t active = intern(c, "_NET_ACTIVE_WINDOW");
    const xcb_atom_t state = intern(c, "_NET_WM_STATE");
    const xcb_atom_t fullscreen = intern(c, "_NET_WM_STATE_FULLSCREEN");
    const xcb_atom_t above = intern(c, "_NET_WM_STATE_ABOVE");
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, screen->root, active, XCB_ATOM_WINDOW, 32, 1, &window);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, state, XCB_ATOM_ATOM, 32, 1, &above);
    xcb_flush(c);
    EXPECT_FALSE(PLNotificationContainer::isActiveWindowFullscreen(c));

    const xcb_atom_t both[] = {above, fullscreen};
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, state, XCB_ATOM_ATOM, 32, 2, both);
    xcb_flush(c);
    EXPECT_TRUE(PLNotificationContainer::isActiveWindowFullscreen(c));

    // Another window becomes active: the popup may show again.
    const xcb_window_t none = XCB_WINDOW_NONE;
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, screen->root, active, XCB_ATOM_WINDOW, 32, 1, &none);
    xcb_flush(c);
    EXPECT_FALSE(PLNotificationContainer::isActiveWindowFullscreen(c));
    xcb_disconnect(c);
}
