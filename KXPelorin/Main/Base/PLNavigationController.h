#pragma once

#include <memory>
#include <vector>

#include "PLBaseViewController.h"

// A stack of view controllers, root first, showing the top one. Holds its controllers; a popped
// controller goes to the caller. Main thread only.
class PLNavigationController : public PLBaseViewController {
    Q_OBJECT
public:
    using Controller = std::shared_ptr<PLViewController>;

    // A null root is replaced by a plain controller with an empty view.
    explicit PLNavigationController(Controller rootViewController, QObject* parent = nullptr);
    ~PLNavigationController() override;

    void pushViewController(Controller viewController, bool animated);
    // Null when only the root is left.
    Controller popViewControllerAnimated(bool animated);
    std::vector<Controller> popToRootViewControllerAnimated(bool animated);
    // Empty when `viewController` is not on the stack or is the top already.
    std::vector<Controller> popToViewController(const PLViewController* viewController, bool animated);

    Controller topViewController() const;
    Controller visibleViewController() const { return topViewController(); }
    std::vector<Controller> viewControllers() const { return stack_; }

    // The navigation controller showing `viewController`, or null.
    static PLNavigationController* navigationController(const PLViewController* viewController);
    static void setNavigationController(PLViewController* viewController, PLNavigationController* navigation);

protected:
    QWidget* loadView() override;

private:
    // Always slides (left for a push, right for a pop); `animated` is not consulted.
    void _transitionFromViewController(const Controller& from, const Controller& to, bool animated, bool push);

    std::vector<Controller> stack_;
};
