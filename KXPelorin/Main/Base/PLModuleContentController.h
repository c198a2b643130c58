#pragma once

#include <memory>

#include "KXPelorin/Main/Common/PLViewController.h"
#include "PLModule.h"
#include "PLModuleInfo.h"

class PLNavigationController;

// The right-hand pane of the module view: the five pages, each the root of its own navigation
// controller, made once with the host and owned by it; setting `module` swaps the page shown.
// Main thread only.
class PLModuleContentController : public PLViewController {
    Q_OBJECT
public:
    enum class TransitionSubtype { none, fromTop, fromBottom };
    struct Transition {
        TransitionSubtype subtype = TransitionSubtype::none;
        int durationMilliseconds = 0;
    };

    explicit PLModuleContentController(QObject* parent = nullptr);
    ~PLModuleContentController() override;

    const std::shared_ptr<PLModuleInfo>& module() const { return module_; }
    // A row at another index than the shown one switches the page and becomes `moduleKey`.
    void setModule(std::shared_ptr<PLModuleInfo> module);

    void showViewControllerForModule(const std::shared_ptr<PLModuleInfo>& info, bool animated);
    std::shared_ptr<PLNavigationController> viewControllerForModule(const PLModuleInfo& moudle) const;

    std::shared_ptr<PLNavigationController> overview() const { return overview_; }
    std::shared_ptr<PLNavigationController> cleaner() const { return cleaner_; }
    std::shared_ptr<PLNavigationController> uninstall() const { return uninstall_; }
    std::shared_ptr<PLNavigationController> bigfile() const { return bigfile_; }
    std::shared_ptr<PLNavigationController> duplicatedfile() const { return duplicatedfile_; }

    // The page shown last in this process; it outlives every page host.
    static PLModule moduleKey();
    static void setModuleKey(PLModule key);

    // The push that brought the current page in.
    Transition lastTransition() const { return lastTransition_; }

protected:
    QWidget* loadView() override;
    void viewDidLoad() override;

private:
    std::shared_ptr<PLModuleInfo> module_;
    std::shared_ptr<PLNavigationController> overview_;
    std::shared_ptr<PLNavigationController> cleaner_;
    std::shared_ptr<PLNavigationController> uninstall_;
    std::shared_ptr<PLNavigationController> bigfile_;
    std::shared_ptr<PLNavigationController> duplicatedfile_;
    Transition lastTransition_;
};
