/*
 * Hosts one notification panel in a frameless top-level window at the top right of the primary
 * screen, talking to the X server through xcb where Qt runs on X11. showNotification removes any
 * earlier panel, sizes and places the window, leaving room for the card's shadow only under a
 * compositing manager, limits its X input shape to the card, marks it sticky and above, then fades
 * and slides the panel in. hideNotification fades the window out and hides it. Both keep their
 * animation in animation_, so each stops the one still running. The file-scope testCompositing,
 * when set, replaces the X compositing query.
 */
#include "KXPelorinMenu/CustomViews/PLNotificationContainer.h"

#include <QGraphicsEffect>
#include <QGuiApplication>
#include <QPainterPath>
#include <QPolygon>
#include <QRegion>
#include <QScreen>
#include <QVariantAnimation>

#include <sys/uio.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "KXPelorin/Main/Common/AnimationScale.h"
#include "KXPelorinMenu/CustomViews/PLNotificationContainerView.h"

namespace {

// Top-level widget that remembers its container, so containerOf can map a panel's window back to
// the object showing it.
class ContainerWindow : public QWidget {
public:
    explicit ContainerWindow(PLNotificationContainer* owner) : owner_(owner) {}
    PLNotificationContainer* owner() const { return owner_; }

private:
    PLNotificationContainer* owner_;
};

// Reading asks only for atoms that exist; writing makes them.
xcb_atom_t atom(xcb_connection_t* connection, const char* name, bool create = false) {
    // only_if_exists is 1 when reading, so an atom no client has made comes back as XCB_ATOM_NONE
    // instead of being created; a failed reply also gives XCB_ATOM_NONE.
    auto cookie = xcb_intern_atom(connection, create ? 0 : 1, static_cast<std::uint16_t>(std::strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    if (!reply) return XCB_ATOM_NONE;
    const xcb_atom_t result = reply->atom;
    free(reply);
    return result;
}

// The atoms of a window's property of type ATOM or WINDOW (both 32-bit items).
std::vector<std::uint32_t> property(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t name,
                                    xcb_atom_t type) {
    std::vector<std::uint32_t> items;
    if (name == XCB_ATOM_NONE) return items;
    // Reads up to 64 32-bit items from offset 0 without deleting the property; a longer list is
    // cut there.
    auto cookie = xcb_get_property(connection, 0, window, name, type, 0, 64);
    xcb_get_property_reply_t* reply = xcb_get_property_reply(connection, cookie, nullptr);
    if (!reply) return items;
    // A missing property or one of another type has format 0 and leaves the list empty; the value
    // length is in bytes, so 12 bytes give 3 items.
    if (reply->format == 32) {
        const auto* data = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
        items.assign(data, data + xcb_get_property_value_length(reply) / 4);
    }
    free(reply);
    return items;
}

void sendToWindowManager(xcb_connection_t* connection, xcb_window_t root, xcb_window_t window, xcb_atom_t type,
                         std::array<std::uint32_t, 5> data) {
    // A 32-bit client message about the given window, the form the window manager reads desktop
    // and state requests in.
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = type;
    std::copy(data.begin(), data.end(), event.data.data32);
    // Sent to the root with propagate off; the substructure masks reach the window manager, which
    // selects redirect on the root.
    xcb_send_event(connection, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
}

// The SHAPE extension's requests are sent through libxcb's own extension interface: the shape
// library's headers would be one more build dependency for a single request.
xcb_extension_t shapeExtension = {"SHAPE", 0};
// Minor opcode of the ShapeRectangles request, also the opcode handed to libxcb in setInputShape.
constexpr std::uint8_t kShapeRectangles = 1;
constexpr std::uint8_t kShapeSet = 0;
constexpr std::uint8_t kShapeInput = 2;
constexpr std::uint8_t kUnsortedRectangles = 0;

// When set, showsTranslucency returns it instead of asking the X server; nullopt means ask.
std::optional<bool> testCompositing;

// Null off X11 or before the application object exists.
xcb_connection_t* x11Connection() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

// The number of the X screen whose root holds the window, 0 when it cannot be told.
int screenOf(xcb_connection_t* connection, xcb_window_t window) {
    xcb_get_geometry_reply_t* geometry =
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr);
    if (!geometry) return 0;
    const xcb_window_t root = geometry->root;
    free(geometry);
    int number = 0;
    // Screens are numbered in their order in the connection setup, the number _NET_WM_CM_S<n>
    // uses.
    for (auto it = xcb_setup_roots_iterator(xcb_get_setup(connection)); it.rem; xcb_screen_next(&it), ++number)
        if (it.data->root == root) return number;
    return 0;
}

// Where Qt runs on X11 the X server tells; other platforms (a Wayland compositor, the offscreen
// platform drawing into images) always show translucency.
bool showsTranslucency(QWidget* window) {
    if (testCompositing) return *testCompositing;
    xcb_connection_t* connection = x11Connection();
    // No X connection means Qt runs on another platform.
    if (!connection) return true;
    const auto id = static_cast<xcb_window_t>(window->winId());
    return PLNotificationContainer::hasCompositingManager(connection, screenOf(connection, id));
}

// Without a compositing manager a translucent pixel draws black: the window is cut to the card's
// rounded outline instead.
QRegion cardOutline(const QSize& size) {
    QPainterPath path;
    path.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(size)), PLNotificationContainerView::cornerRadius,
                        PLNotificationContainerView::cornerRadius);
    // The rounded path is flattened to an integer polygon, so the mask's edge is stepped rather
    // than antialiased.
    return QRegion(path.toFillPolygon().toPolygon());
}

// Sticky only where Qt runs on X11.
void makeWindowSticky(QWidget* window) {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection()) return;
    PLNotificationContainer::makeSticky(x11->connection(), static_cast<std::uint32_t>(window->winId()));
}

