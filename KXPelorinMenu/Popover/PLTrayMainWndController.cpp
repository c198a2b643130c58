/*
 * Shows and hides the tray popover: a frameless popup window that holds the content controller's
 * view in a scroll area, sized to the screen's work area and placed by the tray icon or the panel.
 * showAtSender toggles it: an open popover fades out, a closed one is fitted, positioned and faded
 * in. A press outside, or another window taking the focus, closes the window directly and stamps
 * the time, so the icon click that caused it does not reopen it within 500 ms. One current
 * controller lives in a static slot made on first use, another in a separate shared slot, and
 * releaseAll drops both.
 */
#include "KXPelorinMenu/Popover/PLTrayMainWndController.h"

#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPropertyAnimation>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <string>

#include "KXPelorin/Main/Common/AnimationScale.h"
#include "KXPelorinMenu/Popover/PLTrayMainViewController.h"
#include "PLLib/Logs/PLLog.h"

namespace menu {

namespace {

// How long after an outside click a click on the icon still counts as that same click.
constexpr auto kTriggerAfterOutsideClose = std::chrono::milliseconds(500);

// Static slots created lazily by mainWnd and share; releaseAll or process exit frees them.
std::unique_ptr<PLTrayMainWndController>& currentSlot() {
    static std::unique_ptr<PLTrayMainWndController> current;
    return current;
}

std::unique_ptr<PLTrayMainWndController>& shareSlot() {
    static std::unique_ptr<PLTrayMainWndController> shared;
    return shared;
}

// When the window is larger than the area, high is below low and the low edge wins, keeping the
// top-left visible; std::clamp needs low not above high.
int clampInto(int value, int low, int high) { return high < low ? low : std::clamp(value, low, high); }

// right() + 1 is the exclusive right edge, so in a 1920-wide area starting at 0 a 400-wide window
// gets x at most 1520.
QPoint clampInto(const QPoint& origin, QSize window, const QRect& area) {
    return {clampInto(origin.x(), area.left(), area.right() + 1 - window.width()),
            clampInto(origin.y(), area.top(), area.bottom() + 1 - window.height())};
}

}  // namespace

// Qt::Popup makes Qt close the window on a press outside it; the translucent background lets the
// rounded panel's corners show.
PLTrayMainWindow::PLTrayMainWindow(PLTrayMainWndController& controller)
    : QWidget(nullptr, Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint), controller_(controller) {
    setAttribute(Qt::WA_TranslucentBackground);
}

void PLTrayMainWindow::mousePressEvent(QMouseEvent* event) {
    // The base class closes a popup on a press outside it; the toggle has to know.
    if (!rect().contains(event->position().toPoint())) controller_.closedByOutsideClick();
    QWidget::mousePressEvent(event);
}

// wasActive_ ensures a focus loss only closes the window after it has been active once, so an
// activation change right after showing does not close it.
void PLTrayMainWindow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() != QEvent::ActivationChange) return;
    if (isActiveWindow()) {
        wasActive_ = true;
    } else if (wasActive_ && isVisible()) {
        // Another window took the focus.
        wasActive_ = false;
        controller_.closedByOutsideClick();
        close();
    }
}

// Reset on each show, so the new showing must become active before losing focus closes it.
void PLTrayMainWindow::showEvent(QShowEvent* event) {
    wasActive_ = false;
    QWidget::showEvent(event);
}

// The window has no parent and is deleted by this controller's destructor. kWindowSize is the
// largest size; fitInto may shrink it.
PLTrayMainWndController::PLTrayMainWndController() {
    window_ = new PLTrayMainWindow(*this);
    window_->setFixedSize(kWindowSize);
    // Names the window on the X server (screenshots, tests).
    window_->setWindowTitle(QStringLiteral("KXPelorinMenu popover"));
    mainVc_ = std::make_shared<PLTrayMainViewController>();
    auto* layout = new QVBoxLayout(window_);
    layout->setContentsMargins(0, 0, 0, 0);
    // On a short work area the content scrolls once its cards cannot shrink further.
    auto* scroll = new QScrollArea(window_);
    scrollArea_ = scroll;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setAttribute(Qt::WA_TranslucentBackground);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    scroll->verticalScrollBar()->setStyleSheet(QStringLiteral(
        "QScrollBar:vertical { background: transparent; width: 6px; margin: 12px 0; }"
        "QScrollBar::handle:vertical { background: rgba(255, 255, 255, 60); border-radius: 3px; min-height: 40px; }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }"));
    // This minimum makes the scroll area scroll instead of squashing the content when the window
    // is shorter.
    mainVc_->view()->setMinimumHeight(kMinimumContentHeight);
    scroll->setWidget(mainVc_->view());
    layout->addWidget(scroll);
}

