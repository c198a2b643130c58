/*
 * Exercises PLNotificationContainer's X11 helpers through xcb on a private 640×480 display:
 * whether the active window is fullscreen, making a window sticky and above, cutting the input
 * shape down to the card, and finding a compositing manager by the owner of its selection. SetUp
 * connects and skips the test when no display started. newWindow creates a window but never maps
 * it, so the property checks need no window manager. The shape check maps override-redirect
 * windows itself. intern and windowUnderPointer free every reply they get and return the NONE
 * value when a reply is null.
 */
#include <gtest/gtest.h>

#include <QRect>

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "KXPelorinMenu/CustomViews/PLNotificationContainer.h"
#include "support/XDisplay.h"

namespace {

xcb_atom_t intern(xcb_connection_t* c, const char* name) {
    // Passing 0 for only_if_exists creates the atom when no client has used the name yet, so the
    // property writes below always get a real atom.
    auto* reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::strlen(name), name), nullptr);
    xcb_atom_t atom = XCB_ATOM_NONE;
    if (reply) atom = reply->atom;
    // free(nullptr) does nothing, so a failed request needs no separate branch.
    free(reply);
    return atom;
}

// A private X server for the window-manager queries; the interface tests themselves run offscreen.
class PLNotificationContainerX11 : public testing::Test {
protected:
    void SetUp() override {
        // When the skip happens, TearDown still runs; c is still null then, which is why it is
        // checked there.
        if (server.display().empty()) GTEST_SKIP() << "Xvfb could not be started";
        c = xcb_connect(server.display().c_str(), nullptr);
        ASSERT_FALSE(xcb_connection_has_error(c));
        screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    }
    void TearDown() override {
        if (c) xcb_disconnect(c);
    }
    xcb_window_t newWindow() {
        const xcb_window_t window = xcb_generate_id(c);
        xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 100, 100, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        return window;
    }

    kxptest::XDisplay server{"640x480x24"};
    xcb_connection_t* c = nullptr;
    const xcb_screen_t* screen = nullptr;
};

}  // namespace

TEST_F(PLNotificationContainerX11, WaitsOnlyWhileTheActiveWindowIsFullscreen) {
    // No window manager: nothing is active.
    EXPECT_FALSE(PLNotificationContainer::isActiveWindowFullscreen(c));

    const xcb_window_t window = newWindow();
    const xcb_atom_t active = intern(c, "_NET_ACTIVE_WINDOW");
    const xcb_atom_t state = intern(c, "_NET_WM_STATE");
    const xcb_atom_t fullscreen = intern(c, "_NET_WM_STATE_FULLSCREEN");
    const xcb_atom_t above = intern(c, "_NET_WM_STATE_ABOVE");
    // The root's _NET_ACTIVE_WINDOW names the window, but its state holds only ABOVE, so the
    // window is not fullscreen yet.
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, screen->root, active, XCB_ATOM_WINDOW, 32, 1, &window);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, state, XCB_ATOM_ATOM, 32, 1, &above);
    xcb_flush(c);
    EXPECT_FALSE(PLNotificationContainer::isActiveWindowFullscreen(c));

    const xcb_atom_t both[] = {above, fullscreen};
    // Replacing the state with two atoms shows that FULLSCREEN counts wherever it sits in the
    // list, not only as the first item.
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, state, XCB_ATOM_ATOM, 32, 2, both);
    xcb_flush(c);
    EXPECT_TRUE(PLNotificationContainer::isActiveWindowFullscreen(c));

    // Another window becomes active: the popup may show again.
    const xcb_window_t none = XCB_WINDOW_NONE;
    // The window still carries FULLSCREEN, but it is no longer active. The result turns false, so
    // only the active window's state matters.
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, screen->root, active, XCB_ATOM_WINDOW, 32, 1, &none);
    xcb_flush(c);
    EXPECT_FALSE(PLNotificationContainer::isActiveWindowFullscreen(c));
}

TEST_F(PLNotificationContainerX11, TheWindowIsOnEveryDesktopAndAboveOthers) {
    const xcb_window_t window = newWindow();
    const auto atom = [this](const char* name) { return intern(c, name); };
    const auto read = [this, window](xcb_atom_t name, xcb_atom_t type) {
        // Reads at most 16 items. The value length is in bytes, so dividing by 4 gives the count
        // of 32-bit items.
        auto* reply = xcb_get_property_reply(c, xcb_get_property(c, 0, window, name, type, 0, 16), nullptr);
        std::vector<std::uint32_t> items;
        // A missing reply or a different format yields an empty vector, so the comparison below
        // fails visibly instead of reading bad data.
        if (reply && reply->format == 32) {
            const auto* data = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
            items.assign(data, data + xcb_get_property_value_length(reply) / 4);
        }
        free(reply);
        return items;
    };
    // A state the window already has stays.
    const xcb_atom_t skipTaskbar = atom("_NET_WM_STATE_SKIP_TASKBAR");
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, atom("_NET_WM_STATE"), XCB_ATOM_ATOM, 32, 1, &skipTaskbar);
    PLNotificationContainer::makeSticky(c, window);
    // After two calls, the state holds the existing SKIP_TASKBAR first, then STICKY and ABOVE once
    // each: existing atoms are kept and nothing is appended twice.
    PLNotificationContainer::makeSticky(c, window);  // twice changes nothing more
    // 0xFFFFFFFF in _NET_WM_DESKTOP is the EWMH value for all desktops.
    EXPECT_EQ(read(atom("_NET_WM_DESKTOP"), XCB_ATOM_CARDINAL), (std::vector<std::uint32_t>{0xFFFFFFFF}));
    EXPECT_EQ(read(atom("_NET_WM_STATE"), XCB_ATOM_ATOM),
              (std::vector<std::uint32_t>{skipTaskbar, atom("_NET_WM_STATE_STICKY"), atom("_NET_WM_STATE_ABOVE")}));
}