// Only the xcb platform can tell; elsewhere nothing is fullscreen.
bool activeWindowIsFullscreen() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 && x11->connection() && PLNotificationContainer::isActiveWindowFullscreen(x11->connection());
}

}  // namespace

bool PLNotificationContainer::isActiveWindowFullscreen(xcb_connection_t* connection) {
    // Only the first screen's root is asked; a missing or NONE active window counts as not
    // fullscreen.
    if (!connection || xcb_connection_has_error(connection)) return false;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    if (!screen) return false;
    const auto active = property(connection, screen->root, atom(connection, "_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW);
    if (active.empty() || active.front() == XCB_WINDOW_NONE) return false;
    const xcb_atom_t fullscreen = atom(connection, "_NET_WM_STATE_FULLSCREEN");
    // Scans every atom in the active window's _NET_WM_STATE; if the fullscreen atom was never
    // made, no window can hold it.
    for (std::uint32_t state : property(connection, active.front(), atom(connection, "_NET_WM_STATE"), XCB_ATOM_ATOM))
        if (fullscreen != XCB_ATOM_NONE && state == fullscreen) return true;
    return false;
}

bool PLNotificationContainer::hasCompositingManager(xcb_connection_t* connection, int screen) {
    if (!connection || xcb_connection_has_error(connection) || screen < 0) return false;
    // Screen 1, for example, asks for _NET_WM_CM_S1; the lookup does not create the atom, so a
    // selection never made means no manager.
    const xcb_atom_t selection = atom(connection, ("_NET_WM_CM_S" + std::to_string(screen)).c_str());
    if (selection == XCB_ATOM_NONE) return false;
    xcb_get_selection_owner_reply_t* reply =
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, selection), nullptr);
    // A failed reply counts as no owner.
    const bool owned = reply && reply->owner != XCB_WINDOW_NONE;
    free(reply);
    return owned;
}

bool PLNotificationContainer::setInputShape(xcb_connection_t* connection, std::uint32_t window, const QRect& rect) {
    if (!connection || xcb_connection_has_error(connection) || window == XCB_WINDOW_NONE) return false;
    const xcb_query_extension_reply_t* shape = xcb_get_extension_data(connection, &shapeExtension);
    // Without SHAPE the window keeps taking input everywhere.
    if (!shape || !shape->present) return false;
    // ShapeRectangles: operation, kind, ordering, pad, window, x and y offsets, then the rectangles.
    struct {
        std::uint8_t majorOpcode = 0;  // libxcb fills in the opcode and the length
        std::uint8_t minorOpcode = kShapeRectangles;
        std::uint16_t length = 0;
        std::uint8_t operation = kShapeSet;
        std::uint8_t kind = kShapeInput;
        std::uint8_t ordering = kUnsortedRectangles;
        std::uint8_t pad = 0;
        std::uint32_t window = 0;
        std::int16_t x = 0;
        std::int16_t y = 0;
    } request;
    // The fixed part must be exactly 16 bytes, four 32-bit words, for the length libxcb computes
    // from the parts.
    static_assert(sizeof(request) == 16);
    // Offsets stay 0, so the rectangle is in the window's own coordinates and replaces the whole
    // input shape.
    request.window = window;
    // Negative sizes become 0 and every value is cut to X's 16 bits; a 0 by 0 rectangle leaves no
    // part taking input.
    xcb_rectangle_t area{static_cast<std::int16_t>(rect.x()), static_cast<std::int16_t>(rect.y()),
                         static_cast<std::uint16_t>(std::max(0, rect.width())),
                         static_cast<std::uint16_t>(std::max(0, rect.height()))};
    // libxcb writes its header into the two entries before the ones it is given.
    iovec parts[4] = {{}, {}, {&request, sizeof request}, {&area, sizeof area}};
    // Two iovec entries from parts + 2 on, the SHAPE extension, the ShapeRectangles opcode, and no
    // reply expected.
    static const xcb_protocol_request_t protocol = {2, &shapeExtension, kShapeRectangles, 1};
    // Checked, so an X error is held for xcb_request_check, which waits on the server and tells
    // whether the shape took.
    const xcb_void_cookie_t cookie{xcb_send_request(connection, XCB_REQUEST_CHECKED, parts + 2, &protocol)};
    xcb_generic_error_t* error = xcb_request_check(connection, cookie);
    const bool shaped = error == nullptr;
    free(error);
    return shaped;
}

