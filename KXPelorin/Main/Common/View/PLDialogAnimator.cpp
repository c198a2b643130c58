/*
 * Implements a dimming layer that swallows mouse input and an animator that presents a
 * controller's view in a frameless tool window over a presenting view. animatePresentation lazily
 * creates both widgets, parents the dimming view to the presenting view and fades both in; a press
 * on the dimming view or animateDismissal fades them out, then detaches and hides them. animate
 * drives the dimming view's alpha and the window opacity together.
 */
#include "KXPelorin/Main/Common/View/PLDialogAnimator.h"

#include <QEvent>
#include <QPainter>
#include <QVariantAnimation>

#include <cmath>

#include "KXPelorin/Main/Common/AnimationScale.h"

// Painting is only the translucent fill below.
PLDialogView::PLDialogView(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_NoSystemBackground); }

void PLDialogView::setAlpha(double alpha) {
    alpha_ = alpha;
    update();
}

void PLDialogView::paintEvent(QPaintEvent*) {
    // At alpha 1 the fill's alpha is lround(76.5) = 77; at 0.5 it is lround(38.25) = 38.
    QPainter(this).fillRect(rect(), QColor(0, 0, 0, static_cast<int>(std::lround(0.3 * 255 * alpha_))));
}

// Press and double-click call mouseDown. Release, move and wheel are consumed so nothing beneath
// gets them, and other events go to QWidget.
bool PLDialogView::event(QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        event->accept();
        if (mouseDown) mouseDown();
        return true;
    case QEvent::MouseButtonRelease:
    case QEvent::MouseMove:
    case QEvent::Wheel:
        event->accept();
        return true;
    default:
        return QWidget::event(event);
    }
}

PLDialogAnimator::PLDialogAnimator() = default;

PLDialogAnimator::~PLDialogAnimator() {
    // Deletes whichever of the two lazily made widgets still exists; QPointer is null for one
    // already destroyed, e.g. with its parent.
    for (QWidget* owned : {static_cast<QWidget*>(dimissingView_.data()), childWindow_.data()}) delete owned;
}

PLDialogView* PLDialogAnimator::dimissingView() {
    if (dimissingView_) return dimissingView_;
    dimissingView_ = new PLDialogView;
    // Reused on later presentations, so this hook is set only once.
    dimissingView_->mouseDown = [this] { backgroundViewMouseDown(); };
    return dimissingView_;
}

QWidget* PLDialogAnimator::childWindow() {
    if (!childWindow_) {
        childWindow_ = new QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint);
        childWindow_->setAttribute(Qt::WA_TranslucentBackground);
        // Starts fully transparent so the first animate fades it in.
        childWindow_->setWindowOpacity(0.0);
    }
    return childWindow_;
}

void PLDialogAnimator::animatePresentation(std::shared_ptr<PLViewController> presented,
                                              PLViewController& presenting) {
    // A null controller is ignored. Otherwise the animator keeps it alive.
    if (!presented) return;
    toViewController_ = std::move(presented);
    QWidget* from = presenting.view();
    PLDialogView* dim = dimissingView();
    dim->setParent(from);
    dim->setGeometry(from->rect());
    dim->setAlpha(0.0);
    dim->show();
    dim->raise();
    QWidget* view = toViewController_->view();
    QWidget* window = childWindow();
    // Only a view not yet in the window is reparented and centred; a later presentation keeps its
    // size and position.
    if (view->window() != window) {
        window->resize(view->size());
        view->setParent(window);
        view->move(0, 0);
        view->show();
        window->setWindowOpacity(0.0);
        if (from->isVisible()) {
            const QRect anchor = from->window()->frameGeometry();
            // Centred on the presenting window's frame, and only while that is visible.
            window->move(anchor.center() - QPoint(window->width() / 2, window->height() / 2));
        }
    }
    window->show();
    window->raise();
    animate(1.0, {});
}

void PLDialogAnimator::animateDismissal() {
    // Does nothing when the window was never made or is already hidden.
    if (!childWindow_ || !childWindow_->isVisible()) return;
    QPointer<PLDialogAnimator> self(this);
    // Runs after the fade-out. The QPointer guards an animator deleted during the animation.
    animate(0.0, [self] {
        if (!self) return;
        if (self->dimissingView_) {
            self->dimissingView_->hide();
            self->dimissingView_->setParent(nullptr);
        }
        if (self->childWindow_) self->childWindow_->hide();
    });
}

void PLDialogAnimator::backgroundViewMouseDown() { animateDismissal(); }

void PLDialogAnimator::animate(double to, std::function<void()> done) {
    QPointer<PLDialogView> dim = dimissingView_;
    QPointer<QWidget> window = childWindow_;
    const auto apply = [dim, window](double value) {
        if (dim) dim->setAlpha(value);
        if (window) window->setWindowOpacity(value);
    };
    const int duration = AnimationScale::scaled(300);
    // A scale giving zero or less applies the end value at once and calls done synchronously.
    if (duration <= 0) {
        apply(to);
        if (done) done();
        return;
    }
    auto* animation = new QVariantAnimation(this);
    animation->setDuration(duration);
    // Starts from the current alpha, so a reversed fade continues from where it is.
    animation->setStartValue(dim ? dim->alpha() : 1.0 - to);
    animation->setEndValue(to);
    connect(animation, &QVariantAnimation::valueChanged, this, [apply](const QVariant& v) { apply(v.toDouble()); });
    connect(animation, &QVariantAnimation::finished, this, [done] {
        if (done) done();
    });
    // Deleted when stopped. Parenting to the animator also ends it with the animator.
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}
