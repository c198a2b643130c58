#pragma once

#include <QColor>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include <memory>

#include "PLViewController.h"

class WindowFollower;

// The edge of the anchor rectangle a popover opens at; "min y" is below the anchor on screen.
enum class PLRectEdge { minX = 0, minY = 1, maxX = 2, maxY = 3 };

// A frameless window showing a controller's view beside an anchor rectangle. A transient one is a
// Qt::Popup (a click outside closes it); otherwise it stays until the program closes it or its
// anchor goes (hidden with its dialog, or deleted). It moves with the anchor's window and hides
// while that window is minimised or closed.
class PopoverWindow : public QWidget {
    Q_OBJECT
public:
    explicit PopoverWindow(bool transient);
    ~PopoverWindow() override;

    void setContentViewController(std::shared_ptr<PLViewController> controller);
    std::shared_ptr<PLViewController> contentViewController() const { return controller_; }
    void setAnimates(bool animates) { animates_ = animates; }
    bool animates() const { return animates_; }
    void setBackgroundColor(const QColor& colour);
    QColor backgroundColor() const { return background_; }

    // `rect` is in `view`'s coordinates.
    virtual void showRelativeTo(const QRect& rect, QWidget* view, PLRectEdge preferredEdge);
    bool isShown() const { return isVisible(); }
    void performClose();
    // For a tip shown while the pointer rests on its anchor: neither takes the pointer (a popup
    // would take every mouse event, so the anchor never saw the pointer leave and the next click
    // only closed the popup) nor the focus. Before the first showing.
    void setHoverTip();

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void watchAnchor(QWidget* anchor);

    std::shared_ptr<PLViewController> controller_;
    QPointer<QWidget> anchor_;
    QMetaObject::Connection anchorGone_;
    QColor background_;
    bool animates_ = true;
    WindowFollower* follower_ = nullptr;
};
