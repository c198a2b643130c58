#pragma once

#include <QObject>
#include <QRect>

#include <functional>
#include <memory>
#include <optional>

class QIcon;
class QSystemTrayIcon;
class QWidget;

namespace platform::dispatch {
class Timer;
}

namespace menu {

// The companion's one icon in the panel: a StatusNotifierItem where a watcher runs, an XEmbed icon
// otherwise. Qt decides between the two once per process, when the first icon is made, so the icon
// is made only once a tray is there (autostart often runs before the panel): at once when there is
// one, else when a watcher appears on the bus or an XEmbed tray on the screen. A watcher that
// appears later again gets the icon made anew, so it registers with it. Main thread only.
class PLStatusItem : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
    // How often the screen is asked for an XEmbed tray while there is no icon.
    static constexpr int kTrayPollSeconds = 5;

    explicit PLStatusItem(QObject* parent = nullptr);
    ~PLStatusItem() override;

    // A left click on the icon (a Trigger).
    void setAction(std::function<void()> action);
    // One picture for every panel: a light glyph in a dark outline reads on light and dark panels
    // alike, so neither the desktop's name nor its colour scheme has to guess the panel's colour.
    static constexpr const char* kImageName = "trayicon";
    // The picture in the sizes trays ask for, each drawn at its own size.
    static QIcon trayIcon();
    static constexpr int kIconSizes[] = {16, 22, 24, 32, 48, 64};

    // The icon's place on the screen; none when the tray does not tell it (StatusNotifierItem).
    std::optional<QRect> geometry() const;
    QSystemTrayIcon* icon() const { return icon_.get(); }
    // How often the icon was made, the first time included.
    int generation() const { return generation_; }

    // Drops the icon and makes it anew, so it registers with the tray that is there now.
    void recreate();
    // A StatusNotifierWatcher appeared (true) or went (false).
    void watcherChanged(bool present);
    // A StatusNotifierWatcher owns its name, or an XEmbed tray manager owns the screen's selection.
    static bool trayPresent();
    // The XEmbed icon's own window: it belongs to the panel, so closing the companion's windows
    // must leave it alone.
    static bool isStatusItemWindow(const QWidget* window);
    static bool xembedTrayPresent();

private:
    void makeIconWhenTrayAppears();

    std::unique_ptr<QSystemTrayIcon> icon_;
    std::shared_ptr<platform::dispatch::Timer> trayPoll_;
    std::function<void()> action_;
    int generation_ = 0;
};

}  // namespace menu