void PLTrayMainWndController::fitInto(const QRect& available) { window_->setFixedSize(fittingSize(available)); }

// Width is clamped to 1 through the full width; height keeps kGap free above and below, so an
// available height h gives at most h - 2 * kGap, never less than 1.
QSize PLTrayMainWndController::fittingSize(const QRect& available) {
    return {std::clamp(available.width(), 1, kWindowSize.width()),
            std::clamp(available.height() - 2 * kGap, 1, kWindowSize.height())};
}

// Both fades are stopped before the window they animate is deleted.
PLTrayMainWndController::~PLTrayMainWndController() {
    stopAnimation(showAnimation_);
    stopAnimation(dismissAnimation_);
    delete window_.data();
}

PLTrayMainWndController* PLTrayMainWndController::mainWnd() {
    auto& slot = currentSlot();
    if (!slot) slot = std::make_unique<PLTrayMainWndController>();
    return slot.get();
}

void PLTrayMainWndController::setMainWnd(std::unique_ptr<PLTrayMainWndController> controller) {
    auto& slot = currentSlot();
    // The former one may be in the middle of one of its own handlers.
    if (slot) {
        PLTrayMainWndController* former = slot.release();
        if (former->window_) former->window_->hide();
        former->deleteLater();
    }
    // The former window is hidden at once, before its deferred deletion; the new controller, which
    // may be null, takes the slot.
    slot = std::move(controller);
}

PLTrayMainWndController* PLTrayMainWndController::share() {
    auto& slot = shareSlot();
    if (!slot) slot = std::make_unique<PLTrayMainWndController>();
    return slot.get();
}

void PLTrayMainWndController::releaseAll() {
    currentSlot().reset();
    shareSlot().reset();
}

// An open popover fades out. Otherwise a trigger within 500 ms of an outside close is swallowed,
// because that click already closed the popover.
void PLTrayMainWndController::showAtSender(const std::optional<QRect>& icon) {
    PLTrayMainWndController* current = mainWnd();
    if (current->isShow()) {
        current->dismissWithCompletion();
        return;
    }
    if (current->ignoresTriggerNow()) return;
    current->showAtIcon(icon);
}

// The screen under the icon's centre, or under the cursor without an icon, else the primary
// screen; with no screen at all a window-sized rect at the origin is used.
void PLTrayMainWndController::showAtIcon(const std::optional<QRect>& icon) {
    const QPoint cursor = QCursor::pos();
    QScreen* screen = QGuiApplication::screenAt(icon ? icon->center() : cursor);
    if (!screen) screen = QGuiApplication::primaryScreen();
    const QRect geometry = screen ? screen->geometry() : QRect(QPoint(0, 0), kWindowSize);
    const QRect available = screen ? screen->availableGeometry() : geometry;
    fitInto(available);
    showAtPosition(popoverOrigin(icon, window_->size(), geometry, available, cursor));
}

// Showing cancels a fade-out and clears the outside-close stamp. A running fade-in is left to
// continue; a zero scaled duration sets full opacity directly; a new fade starts from the current
// opacity when below 1, otherwise from 0.
void PLTrayMainWndController::showAtPosition(const QPoint& origin) {
    isShow_ = true;
    outsideCloseAt_.reset();
    stopAnimation(dismissAnimation_);
    window_->move(origin);
    window_->show();
    PLLog::info("popover shown at " + std::to_string(origin.x()) + "," + std::to_string(origin.y()));
    window_->raise();
    window_->activateWindow();
    if (showAnimation_) return;
    const int duration = AnimationScale::scaled(kFadeMilliseconds);
    if (duration == 0) {
        window_->setWindowOpacity(1.0);
        return;
    }
    showAnimation_ = new QPropertyAnimation(window_, "windowOpacity", this);
    showAnimation_->setStartValue(window_->windowOpacity() < 1.0 ? window_->windowOpacity() : 0.0);
    showAnimation_->setEndValue(1.0);
    showAnimation_->setDuration(duration);
    showAnimation_->start();
}

