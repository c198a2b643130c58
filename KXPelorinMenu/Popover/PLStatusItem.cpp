/*
 * Keeps one Qt system tray icon whose left click runs the stored action. At construction the icon
 * is made if a status-item watcher owns its bus name or an XEmbed tray owns _NET_SYSTEM_TRAY_S0;
 * otherwise, on X11, a timer polls for the XEmbed tray, and watcherChanged makes the icon when a
 * watcher appears. recreate replaces any icon and stops the poll.
 */
#include "KXPelorinMenu/Popover/PLStatusItem.h"

#include <QGuiApplication>
#include <QIcon>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QWidget>

#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "PLLib/Appearance/PLImage.h"
#include "PLLib/Logs/PLLog.h"
#include "Platform/DesktopSession.h"
#include "Platform/Dispatch.h"

namespace menu {

PLStatusItem::PLStatusItem(QObject* parent) : QObject(parent) {
    // Made at once only when some tray can take it.
    if (trayPresent()) {
        recreate();
    } else {
        PLLog::info("no tray on this desktop yet: the status item waits for one");
        makeIconWhenTrayAppears();
    }
}

PLStatusItem::~PLStatusItem() {
    // Stops the poll so its closure, which captures this, never runs after destruction.
    if (trayPoll_) trayPoll_->invalidate();
}

void PLStatusItem::setAction(std::function<void()> action) { action_ = std::move(action); }

QIcon PLStatusItem::trayIcon() {
    QIcon icon;
    for (int size : kIconSizes) {
        const QImage image = PLImage::named(kImageName, QSize(size, size));
        if (!image.isNull()) icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon;
}

std::optional<QRect> PLStatusItem::geometry() const {
    if (!icon_) return std::nullopt;
    const QRect rect = icon_->geometry();
    // Null, invalid or empty geometry gives nullopt.
    if (!rect.isValid() || rect.isEmpty()) return std::nullopt;
    return rect;
}

void PLStatusItem::watcherChanged(bool present) {
    if (!present) return;
    PLLog::info("a status-item watcher appeared: the status item is made again");
    recreate();
}

bool PLStatusItem::trayPresent() { return platform::DesktopSession::nameHasOwner(kWatcherName) || xembedTrayPresent(); }

bool PLStatusItem::isStatusItemWindow(const QWidget* window) {
    return window && window->inherits("QSystemTrayIconSys");
}

bool PLStatusItem::xembedTrayPresent() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection || xcb_connection_has_error(connection)) return false;
    // The tray of the first screen, as Qt's XEmbed icon looks for it.
    const std::string name = "_NET_SYSTEM_TRAY_S0";
    // The atom is looked up, not created: if no tray ever claimed it, there is none.
    auto atomCookie = xcb_intern_atom(connection, 1, static_cast<std::uint16_t>(name.size()), name.c_str());
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(connection, atomCookie, nullptr);
    if (!atom) return false;
    const xcb_atom_t selection = atom->atom;
    std::free(atom);
    if (selection == XCB_ATOM_NONE) return false;
    xcb_get_selection_owner_reply_t* owner =
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, selection), nullptr);
    if (!owner) return false;
    const bool owned = owner->owner != XCB_WINDOW_NONE;
    std::free(owner);
    return owned;
}

void PLStatusItem::makeIconWhenTrayAppears() {
    // A watcher is announced on the bus (watcherChanged); an XEmbed tray only shows on the screen.
    if (!qGuiApp || !qGuiApp->nativeInterface<QNativeInterface::QX11Application>()) return;
    // Repeats every kTrayPollSeconds until recreate stops it.
    trayPoll_ = platform::dispatch::Timer::schedule(platform::dispatch::mainQueue(),
                                                    std::chrono::seconds(kTrayPollSeconds), true, [this] {
                                                        // Skips once an icon exists, for example after a
                                                        // watcher appeared first.
                                                        if (icon_ || !xembedTrayPresent()) return;
                                                        PLLog::info("an XEmbed tray appeared");
                                                        recreate();
                                                    });
}

void PLStatusItem::recreate() {
    if (trayPoll_) {
        trayPoll_->invalidate();
        trayPoll_.reset();
    }
    // The old icon goes before the new one is made, so at most one shows.
    icon_.reset();
    icon_ = std::make_unique<QSystemTrayIcon>();
    ++generation_;
    icon_->setIcon(trayIcon());
    icon_->setToolTip(QStringLiteral("KXPelorinMenu"));
    // this as context ends the connection with the item.
    connect(icon_.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // Only a left click acts; there is no menu of the icon's own.
        if (reason == QSystemTrayIcon::Trigger && action_) action_();
    });
    // Qt docks an XEmbed icon again when the tray restarts.
    icon_->show();
    PLLog::info("status item shown");
}

}  // namespace menu
