/*
 * Runs one popup at a time through a lazily created singleton that owns a frameless tool window,
 * parented to an anchor's top-level window. Content comes either as a bare widget, which is
 * wrapped in a rounded styled container, or as a PLViewController whose view is moved into the
 * window. Both paths call makeWindow, then place, which positions the window against the anchor
 * window's frame and fades it in. An application-wide event filter closes the popup on a left or
 * right press, or a key press, outside the window while a container exists. dismiss fades it out,
 * and both end in destroy, which clears the singleton so the next shared() builds a new one.
 */
#include "PLPopupWinC.h"

#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPropertyAnimation>

#include "KXPelorin/Main/Common/AnimationScale.h"
#include "KXPelorin/Main/Common/MainWindowRegistry.h"
#include "KXPelorin/Main/Common/WindowFollower.h"
#include "PLLib/Appearance/PLColor.h"

namespace {

// Nulled by destroy before the old object is deleted. The filter and the callbacks check it, so a
// controller on its way out ignores later events.
PLPopupWinC* instance = nullptr;

constexpr double fadeSeconds = 0.5;

// Parented to the window, so the animation dies with it. With no start value set, it runs from the
// window's current opacity.
QPropertyAnimation* fade(QWidget* window, double to) {
    auto* animation = new QPropertyAnimation(window, "windowOpacity", window);
    animation->setDuration(AnimationScale::scaledSeconds(fadeSeconds));
    animation->setEasingCurve(QEasingCurve::InOutQuad);
    animation->setEndValue(to);
    return animation;
}

}  // namespace

PLPopupWinC::PLPopupWinC() {
    // Installed on the application, so the filter sees events for every object.
    qApp->installEventFilter(this);
}

PLPopupWinC::~PLPopupWinC() {
    qApp->removeEventFilter(this);
    delete window_.data();
}

PLPopupWinC* PLPopupWinC::shared() {
    // Created on first use, and again after each destroy.
    if (!instance) instance = new PLPopupWinC;
    return instance;
}

void PLPopupWinC::destroy() {
    PLPopupWinC* gone = instance;
    instance = nullptr;
    // A second destroy finds instance null and does nothing.
    if (!gone) return;
    qApp->removeEventFilter(gone);
    // Hidden at once; the window itself goes when the controller is deleted.
    if (gone->window_) gone->window_->hide();
    // Later: this may run inside the controller's own event filter or animation.
    gone->deleteLater();
}

void PLPopupWinC::show(QWidget* contentView, QPoint offset) {
    // The offset counts from the main window's bottom-right corner; see place.
    showContent(contentView, Placement::offset, offset, MainWindowRegistry::mainWindow());
}

void PLPopupWinC::showInCenter(QWidget* contentView) {
    showContent(contentView, Placement::centre, {}, MainWindowRegistry::mainWindow());
}

void PLPopupWinC::show(QWidget* contentView, QPoint point, QWidget* parentWindow) {
    showContent(contentView, Placement::point, point, parentWindow);
}

void PLPopupWinC::show(std::shared_ptr<PLViewController> viewController, QPoint offset) {
    showController(std::move(viewController), Placement::controllerOffset, offset, MainWindowRegistry::mainWindow());
}

void PLPopupWinC::showInCenter(std::shared_ptr<PLViewController> viewController) {
    showController(std::move(viewController), Placement::centre, {}, MainWindowRegistry::mainWindow());
}

void PLPopupWinC::show(std::shared_ptr<PLViewController> viewController, QPoint point, QWidget* parentWindow) {
    showController(std::move(viewController), Placement::point, point, parentWindow);
}

void PLPopupWinC::makeWindow(QWidget* anchor) {
    // The window is reused while the anchor has the same top-level window; otherwise the old one
    // is deleted and a new tool window is made under the anchor's window.
    if (window_ && window_->parentWidget() == anchor->window()) return;
    delete window_.data();
    window_ = new QWidget(anchor->window(), Qt::Tool | Qt::FramelessWindowHint);
    window_->setAttribute(Qt::WA_TranslucentBackground);
    // Closed with its window, as a click outside closes it.
    follower_ = new WindowFollower(window_, [] {
        // Goes through instance, which may already be null or replaced when the followed window
        // closes.
        if (instance) instance->dismiss();
    });
    follower_->follow(anchor->window());
}

void PLPopupWinC::showController(std::shared_ptr<PLViewController> controller, Placement placement, QPoint at,
                                 QWidget* anchor) {
    // A null anchor or controller returns without showing anything.
    if (!anchor || !controller) return;
    makeWindow(anchor);
    // The controller's view takes the window over; an earlier container stays, out of sight.
    if (containerView_) containerView_->hide();
    if (contentViewController_ && contentViewController_ != controller && contentViewController_->isViewLoaded())
        contentViewController_->view()->hide();
    QWidget* view = controller->view();
    contentViewController_ = std::move(controller);
    // The size is read before reparenting, and the window takes exactly this size.
    const QSize size = view->size();
    view->setParent(window_);
    view->move(0, 0);
    view->show();
    place(size, placement, at, anchor);
}

