#pragma once

#include <QObject>
#include <QRect>

#include <functional>
#include <memory>
#include <optional>

class QSystemTrayIcon;

namespace menu {

// The companion's one icon in the panel: a StatusNotifierItem where a watcher runs, an XEmbed icon
// otherwise. Made again when a watcher appears later (autostart often runs before the panel).
// Main thread only.
class PLStatusItem : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";

    explicit PLStatusItem(QObject* parent = nullptr);
    ~PLStatusItem() override;

    // A left click on the icon (a Trigger).
    void setAction(std::function<void()> action);
    // The picture for a dark or a light panel.
    void updateStatusItemTheme(bool dark);
    bool isDark() const { return dark_; }
    static const char* imageName(bool dark);

    // The icon's place on the screen; none when the tray does not tell it (StatusNotifierItem).
    std::optional<QRect> geometry() const;
    QSystemTrayIcon* icon() const { return icon_.get(); }
    // How often the icon was made, the first time included.
    int generation() const { return generation_; }

    // Drops the icon and makes it anew, so it registers with the tray that is there now.
    void recreate();

private:
    std::unique_ptr<QSystemTrayIcon> icon_;
    std::function<void()> action_;
    bool dark_ = false;
    int generation_ = 0;
};

}  // namespace menu
