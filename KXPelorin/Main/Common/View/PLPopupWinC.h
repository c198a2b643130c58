#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

#include "KXPelorin/Main/Common/PLViewController.h"

class WindowFollower;

// One small piece of content in a frameless window floating over the main window (or a given
// one), in a rounded bordered container. It fades in and out; a click or key press with the
// pointer outside it closes it at once. It moves with its window and hides while that window is
// minimised; that window closing closes it. At most one exists: the shared controller goes with
// the popup and is made again for the next one. Main thread only.
class PLPopupWinC : public QObject {
    Q_OBJECT
public:
    static PLPopupWinC* shared();
    // Drops the shared controller (its window and monitor go with it).
    static void destroy();

    // Near the main window's lower right corner: `offset` from its right edge to the popup's left
    // edge and from its bottom edge to the popup's bottom edge. The popup takes `contentView` over.
    void show(QWidget* contentView, QPoint offset);
    void showInCenter(QWidget* contentView);
    // The popup's lower left corner at `point` (global), above `parentWindow`.
    void show(QWidget* contentView, QPoint point, QWidget* parentWindow);
    // The same three placements for a controller's view, without the container (the last one is
    // kept); the popup keeps the controller. The offset form puts the popup's bottom edge
    // `offset.y()` below the main window's bottom edge.
    void show(std::shared_ptr<PLViewController> viewController, QPoint offset);
    void showInCenter(std::shared_ptr<PLViewController> viewController);
    void show(std::shared_ptr<PLViewController> viewController, QPoint point, QWidget* parentWindow);
    PLViewController* contentViewController() const { return contentViewController_.get(); }
    void showWithAnimation();
    // Fades out, then closes and drops the shared controller; never runs winClose.
    void dismiss();

    std::function<void()> winClose;
    QWidget* containerView() const { return containerView_; }
    QWidget* window() const { return window_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    PLPopupWinC();
    ~PLPopupWinC() override;
    enum class Placement { offset, centre, point, controllerOffset };
    void showContent(QWidget* contentView, Placement placement, QPoint at, QWidget* anchor);
    void showController(std::shared_ptr<PLViewController> controller, Placement placement, QPoint at,
                        QWidget* anchor);
    // The window over `anchor`'s window, made again when the anchor changes.
    void makeWindow(QWidget* anchor);
    void place(QSize size, Placement placement, QPoint at, QWidget* anchor);

    QPointer<QWidget> window_;
    QPointer<QWidget> containerView_;
    QPointer<WindowFollower> follower_;
    std::shared_ptr<PLViewController> contentViewController_;
};