namespace {

// The top-level window under the pointer once it is moved to (x, y) on the root.
xcb_window_t windowUnderPointer(xcb_connection_t* c, const xcb_screen_t* screen, std::int16_t x, std::int16_t y) {
    // Warping the pointer to root coordinates and then querying the root gives the top-level child
    // that contains the pointer, which is the window that would take a click there.
    xcb_warp_pointer(c, XCB_WINDOW_NONE, screen->root, 0, 0, 0, 0, x, y);
    auto* reply = xcb_query_pointer_reply(c, xcb_query_pointer(c, screen->root), nullptr);
    xcb_window_t child = XCB_WINDOW_NONE;
    if (reply) child = reply->child;
    free(reply);
    return child;
}

}  // namespace

TEST_F(PLNotificationContainerX11, ClicksOutsideTheInputShapeReachTheWindowBelow) {
    // A window below, and the panel's window above it with a 30-pixel margin left of its card
    // and 46 below; override-redirect maps both at once, without a window manager.
    const std::uint32_t direct = 1;
    const xcb_window_t below = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, below, screen->root, 0, 0, 400, 300, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, XCB_CW_OVERRIDE_REDIRECT, &direct);
    const xcb_window_t panel = xcb_generate_id(c);
    // The panel sits at root x 100 and is 30+200+16 = 246 wide and 16+100+46 = 162 high. The card
    // inside it runs from local (30,16) to (229,115), which is root x 130–329 and y 16–115.
    xcb_create_window(c, XCB_COPY_FROM_PARENT, panel, screen->root, 100, 0, 30 + 200 + 16, 16 + 100 + 46, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_OVERRIDE_REDIRECT, &direct);
    xcb_map_window(c, below);
    xcb_map_window(c, panel);
    xcb_flush(c);
    // Root (110,60) is local (10,60), inside the 30-pixel left margin. Root (200,150) is local
    // (100,150), below the card's last row at 115. Root (200,60) is local (100,60), on the card.
    const std::int16_t leftMargin[] = {110, 60};
    const std::int16_t bottomMargin[] = {200, 150};
    const std::int16_t onTheCard[] = {200, 60};
    ASSERT_EQ(windowUnderPointer(c, screen, leftMargin[0], leftMargin[1]), panel) << "unshaped, the margin takes clicks";

    ASSERT_TRUE(PLNotificationContainer::setInputShape(c, panel, QRect(30, 16, 200, 100)));
    EXPECT_EQ(windowUnderPointer(c, screen, leftMargin[0], leftMargin[1]), below);
    EXPECT_EQ(windowUnderPointer(c, screen, bottomMargin[0], bottomMargin[1]), below);
    EXPECT_EQ(windowUnderPointer(c, screen, onTheCard[0], onTheCard[1]), panel);
    // Root x 130 is local x 30, the card's first column, so it belongs to the shape. One pixel
    // left of it, at x 129, the click falls through to the window below.
    EXPECT_EQ(windowUnderPointer(c, screen, 100 + 30, 16), panel) << "the card's top left corner";
    EXPECT_EQ(windowUnderPointer(c, screen, 100 + 29, 16), below);
    // With no connection the call reports failure instead of succeeding.
    EXPECT_FALSE(PLNotificationContainer::setInputShape(nullptr, panel, QRect(0, 0, 1, 1)));
}

TEST_F(PLNotificationContainerX11, ACompositorIsWhoeverOwnsItsSelection) {
    // The second argument picks the screen, and each screen has its own _NET_WM_CM_S<n> selection,
    // so owning S0 says nothing about screen 1.
    EXPECT_FALSE(PLNotificationContainer::hasCompositingManager(c, 0)) << "a bare X server";
    const xcb_window_t manager = newWindow();
    xcb_set_selection_owner(c, manager, intern(c, "_NET_WM_CM_S0"), XCB_CURRENT_TIME);
    xcb_flush(c);
    EXPECT_TRUE(PLNotificationContainer::hasCompositingManager(c, 0));
    EXPECT_FALSE(PLNotificationContainer::hasCompositingManager(c, 1)) << "another screen's compositor";
    // The X server clears a selection when its owner window is destroyed, so destroying the window
    // is enough to lose the compositor.
    xcb_destroy_window(c, manager);
    xcb_flush(c);
    EXPECT_FALSE(PLNotificationContainer::hasCompositingManager(c, 0)) << "the selection goes with its window";
    EXPECT_FALSE(PLNotificationContainer::hasCompositingManager(nullptr, 0));
}