void PLNotificationContainer::setCompositingForTesting(std::optional<bool> composited) {
    testCompositing = composited;
}

void PLNotificationContainer::makeSticky(xcb_connection_t* connection, std::uint32_t window) {
    if (!connection || xcb_connection_has_error(connection) || window == XCB_WINDOW_NONE) return;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    if (!screen) return;
    // Created if missing, since these atoms are written, not only read.
    const xcb_atom_t desktop = atom(connection, "_NET_WM_DESKTOP", true);
    const xcb_atom_t state = atom(connection, "_NET_WM_STATE", true);
    const xcb_atom_t sticky = atom(connection, "_NET_WM_STATE_STICKY", true);
    const xcb_atom_t above = atom(connection, "_NET_WM_STATE_ABOVE", true);
    if (desktop == XCB_ATOM_NONE || state == XCB_ATOM_NONE || sticky == XCB_ATOM_NONE || above == XCB_ATOM_NONE) return;
    constexpr std::uint32_t allDesktops = 0xFFFFFFFF;
    // Replaces whatever desktop number the window held.
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, desktop, XCB_ATOM_CARDINAL, 32, 1, &allDesktops);
    // Added to what the window states already hold (Qt merges its own into them on mapping).
    std::vector<std::uint32_t> states = property(connection, window, state, XCB_ATOM_ATOM);
    for (xcb_atom_t wanted : {sticky, above})
        if (std::find(states.begin(), states.end(), wanted) == states.end()) states.push_back(wanted);
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, state, XCB_ATOM_ATOM, 32,
                        static_cast<std::uint32_t>(states.size()), states.data());
    // A mapped window changes only through its window manager (_NET_WM_STATE_ADD = 1, source 1: an application).
    sendToWindowManager(connection, screen->root, window, desktop, {allDesktops, 1, 0, 0, 0});
    // One message adds both states, after the desktop message asks for the all-desktops number.
    sendToWindowManager(connection, screen->root, window, state, {1, sticky, above, 1, 0});
    // Sends the properties and messages at once rather than at Qt's next flush.
    xcb_flush(connection);
}

PLNotificationContainer::PLNotificationContainer() { setupWindow(); }

// The window has no Qt parent, so the container deletes it; the QPointer is null if it is already
// gone, and deleting null does nothing.
PLNotificationContainer::~PLNotificationContainer() { delete window_.data(); }

void PLNotificationContainer::setupWindow() {
    auto* window = new ContainerWindow(this);
    // A tool window kept on top, without frame or focus; the visible shadow comes from the panel's
    // own effect.
    window->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint);
    window->setAttribute(Qt::WA_TranslucentBackground);
    window->setAttribute(Qt::WA_ShowWithoutActivating);
    // Starts fully transparent; the end of showNotification's animation brings it to 1.
    window->setWindowOpacity(0.0);
    window_ = window;
}

PLNotificationContainer* PLNotificationContainer::containerOf(QWidget* window) {
    // Any other widget, including a panel outside a container, gives null.
    auto* container = dynamic_cast<ContainerWindow*>(window);
    return container ? container->owner() : nullptr;
}

bool PLNotificationContainer::canShow() {
    // Checked at each call: a fullscreen active window on X11 refuses every notification.
    return QGuiApplication::primaryScreen() != nullptr && !activeWindowIsFullscreen();
}

void PLNotificationContainer::removePanels() {
    if (!window_) return;
    // Direct children only, so a panel's own subwidgets are untouched; each gets viewDismissed
    // first, and deleteLater lets a caller inside the panel return before it goes.
    for (auto* panel : window_->findChildren<PLNotificationContainerView*>(Qt::FindDirectChildrenOnly)) {
        panel->viewDismissed();
        panel->hide();
        panel->setParent(nullptr);
        panel->deleteLater();
    }
}

