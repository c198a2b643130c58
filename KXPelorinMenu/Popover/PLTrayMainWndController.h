#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QPropertyAnimation>
#include <QRect>
#include <QScrollArea>
#include <QSize>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

#include "Platform/Clock.h"

namespace menu {

class PLTrayMainViewController;
class PLTrayMainWndController;

// The popover's window: frameless, closed by a click outside it or by losing activation.
class PLTrayMainWindow : public QWidget {
    Q_OBJECT
public:
    explicit PLTrayMainWindow(PLTrayMainWndController& controller);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    PLTrayMainWndController& controller_;
    bool wasActive_ = false;
};

// The popover of the status item: its window, placement, fades and the open/closed toggle.
// Main thread only.
class PLTrayMainWndController : public QObject {
    Q_OBJECT
public:
    static constexpr int kFadeMilliseconds = 350;
    // The gap between the icon (or the panel) and the window.
    static constexpr int kGap = 3;
    static constexpr QSize kWindowSize{360, 740};
    // The window's size on a work area: 360 x 740 where that fits, else as much as fits (the
    // cards shrink, and below their smallest the content scrolls).
    static QSize fittingSize(const QRect& available);
    // Below this height the cards would crowd their own texts: the content scrolls instead.
    static constexpr int kMinimumContentHeight = 600;
    // Gives the window its size for that work area.
    void fitInto(const QRect& available);

    PLTrayMainWndController();
    ~PLTrayMainWndController() override;

    // The current controller, made on first use.
    static PLTrayMainWndController* mainWnd();
    // Replaces the current controller; the former one goes once control is back in the loop.
    static void setMainWnd(std::unique_ptr<PLTrayMainWndController> controller);
    // A second, independent controller, never shown by the status item.
    static PLTrayMainWndController* share();
    // Drops both; before the application object goes.
    static void releaseAll();

    // The status item's click: closes an open popover, otherwise opens it at the icon. `icon` is
    // the icon's rectangle on the screen, none when the tray does not tell it.
    static void showAtSender(const std::optional<QRect>& icon);

    void showAtIcon(const std::optional<QRect>& icon);
    void showAtPosition(const QPoint& origin);
    // `completion` is not called, as before; callers pass none.
    void dismissWithCompletion(const std::function<void()>& completion = {});

    bool isShow() const { return isShow_; }
    PLTrayMainWindow* window() const { return window_; }
    PLTrayMainViewController* mainVc() const { return mainVc_.get(); }
    QScrollArea* scrollArea() const { return scrollArea_; }
    // Fades running now (tests: never more than one).
    int runningFades() const;
    QPropertyAnimation* showAnimation() const { return showAnimation_; }
    QPropertyAnimation* dismissAnimation() const { return dismissAnimation_; }

    // Where the window's top left goes. With an icon: centred on it, below it in the upper half of
    // the screen and above it in the lower half. Without: at the end of the panel's side (where
    // `available` is inset from `screen`), beside the cursor when that is on the panel, or at the
    // cursor when no panel is seen. Always inside `available`.
    static QPoint popoverOrigin(const std::optional<QRect>& icon, QSize window, const QRect& screen,
                                const QRect& available, const QPoint& cursor);

private:
    friend class PLTrayMainWindow;
    void closedByOutsideClick();
    bool ignoresTriggerNow();
    void stopAnimation(QPointer<QPropertyAnimation>& animation);

    QPointer<PLTrayMainWindow> window_;
    QPointer<QScrollArea> scrollArea_;
    std::shared_ptr<PLTrayMainViewController> mainVc_;
    QPointer<QPropertyAnimation> showAnimation_;
    QPointer<QPropertyAnimation> dismissAnimation_;
    bool isShow_ = false;
    // An outside click on the icon closes the window before the icon reports its click.
    std::optional<platform::Clock::MonoTime> outsideCloseAt_;
};

}  // namespace menu
