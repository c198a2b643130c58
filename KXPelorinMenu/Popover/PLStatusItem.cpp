#include "KXPelorinMenu/Popover/PLStatusItem.h"

#include <QIcon>
#include <QPixmap>
#include <QSystemTrayIcon>

#include "PLLib/Appearance/PLImage.h"
#include "PLLib/Logs/PLLog.h"

namespace menu {

PLStatusItem::PLStatusItem(QObject* parent) : QObject(parent) { recreate(); }

PLStatusItem::~PLStatusItem() = default;

void PLStatusItem::setAction(std::function<void()> action) { action_ = std::move(action); }

const char* PLStatusItem::imageName(bool dark) { return dark ? "trayiconactive_highlighted" : "trayiconactive"; }

void PLStatusItem::updateStatusItemTheme(bool dark) {
    dark_ = dark;
    if (icon_) icon_->setIcon(QIcon(QPixmap::fromImage(PLImage::named(imageName(dark)))));
}

std::optional<QRect> PLStatusItem::geometry() const {
    if (!icon_) return std::nullopt;
    const QRect rect = icon_->geometry();
    if (!rect.isValid() || rect.isEmpty()) return std::nullopt;
    return rect;
}

void PLStatusItem::recreate() {
    icon_.reset();
    icon_ = std::make_unique<QSystemTrayIcon>();
    ++generation_;
    updateStatusItemTheme(dark_);
    icon_->setToolTip(QStringLiteral("KXPelorinMenu"));
    connect(icon_.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // Only a left click acts; there is no menu of the icon's own.
        if (reason == QSystemTrayIcon::Trigger && action_) action_();
    });
    // Shown either way: an XEmbed tray that starts later still docks it.
    icon_->show();
    PLLog::info(QSystemTrayIcon::isSystemTrayAvailable() ? "status item shown"
                                                         : "no tray on this desktop yet: the status item waits");
}

}  // namespace menu
