#pragma once

#include <QPointer>
#include <QWidget>

#include <memory>

#include "KXPelorin/CoreServices/Uninstaller/Models/PLAUViewModel.h"
#include "KXPelorin/Main/Base/PLBaseViewController.h"

class PLAUBottomView;
class PLAUConfirmView;
class PLAUContentView;
class PLAUEmptyView;
class PLAURemovedView;
class PLAURemoveExceptionView;
class PLAURemovingView;
class PLAUScanningView;
class PLTaskException;
class SlidingHostView;

// The uninstaller page: shows the view of the view model's page status and runs the uninstall
// flow, confirm → removing → remove-exception or removed → satisfaction prompt. Main thread.
class PLAppUninstallerController : public PLBaseViewController {
    Q_OBJECT
public:
    using Status = PLAUViewModel::PageStatus;
    // The page shows `viewModel`: the program's holds the scan for the program's life.
    explicit PLAppUninstallerController(std::shared_ptr<PLAUViewModel> viewModel, QObject* parent = nullptr);
    ~PLAppUninstallerController() override;

    SlidingHostView* mainView() const { return mainView_; }
    PLAURemovingView* removingView();
    PLAURemovedView* removedView();
    PLAURemoveExceptionView* removedExceptionView();
    PLAUContentView* splitContentView();
    PLAUBottomView* bottomView();
    QWidget* contentView();
    PLAUEmptyView* emptyView();
    PLAUScanningView* scanningView();
    // The confirm dialog of the running uninstall, while it exists.
    PLAUConfirmView* confirmView() const;
    // The page's view model; the first use installs the status handler.
    const std::shared_ptr<PLAUViewModel>& viewModel();

    void startAppsScanTask();
    void showViewForPageStatus(Status status, bool animated);
    QWidget* viewForPageStatus(Status status);
    Status pageStatus() const { return pageStatus_; }
    // The length of the last reveal, before the animation scale.
    int lastTransitionMilliseconds() const { return lastTransitionMilliseconds_; }

protected:
    QWidget* loadView() override;
    void viewDidLoad() override;

private:
    void pageStatusChanged(Status previous);
    void rescan();
    void uninstall();
    void cancel();
    void confirm();
    void removalCompleted(const std::shared_ptr<PLTaskException>& exception);
    void removeFinished();
    void exceptionConfirmed();
    void showRemoved();
    void done();

    std::shared_ptr<PLAUViewModel> model_;
    std::shared_ptr<PLAUViewModel> viewModel_;
    SlidingHostView* mainView_ = nullptr;
    QPointer<PLAURemovingView> removingView_;
    QPointer<PLAURemovedView> removedView_;
    QPointer<PLAURemoveExceptionView> removedExceptionView_;
    QPointer<PLAUContentView> splitContentView_;
    QPointer<PLAUBottomView> bottomView_;
    QPointer<QWidget> contentView_;
    QPointer<PLAUEmptyView> emptyView_;
    QPointer<PLAUScanningView> scanningView_;
    QPointer<PLAUConfirmView> confirmView_;
    Status pageStatus_ = Status::none;
    int lastTransitionMilliseconds_ = 0;
    // Set from the confirmation until the removing bar has completed once.
    bool removing_ = false;
};