// The argument is not used. isShow_ is cleared at once, so a toggle during the fade-out counts as
// closed. A running fade-out is left alone, and a hidden window or zero duration closes directly.
// After the fade, opacity goes back to 1 so the next show starts visible.
void PLTrayMainWndController::dismissWithCompletion(const std::function<void()>&) {
    if (isShow_) PLLog::info("popover dismissed");
    isShow_ = false;
    stopAnimation(showAnimation_);
    if (dismissAnimation_) return;
    const int duration = AnimationScale::scaled(kFadeMilliseconds);
    if (duration == 0 || !window_->isVisible()) {
        window_->close();
        window_->setWindowOpacity(1.0);
        return;
    }
    dismissAnimation_ = new QPropertyAnimation(window_, "windowOpacity", this);
    dismissAnimation_->setStartValue(window_->windowOpacity());
    dismissAnimation_->setEndValue(0.0);
    dismissAnimation_->setDuration(duration);
    QPointer<PLTrayMainWindow> window = window_;
    connect(dismissAnimation_, &QPropertyAnimation::finished, window_, [window] {
        window->close();
        window->setWindowOpacity(1.0);
    });
    dismissAnimation_->start();
}

// Counts the fades in the Running state, 0 to 2.
int PLTrayMainWndController::runningFades() const {
    int running = 0;
    for (const auto& animation : {showAnimation_, dismissAnimation_})
        if (animation && animation->state() == QAbstractAnimation::Running) ++running;
    return running;
}

// With an icon rect the popover is centred on it horizontally, below it when the icon's centre is
// in the screen's upper half, above otherwise: an icon at y 0 to 23 on a 1080-tall screen gives y
// = 24 + kGap.
QPoint PLTrayMainWndController::popoverOrigin(const std::optional<QRect>& icon, QSize window, const QRect& screen,
                                              const QRect& available, const QPoint& cursor) {
    const int width = window.width();
    const int height = window.height();
    if (icon) {
        const QPoint centre(icon->x() + icon->width() / 2, icon->y() + icon->height() / 2);
        const bool upperHalf = centre.y() < screen.y() + screen.height() / 2;
        const int y = upperHalf ? icon->bottom() + 1 + kGap : icon->top() - kGap - height;
        return clampInto(QPoint(centre.x() - width / 2, y), window, available);
    }
    // Without an icon rect, the widest strip between screen and work area marks the panel's edge;
    // no strip means no panel, so the popover goes kGap below the cursor.
    const int top = available.top() - screen.top();
    const int bottom = screen.bottom() - available.bottom();
    const int left = available.left() - screen.left();
    const int right = screen.right() - available.right();
    const int widest = std::max({top, bottom, left, right});
    if (widest <= 0) return clampInto(QPoint(cursor.x() - width / 2, cursor.y() + kGap), window, available);

    // The cursor counts as on the panel when it is on the screen but outside the work area; the
    // popover then follows it along the panel, else it goes to the tray end. A 30-pixel top panel
    // gives y = 30 + kGap.
    const bool onPanel = screen.contains(cursor) && !available.contains(cursor);
    if (widest == top || widest == bottom) {
        // A horizontal panel: its tray sits at the right end.
        const int x = onPanel ? cursor.x() - width / 2 : available.right() + 1 - width - kGap;
        const int y = widest == top ? available.top() + kGap : available.bottom() + 1 - kGap - height;
        return clampInto(QPoint(x, y), window, available);
    }
    // A vertical panel: its tray sits at the bottom end.
    const int y = onPanel ? cursor.y() - height / 2 : available.bottom() + 1 - height - kGap;
    const int x = widest == left ? available.left() + kGap : available.right() + 1 - kGap - width;
    return clampInto(QPoint(x, y), window, available);
}

// Called by the window as it closes itself. Fades are stopped and opacity reset so the next show
// is not half transparent, and the monotonic time is stamped for ignoresTriggerNow.
void PLTrayMainWndController::closedByOutsideClick() {
    PLLog::info("popover closed by a click outside it");
    isShow_ = false;
    stopAnimation(showAnimation_);
    stopAnimation(dismissAnimation_);
    window_->setWindowOpacity(1.0);
    outsideCloseAt_ = platform::Clock::current().monotonic();
}

// One-shot: the stamp is cleared on every check, so only the first trigger after an outside close
// can be swallowed.
bool PLTrayMainWndController::ignoresTriggerNow() {
    if (!outsideCloseAt_) return false;
    const bool sameClick = platform::Clock::current().monotonic() - *outsideCloseAt_ < kTriggerAfterOutsideClose;
    outsideCloseAt_.reset();
    if (sameClick) PLLog::info("the status item's click only closed the popover");
    return sameClick;
}

// The animation is deleted later rather than at once, and the QPointer is nulled so later checks
// see no fade.
void PLTrayMainWndController::stopAnimation(QPointer<QPropertyAnimation>& animation) {
    if (!animation) return;
    animation->stop();
    animation->deleteLater();
    animation = nullptr;
}

}  // namespace menu
