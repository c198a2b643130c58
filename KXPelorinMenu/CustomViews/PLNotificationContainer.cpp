#include "KXPelorinMenu/CustomViews/PLNotificationContainer.h"

#include <QGuiApplication>
#include <QScreen>
#include <QVariantAnimation>

#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "KXPelorin/Main/Common/AnimationScale.h"
#include "KXPelorinMenu/CustomViews/PLNotificationContainerView.h"

namespace {

class ContainerWindow : public QWidget {
public:
    explicit ContainerWindow(PLNotificationContainer* owner) : owner_(owner) {}
    PLNotificationContainer* owner() const { return owner_; }

private:
    PLNotificationContainer* owner_;
};

// Reading asks only for atoms that exist; writing makes them.
xcb_atom_t atom(xcb_connection_t* connection, const char* name, bool create = false) {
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
    auto cookie = xcb_get_property(connection, 0, window, name, type, 0, 64);
    xcb_get_property_reply_t* reply = xcb_get_property_reply(connection, cookie, nullptr);
    if (!reply) return items;
    if (reply->format == 32) {
        const auto* data = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
        items.assign(data, data + xcb_get_property_value_length(reply) / 4);
    }
    free(reply);
    return items;
}

void sendToWindowManager(xcb_connection_t* connection, xcb_window_t root, xcb_window_t window, xcb_atom_t type,
                         std::array<std::uint32_t, 5> data) {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = type;
    std::copy(data.begin(), data.end(), event.data.data32);
    xcb_send_event(connection, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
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
    if (!connection || xcb_connection_has_error(connection)) return false;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    if (!screen) return false;
    const auto active = property(connection, screen->root, atom(connection, "_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW);
    if (active.empty() || active.front() == XCB_WINDOW_NONE) return false;
    const xcb_atom_t fullscreen = atom(connection, "_NET_WM_STATE_FULLSCREEN");
    for (std::uint32_t state : property(connection, active.front(), atom(connection, "_NET_WM_STATE"), XCB_ATOM_ATOM))
        if (fullscreen != XCB_ATOM_NONE && state == fullscreen) return true;
    return false;
}

void PLNotificationContainer::makeSticky(xcb_connection_t* connection, std::uint32_t window) {
    if (!connection || xcb_connection_has_error(connection) || window == XCB_WINDOW_NONE) return;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    if (!screen) return;
    const xcb_atom_t desktop = atom(connection, "_NET_WM_DESKTOP", true);
    const xcb_atom_t state = atom(connection, "_NET_WM_STATE", true);
    const xcb_atom_t sticky = atom(connection, "_NET_WM_STATE_STICKY", true);
    const xcb_atom_t above = atom(connection, "_NET_WM_STATE_ABOVE", true);
    if (desktop == XCB_ATOM_NONE || state == XCB_ATOM_NONE || sticky == XCB_ATOM_NONE || above == XCB_ATOM_NONE) return;
    constexpr std::uint32_t allDesktops = 0xFFFFFFFF;
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, desktop, XCB_ATOM_CARDINAL, 32, 1, &allDesktops);
    // Added to what the window states already hold (Qt merges its own into them on mapping).
    std::vector<std::uint32_t> states = property(connection, window, state, XCB_ATOM_ATOM);
    for (xcb_atom_t wanted : {sticky, above})
        if (std::find(states.begin(), states.end(), wanted) == states.end()) states.push_back(wanted);
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, state, XCB_ATOM_ATOM, 32,
                        static_cast<std::uint32_t>(states.size()), states.data());
    // A mapped window changes only through its window manager (_NET_WM_STATE_ADD = 1, source 1: an application).
    sendToWindowManager(connection, screen->root, window, desktop, {allDesktops, 1, 0, 0, 0});
    sendToWindowManager(connection, screen->root, window, state, {1, sticky, above, 1, 0});
    xcb_flush(connection);
}

PLNotificationContainer::PLNotificationContainer() { setupWindow(); }

PLNotificationContainer::~PLNotificationContainer() { delete window_.data(); }

void PLNotificationContainer::setupWindow() {
    auto* window = new ContainerWindow(this);
    window->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint);
    window->setAttribute(Qt::WA_TranslucentBackground);
    window->setAttribute(Qt::WA_ShowWithoutActivating);
    window->setWindowOpacity(0.0);
    window_ = window;
}

PLNotificationContainer* PLNotificationContainer::containerOf(QWidget* window) {
    auto* container = dynamic_cast<ContainerWindow*>(window);
    return container ? container->owner() : nullptr;
}

bool PLNotificationContainer::canShow() {
    return QGuiApplication::primaryScreen() != nullptr && !activeWindowIsFullscreen();
}

void PLNotificationContainer::removePanels() {
    if (!window_) return;
    for (auto* panel : window_->findChildren<PLNotificationContainerView*>(Qt::FindDirectChildrenOnly)) {
        panel->viewDismissed();
        panel->hide();
        panel->setParent(nullptr);
        panel->deleteLater();
    }
}

bool PLNotificationContainer::showNotification(PLNotificationContainerView* contentView) {
    if (!window_ || !contentView || !canShow()) return false;
    const QRect visible = QGuiApplication::primaryScreen()->availableGeometry();
    if (animation_) animation_->stop();
    // An earlier notification goes at once, without fading.
    removePanels();
    contentView->setParent(window_);
    const int height = contentView->panelHeight();
    window_->resize(shadowLeft + PLNotificationContainerView::panelWidth + margin, margin + height + shadowBottom);
    contentView->setGeometry(shadowLeft, margin, PLNotificationContainerView::panelWidth, height);
    window_->move(visible.x() + visible.width() - PLNotificationContainerView::panelWidth - margin - shadowLeft,
                  visible.y());
    contentView->show();
    makeWindowSticky(window_);
    window_->show();
    makeWindowSticky(window_);
    window_->raise();

    QPointer<PLNotificationContainerView> panel(contentView);
    QPointer<QWidget> window(window_);
    auto finished = [panel, window] {
        if (!window) return;
        window->setWindowOpacity(1.0);
        if (panel) panel->move(shadowLeft, margin);
        for (auto* view : window->findChildren<PLNotificationContainerView*>(Qt::FindDirectChildrenOnly))
            view->viewPresented();
        window->raise();
    };
    const int duration = AnimationScale::scaled(250);
    if (duration <= 0) {
        finished();
        return true;
    }
    auto* animation = new QVariantAnimation(window_);
    animation->setDuration(duration);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    QObject::connect(animation, &QVariantAnimation::valueChanged, window_, [panel, window](const QVariant& value) {
        const double progress = value.toDouble();
        if (window) window->setWindowOpacity(progress);
        // Slides in from the right by its own width.
        if (panel)
            panel->move(shadowLeft + static_cast<int>(PLNotificationContainerView::panelWidth * (1.0 - progress)),
                        margin);
    });
    QObject::connect(animation, &QVariantAnimation::finished, window_, finished);
    animation_ = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
    return true;
}

void PLNotificationContainer::hideNotification() {
    if (!window_) return;
    if (animation_) animation_->stop();
    QPointer<QWidget> window(window_);
    auto finished = [this, window] {
        if (!window) return;
        removePanels();
        window->setWindowOpacity(0.0);
        // Hidden, not merely transparent: an invisible window would still catch clicks.
        window->hide();
    };
    const int duration = AnimationScale::scaled(350);
    if (duration <= 0 || !window_->isVisible()) {
        finished();
        return;
    }
    auto* animation = new QVariantAnimation(window_);
    animation->setDuration(duration);
    animation->setStartValue(window_->windowOpacity());
    animation->setEndValue(0.0);
    QObject::connect(animation, &QVariantAnimation::valueChanged, window_,
                     [window](const QVariant& value) { if (window) window->setWindowOpacity(value.toDouble()); });
    QObject::connect(animation, &QVariantAnimation::finished, window_, finished);
    animation_ = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}