bool PLNotificationContainer::showNotification(PLNotificationContainerView* contentView) {
    // Refused before anything changes, so the panel keeps its current parent.
    if (!window_ || !contentView || !canShow()) return false;
    const QRect visible = QGuiApplication::primaryScreen()->availableGeometry();
    // Started with DeleteWhenStopped, a stopped animation deletes itself and animation_ turns
    // null.
    if (animation_) animation_->stop();
    // An earlier notification goes at once, without fading.
    removePanels();
    contentView->setParent(window_);
    const int width = PLNotificationContainerView::panelWidth;
    const int height = contentView->panelHeight();
    // The card sits `margin` inside the area's top right; the window around it holds the shadow
    // only where a compositor can show it.
    const bool shadow = showsTranslucency(window_);
    // With a compositor the card is at (30,16) in a window 486 wide and height + 62 tall, whose
    // left is the area's right minus 486; either way the card's left is the right minus 456 and
    // its top the area's top plus 16.
    const QPoint card(shadow ? shadowLeft : 0, shadow ? margin : 0);
    window_->resize(card.x() + width + (shadow ? margin : 0), card.y() + height + (shadow ? shadowBottom : 0));
    window_->move(visible.x() + visible.width() - width - margin - card.x(), visible.y() + margin - card.y());
    contentView->setGeometry(QRect(card, QSize(width, height)));
    // The shadow draws only where it can be seen.
    if (QGraphicsEffect* effect = contentView->graphicsEffect()) effect->setEnabled(shadow);
    // With a compositor the whole window stays and its margins are transparent; otherwise the mask
    // cuts it to the rounded card at the size just set.
    if (shadow)
        window_->clearMask();
    else
        window_->setMask(cardOutline(window_->size()));
    // Kept at the card's rest place for inputRegion(); the X input shape is set only on X11, and
    // its result is not checked.
    inputRegion_ = QRect(card, QSize(width, height));
    if (xcb_connection_t* connection = x11Connection())
        setInputShape(connection, static_cast<std::uint32_t>(window_->winId()), inputRegion_);
    contentView->show();
    // The first call, before mapping, sets the properties the window maps with; the second, after
    // show, repeats them and asks the window manager for the mapped window.
    makeWindowSticky(window_);
    window_->show();
    makeWindowSticky(window_);
    window_->raise();

    // Guarded pointers let the closures do nothing once the panel or window is gone.
    QPointer<PLNotificationContainerView> panel(contentView);
    QPointer<QWidget> window(window_);
    // Runs when the slide ends, or at once: full opacity, the card at rest, and viewPresented for
    // each panel, which starts its dismiss timer.
    auto finished = [panel, window, card] {
        if (!window) return;
        window->setWindowOpacity(1.0);
        if (panel) panel->move(card);
        for (auto* view : window->findChildren<PLNotificationContainerView*>(Qt::FindDirectChildrenOnly))
            view->viewPresented();
        window->raise();
    };
    const int duration = AnimationScale::scaled(250);
    // Without a compositor neither the fade nor the slide could show anything but black.
    if (duration <= 0 || !shadow) {
        finished();
        return true;
    }
    auto* animation = new QVariantAnimation(window_);
    animation->setDuration(duration);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    // window_ as context drops the connection when the window is destroyed.
    QObject::connect(animation, &QVariantAnimation::valueChanged, window_,
                     [panel, window, card, width](const QVariant& value) {
        // progress runs 0 to 1; at 0.5 with a compositor the window is half opaque and the panel's
        // left is 30 + 440 × 0.5 = 250.
        const double progress = value.toDouble();
        if (window) window->setWindowOpacity(progress);
        // Slides in from the right by its own width.
        if (panel) panel->move(card.x() + static_cast<int>(width * (1.0 - progress)), card.y());
    });
    QObject::connect(animation, &QVariantAnimation::finished, window_, finished);
    // Kept so the next show or hide can stop it; it deletes itself when stopped or done.
    animation_ = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
    return true;
}

void PLNotificationContainer::hideNotification() {
    if (!window_) return;
    if (animation_) animation_->stop();
    QPointer<QWidget> window(window_);
    // The animation is a child of the window the destructor deletes, so this closure cannot run
    // from it once the container is gone.
    auto finished = [this, window] {
        if (!window) return;
        removePanels();
        window->setWindowOpacity(0.0);
        // Hidden, not merely transparent: an invisible window would still catch clicks.
        window->hide();
    };
    const int duration = AnimationScale::scaled(350);
    // An already hidden window is cleaned up at once, without a fade.
    if (duration <= 0 || !window_->isVisible()) {
        finished();
        return;
    }
    auto* animation = new QVariantAnimation(window_);
    animation->setDuration(duration);
    // Starts from the current opacity, so a hide during the fade-in goes down from where it was.
    animation->setStartValue(window_->windowOpacity());
    animation->setEndValue(0.0);
    QObject::connect(animation, &QVariantAnimation::valueChanged, window_,
                     [window](const QVariant& value) { if (window) window->setWindowOpacity(value.toDouble()); });
    QObject::connect(animation, &QVariantAnimation::finished, window_, finished);
    animation_ = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}
