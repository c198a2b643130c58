/*
 * Keeps a stack of shared controllers, root first, and shows only the top controller's view inside
 * a NavigationView. Each controller is tagged with a dynamic property holding a QPointer to the
 * navigation controller showing it; navigationController() reads that tag back. Push and the pops
 * change the stack first and then call _transitionFromViewController. That method puts the
 * incoming view on top and slides both views by the host's width. When the slide ends, or at once
 * when there is nothing to slide, it detaches the outgoing view and, on a pop, clears the outgoing
 * controller's tag.
 */
#include "PLNavigationController.h"

#include <QEvent>
#include <QParallelAnimationGroup>
#include <QPointer>
#include <QPropertyAnimation>
#include <QVariant>
#include <QWidget>

#include <algorithm>

#include "KXPelorin/Main/Common/AnimationScale.h"
#include "KXPelorin/Main/Common/View/SlidingHostView.h"

namespace {

// The name of the dynamic property that tags each controller.
const char* const navigationKey = "navigationController";

// The slide runs at 1.75 times the platform's usual 0.35 seconds.
constexpr int slideMilliseconds = 200;

// Keeps every shown child over its whole area, as width-and-height sizable views do.
class NavigationView : public SlidingHostView {
public:
    NavigationView() { setAttribute(Qt::WA_TranslucentBackground); }
};

// Takes a view out of the host so the top view stays the only child being shown. Null is accepted
// because the outgoing view may be gone.
void detach(QWidget* view) {
    if (!view) return;
    view->hide();
    view->setParent(nullptr);
}

}  // namespace

PLNavigationController::PLNavigationController(Controller rootViewController, QObject* parent)
    : PLBaseViewController(parent) {
    // A replacement root gets a zero-size view, so the navigation view also starts at zero size.
    if (!rootViewController) {
        rootViewController = std::make_shared<PLViewController>();
        rootViewController->view()->setGeometry(0, 0, 0, 0);
    }
    QWidget* rootView = rootViewController->view();
    QWidget* own = view();
    own->setGeometry(QRect(QPoint(0, 0), rootView->size()));
    setNavigationController(rootViewController.get(), this);
    rootView->setParent(own);
    rootView->setGeometry(own->rect());
    rootView->show();
    stack_.push_back(std::move(rootViewController));
}

PLNavigationController::~PLNavigationController() {
    // Clears the tag only where it still names this object. A controller since shown by another
    // navigation controller keeps its tag.
    for (auto& controller : stack_)
        if (navigationController(controller.get()) == this) setNavigationController(controller.get(), nullptr);
}

QWidget* PLNavigationController::loadView() { return new NavigationView; }

void PLNavigationController::pushViewController(Controller viewController, bool animated) {
    if (!viewController) return;
    // Read before the push; the stack is never empty because the constructor always pushes a root.
    Controller from = topViewController();
    stack_.push_back(viewController);
    setNavigationController(viewController.get(), this);
    _transitionFromViewController(from, viewController, animated, true);
}

PLNavigationController::Controller PLNavigationController::popViewControllerAnimated(bool animated) {
    // The root is never popped. The popped controller's tag is cleared only when its slide
    // finishes, because `push` is false.
    if (stack_.size() <= 1) return nullptr;
    Controller top = stack_.back();
    stack_.pop_back();
    _transitionFromViewController(top, stack_.back(), animated, false);
    return top;
}

std::vector<PLNavigationController::Controller> PLNavigationController::popToRootViewControllerAnimated(bool animated) {
    if (stack_.size() <= 1) return {};
    // For [A, B, C, D] this leaves [A] and returns [B, C, D]. Only D's view is on screen, since
    // each covered view was detached after its own slide, so only D slides out.
    std::vector<Controller> removed(stack_.begin() + 1, stack_.end());
    stack_.resize(1);
    for (auto& controller : removed) setNavigationController(controller.get(), nullptr);
    _transitionFromViewController(removed.back(), stack_.front(), animated, false);
    return removed;
}