void PLPopupWinC::showContent(QWidget* contentView, Placement placement, QPoint at, QWidget* anchor) {
    if (!anchor || !contentView) return;
    makeWindow(anchor);
    if (contentViewController_ && contentViewController_->isViewLoaded()) contentViewController_->view()->hide();
    // Deleting the previous container also deletes the content view it had taken as a child.
    delete containerView_.data();
    const QSize size = contentView->size();
    containerView_ = new QWidget(window_);
    containerView_->setObjectName("PLPopupWinCContainer");
    containerView_->setAttribute(Qt::WA_StyledBackground);
    // Border colour 0x0F1725 at alpha 0.68, written into the style sheet as rgba.
    QColor border = PLColor::pl_color(0x0F1725, 0.68);
    // The object-name selector keeps this style from cascading into the content widgets.
    containerView_->setStyleSheet(QStringLiteral("#PLPopupWinCContainer { background: #293D57; border-radius: 20px;"
                                                 " border: 0.5px solid rgba(%1, %2, %3, %4); }")
                                      .arg(border.red())
                                      .arg(border.green())
                                      .arg(border.blue())
                                      .arg(border.alphaF()));
    containerView_->setGeometry(QRect(QPoint(0, 0), size));
    contentView->setParent(containerView_);
    contentView->show();
    containerView_->show();
    place(size, placement, at, anchor);
}

void PLPopupWinC::place(QSize size, Placement placement, QPoint at, QWidget* anchor) {
    const QRect main = anchor->window()->frameGeometry();
    QPoint origin;
    switch (placement) {
    case Placement::offset:
        // x is the main frame's right edge minus at.x, and the popup's bottom sits at.y above the
        // frame's bottom. For main 100,100 800×600, at (300, 40) and size 280×120: origin is (600,
        // 540).
        origin = QPoint(main.x() + main.width() - at.x(), main.y() + main.height() - at.y() - size.height());
        break;
    case Placement::centre:
        origin = QPoint(main.x() + main.width() / 2 - size.width() / 2,
                        main.y() + main.height() / 2 - size.height() / 2);
        break;
    case Placement::controllerOffset:
        // Here at.y is added, so a positive y puts the popup's bottom below the frame's bottom; at
        // (300, −40) gives the same origin as offset with (300, 40).
        origin = QPoint(main.x() + main.width() - at.x(), main.y() + main.height() + at.y() - size.height());
        break;
    case Placement::point:
        // at is the popup's bottom-left in global coordinates; at (50, 400) with height 120 gives
        // origin (50, 280).
        origin = QPoint(at.x(), at.y() - size.height());
        break;
    }
    window_->setGeometry(QRect(origin, size));
    window_->show();
    window_->raise();
    showWithAnimation();
}

void PLPopupWinC::showWithAnimation() {
    if (!window_) return;
    // With no fade time, the window becomes fully opaque at once.
    if (AnimationScale::scaledSeconds(fadeSeconds) <= 0) {
        window_->setWindowOpacity(1.0);
        return;
    }
    window_->setWindowOpacity(0.0);
    fade(window_, 1.0)->start(QAbstractAnimation::DeleteWhenStopped);
}

void PLPopupWinC::dismiss() {
    // Acts through instance, because destroy may already have run by the time the fade ends.
    auto done = [] {
        if (instance && instance->window_) instance->window_->close();
        destroy();
    };
    if (!window_ || AnimationScale::scaledSeconds(fadeSeconds) <= 0) {
        done();
        return;
    }
    auto* animation = fade(window_, 0.0);
    // this is the connection's context, so if the controller is deleted first, done never runs.
    connect(animation, &QPropertyAnimation::finished, this, done);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

bool PLPopupWinC::eventFilter(QObject* watched, QEvent* event) {
    const auto type = event->type();
    // Ignored when this is not the current instance, no window is visible, or the target is not a
    // widget.
    if (instance != this || !window_ || !window_->isVisible() || !watched->isWidgetType()) return false;
    QPoint where;
    if (type == QEvent::MouseButtonPress) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // Only left and right presses count; others pass by untouched.
        if (mouse->button() != Qt::LeftButton && mouse->button() != Qt::RightButton) return false;
        where = mouse->globalPosition().toPoint();
    } else if (type == QEvent::KeyPress) {
        where = QCursor::pos();
    } else {
        return false;
    }
    const QRect frame = window_->frameGeometry();
    // Edges as the screen's lower-left origin counts them: left, right and bottom belong to it.
    const bool inside = where.x() >= frame.left() && where.x() <= frame.left() + frame.width() &&
                        where.y() > frame.top() && where.y() <= frame.top() + frame.height();
    if (!inside && containerView_) {
        window_->close();
        // Copied so the call runs on its own copy even if winClose changes during it; it runs
        // before destroy clears instance.
        auto callback = winClose;
        if (callback) callback();
        destroy();
    }
    return false;  // the event always reaches its target
}
