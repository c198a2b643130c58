/*
 * Puts a controller's view in a frameless window sized to that view, beside an anchor rectangle,
 * and shows it with an optional fade. A WindowFollower child tracks the anchor's window. An event
 * filter and a destroyed connection on the anchor hide the popover when the program hides the
 * anchor or deletes it. The controller is shared through a shared_ptr, and its view is handed back
 * before this window's teardown would delete it.
 */
#include "PopoverWindow.h"

#include <QEvent>
#include <QPainter>
#include <QPropertyAnimation>

#include "AnimationScale.h"
#include "WindowFollower.h"

namespace {

// This fade is scaled by AnimationScale, so at factor 0 both showing and closing happen at once.
constexpr int fadeMilliseconds = 200;

}  // namespace

PopoverWindow::PopoverWindow(bool transient)
    : QWidget(nullptr, (transient ? Qt::Popup : Qt::Tool) | Qt::FramelessWindowHint),
      background_(QColor(0x1E, 0x2A, 0x3D)),
      follower_(new WindowFollower(this)) {}

void PopoverWindow::setHoverTip() {
    setWindowFlags(Qt::ToolTip | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

PopoverWindow::~PopoverWindow() {
    // The controller owns its view; take it back before this window would delete it.
    if (controller_ && controller_->isViewLoaded()) controller_->view()->setParent(nullptr);
}

void PopoverWindow::setContentViewController(std::shared_ptr<PLViewController> controller) {
    if (controller_ == controller) return;
    if (controller_ && controller_->isViewLoaded() && controller_->view()->parentWidget() == this)
        controller_->view()->setParent(nullptr);
    controller_ = std::move(controller);
}

void PopoverWindow::setBackgroundColor(const QColor& colour) {
    background_ = colour;
    update();
}

void PopoverWindow::showRelativeTo(const QRect& rect, QWidget* view, PLRectEdge preferredEdge) {
    if (!controller_ || !view) return;
    QWidget* content = controller_->view();
    content->setParent(this);
    content->move(0, 0);
    content->show();
    // The window takes the content's current size, so the content must already be sized.
    resize(content->size());
    const QRect anchor(view->mapToGlobal(rect.topLeft()), rect.size());
    QPoint origin;
    // Example for minY: an anchor at global (100,50), 40×20, and a 120×80 popover give x = 100 +
    // (40−120)/2 = 60 and y = 69 + 1 = 70, centred just below.
    switch (preferredEdge) {
    case PLRectEdge::minY:
        origin = QPoint(anchor.left() + (anchor.width() - width()) / 2, anchor.bottom() + 1);
        break;
    case PLRectEdge::maxY:
        origin = QPoint(anchor.left() + (anchor.width() - width()) / 2, anchor.top() - height());
        break;
    case PLRectEdge::minX:
        origin = QPoint(anchor.left() - width(), anchor.top() + (anchor.height() - height()) / 2);
        break;
    case PLRectEdge::maxX:
        origin = QPoint(anchor.right() + 1, anchor.top() + (anchor.height() - height()) / 2);
        break;
    }
    move(origin);
    follower_->follow(view->window());
    watchAnchor(view);
    const int ms = animates_ ? AnimationScale::scaled(fadeMilliseconds) : 0;
    // Starting at opacity 0 keeps the full window from flashing before the fade begins.
    setWindowOpacity(ms > 0 ? 0.0 : 1.0);
    show();
    if (ms > 0) {
        auto* fade = new QPropertyAnimation(this, "windowOpacity", this);
        fade->setDuration(ms);
        fade->setEndValue(1.0);
        fade->start(QAbstractAnimation::DeleteWhenStopped);
    }
}

void PopoverWindow::performClose() {
    if (!isVisible()) return;
    const int ms = animates_ ? AnimationScale::scaled(fadeMilliseconds) : 0;
    if (ms <= 0) {
        hide();
        return;
    }
    auto* fade = new QPropertyAnimation(this, "windowOpacity", this);
    fade->setDuration(ms);
    fade->setEndValue(0.0);
    // The window stays visible until the fade ends, and only then hides.
    connect(fade, &QPropertyAnimation::finished, this, &QWidget::hide);
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

void PopoverWindow::paintEvent(QPaintEvent*) { QPainter(this).fillRect(rect(), background_); }

void PopoverWindow::watchAnchor(QWidget* anchor) {
    // Only one anchor is watched; a new one first drops the old one's filter and destroyed
    // connection.
    if (anchor_ == anchor) return;
    if (anchor_) anchor_->removeEventFilter(this);
    disconnect(anchorGone_);
    anchor_ = anchor;
    anchor->installEventFilter(this);
    // A tip over nothing: it goes at once with what it points at.
    anchorGone_ = connect(anchor, &QObject::destroyed, this, &QWidget::hide);
}

bool PopoverWindow::eventFilter(QObject* watched, QEvent* event) {
    // The program hid the anchor or a view holding it (a dialog closed); minimising is the follower's.
    if (watched == anchor_ && event->type() == QEvent::Hide && !event->spontaneous()) hide();
    return QWidget::eventFilter(watched, event);
}