std::vector<PLNavigationController::Controller> PLNavigationController::popToViewController(
    const PLViewController* viewController, bool animated) {
    auto it = std::find_if(stack_.begin(), stack_.end(), [&](const Controller& c) { return c.get() == viewController; });
    // Not found, or already the top, means there is nothing to pop.
    if (it == stack_.end() || it + 1 == stack_.end()) return {};
    std::vector<Controller> removed(it + 1, stack_.end());
    stack_.erase(it + 1, stack_.end());
    for (auto& controller : removed) setNavigationController(controller.get(), nullptr);
    _transitionFromViewController(removed.back(), stack_.back(), animated, false);
    return removed;
}

PLNavigationController::Controller PLNavigationController::topViewController() const {
    return stack_.empty() ? nullptr : stack_.back();
}

PLNavigationController* PLNavigationController::navigationController(const PLViewController* viewController) {
    if (!viewController) return nullptr;
    // qobject_cast gives null when there is no tag or the tagged object is gone, since the
    // QPointer then holds null.
    auto pointer = viewController->property(navigationKey).value<QPointer<QObject>>();
    return qobject_cast<PLNavigationController*>(pointer.data());
}

void PLNavigationController::setNavigationController(PLViewController* viewController, PLNavigationController* navigation) {
    if (!viewController) return;
    // Setting an invalid QVariant removes the dynamic property, so an untagged controller reads
    // back null.
    viewController->setProperty(navigationKey,
                                navigation ? QVariant::fromValue(QPointer<QObject>(navigation)) : QVariant());
}

void PLNavigationController::_transitionFromViewController(const Controller& from, const Controller& to,
                                                            bool /*animated*/, bool push) {
    auto* host = static_cast<NavigationView*>(view());
    setNavigationController(to.get(), this);
    QWidget* toView = to->view();
    toView->setParent(host);
    // The incoming view fills the host and is raised over the outgoing one.
    toView->setGeometry(host->rect());
    toView->show();
    toView->raise();
    // Held as a QPointer so that, if the outgoing view is deleted during the slide, detach
    // receives null.
    QPointer<QWidget> fromView = from ? from->view() : nullptr;
    const bool clearsNavigation = !push;
    // The lambda holds `from` by value, which keeps a popped controller alive until the slide
    // ends. The tag is cleared only if it still names this controller, because `from` may have
    // been pushed elsewhere in the meantime.
    auto finish = [this, from, fromView, clearsNavigation] {
        detach(fromView);
        if (clearsNavigation && from && navigationController(from.get()) == this)
            setNavigationController(from.get(), nullptr);
    };
    const int ms = AnimationScale::scaled(slideMilliseconds);
    // A zero scaled duration, or no outgoing view, finishes synchronously with no animation.
    if (ms <= 0 || !fromView) {
        finish();
        return;
    }
    const int width = host->width();
    // With width 800, a push moves `to` from x 800 to 0 and `from` from 0 to -800. A pop mirrors
    // both.
    const int sign = push ? 1 : -1;
    // Set for the whole slide and cleared in the finished handler just before the outgoing view is
    // detached.
    host->sliding = true;
    auto* group = new QParallelAnimationGroup(host);
    auto* in = new QPropertyAnimation(toView, "pos", group);
    in->setDuration(ms);
    in->setStartValue(QPoint(sign * width, 0));
    in->setEndValue(QPoint(0, 0));
    auto* out = new QPropertyAnimation(fromView, "pos", group);
    out->setDuration(ms);
    out->setStartValue(QPoint(0, 0));
    out->setEndValue(QPoint(-sign * width, 0));
    QPointer<NavigationView> guard = host;
    QObject::connect(group, &QAbstractAnimation::finished, host, [guard, finish] {
        if (guard) guard->sliding = false;
        finish();
    });
    // DeleteWhenStopped frees the group once it ends, so nothing else needs to own it.
    group->start(QAbstractAnimation::DeleteWhenStopped);
}
