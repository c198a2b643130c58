/*
 * Declares the notification card widget; the caller sets its dismissed and presented callbacks and
 * its dismiss time before the container shows it.
 */
#pragma once

#include <QMap>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

#include "KXPelorinMenu/CustomViews/PLNotification.h"

class QLabel;
class PLPrimaryButton;

namespace platform::dispatch {
class Timer;
}

// The panel: an icon, a title, a detail text and at most two buttons on a dark rounded card,
// 440 wide. Main thread only.
class PLNotificationContainerView : public QWidget {
    Q_OBJECT
public:
    static constexpr int panelWidth = 440;
    static constexpr int shadowOffset = 16;
    static constexpr int shadowBlur = 30;
    static constexpr int cornerRadius = 16;

    explicit PLNotificationContainerView(QWidget* parent = nullptr);
    ~PLNotificationContainerView() override;

    // One button's type, click closure and guarded pointer, which turns null if the button is
    // deleted; keyed by title in buttonMap_.
    struct ButtonEntry {
        PLNotificationButtonType type = PLNotificationButtonType::normal;
        std::function<void()> event;
        QPointer<PLPrimaryButton> button;
    };

    void setCustomView(QWidget* view);
    // Run by viewDismissed when the container takes the panel down.
    std::function<void()> dismissed;
    // Run by viewPresented once the panel has arrived.
    std::function<void()> presented;
    // Seconds until the panel's container hides itself; 0 or less keeps it until hidden otherwise.
    std::int64_t dismissOvertime = 0;

    QWidget* contentView() const { return contentView_; }
    QLabel* imageView() const { return imageView_; }
    QLabel* titleLabel() const { return titleLabel_; }
    QLabel* detailLabel() const { return detailLabel_; }
    const QMap<QString, ButtonEntry>& buttonMap() const { return buttonMap_; }
    // The button shown for that title, if any.
    PLPrimaryButton* buttonForTitle(const QString& title) const;

    void addButton(const QString& title, PLNotificationButtonType type, std::function<void()> event = {});
    void setTitleText(const PLAttributedText& text);
    void setDetailText(const PLAttributedText& text);
    void setImage(const QImage& image);

    // The height the panel takes at its width: 108 without buttons, 176 with.
    int panelHeight() const;

    void startTimer();
    void stopTimer();
    void viewPresented();
    void viewDismissed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void setupUI();
    void btnClicked(const QString& title);
    void layoutPanel();
    int contentHeight() const;

    QWidget* contentView_ = nullptr;
    QLabel* imageView_ = nullptr;
    QWidget* textBox_ = nullptr;
    QLabel* titleLabel_ = nullptr;
    QLabel* detailLabel_ = nullptr;
    // Guarded: once the view is deleted, heights and layout fall back to the icon and text sizes.
    QPointer<QWidget> customView_;
    QMap<QString, ButtonEntry> buttonMap_;
    // The pending dismiss timer, null when none.
    std::shared_ptr<platform::dispatch::Timer> timer_;
};
