#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

#include "KXPelorin/CoreServices/DuplicatedFile/PLDupFileViewModel.h"
#include "KXPelorin/Main/Common/PLViewController.h"

class PLDupFileBottomView;
class PLDupFileCleanedView;
class PLDupFileCleaningView;
class PLDupFileConfirmView;
class PLDupFileContentView;
class PLDupFileNotFoundView;
class PLDupFileScanningView;
class PLDupFileStartView;
class PLTaskException;
class SlidingHostView;

// The duplicate-file page: shows the view of the view model's status and runs the removal
// dialogs. Holds no page state of its own.
class PLDuplicatedFileVC : public PLViewController {
    Q_OBJECT
public:
    using EventPoster = std::function<void(int event)>;
    // Null: the shared view model and the usual event reporter.
    explicit PLDuplicatedFileVC(std::shared_ptr<PLDupFileViewModel> viewModel = nullptr, EventPoster postEvent = nullptr,
                                QObject* parent = nullptr);
    ~PLDuplicatedFileVC() override;

    void viewDidAppear();
    void viewDidDisappear();
    void startScan();
    void showViewForPageStatus(PLDupFileViewModel::PageStatus status, bool animated);
    QWidget* viewForPageStatus(PLDupFileViewModel::PageStatus status);
    PLDupFileViewModel::PageStatus pageStatus() const { return pageStatus_; }
    const std::shared_ptr<PLDupFileViewModel>& viewModel() const { return viewModel_; }
    // The length of the last slide-in, before the animation scale.
    int lastTransitionMilliseconds() const { return lastTransitionMilliseconds_; }
    // The words for a removal that left copies in place.
    static QString failureReason(const PLTaskException* exception);

    QWidget* mainView = nullptr;
    PLDupFileStartView* startView();
    PLDupFileScanningView* scanningView();
    PLDupFileContentView* splitContentView();
    PLDupFileBottomView* bottomView();
    QWidget* contentView();
    QPointer<PLDupFileConfirmView> confirmView;
    QPointer<PLDupFileCleaningView> cleaningView;
    QPointer<PLDupFileCleanedView> cleanedView;
    QPointer<PLDupFileNotFoundView> notFoundView;

protected:
    // The page host shows and hides the root view: that is the page appearing and leaving.
    bool eventFilter(QObject* watched, QEvent* event) override;
    QWidget* loadView() override;
    void viewDidLoad() override;

private:
    void pageStatusChanged(PLDupFileViewModel::PageStatus previous);
    void rescan();
    void moveToTrash();
    void confirmRemoval();
    void removalFinished(std::shared_ptr<PLTaskException> exception);
    void showCleaned();

    std::shared_ptr<PLDupFileViewModel> viewModel_;
    EventPoster postEvent_;
    PLDupFileViewModel::PageStatus pageStatus_ = PLDupFileViewModel::PageStatus::none;
    QPointer<PLDupFileStartView> startView_;
    QPointer<PLDupFileScanningView> scanningView_;
    QPointer<PLDupFileContentView> splitContentView_;
    QPointer<PLDupFileBottomView> bottomView_;
    QPointer<QWidget> contentView_;
    int lastTransitionMilliseconds_ = 0;
    std::uint64_t removalStarted_ = 0;
    std::shared_ptr<PLTaskException> removalException_;
    bool removalDone_ = false;
    // From Confirm until the removal task has finished.
    bool removalRunning_ = false;
};
