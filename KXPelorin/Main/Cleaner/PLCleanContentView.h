#pragma once

#include <QPointer>

#include <cstdint>
#include <functional>

#include "KXPelorin/Main/Cleaner/PLCleanSplitView.h"
#include "KXPelorin/Main/Cleaner/PLCleanerCleaningView.h"
#include "KXPelorin/Main/Cleaner/PLCleanerConfirmView.h"
#include "KXPelorin/Main/Cleaner/PLCleanerRemoveFailView.h"
#include "KXPelorin/Main/Cleaner/PLCleanerTaskState.h"
#include "KXPelorin/Main/Common/View/PLOpcityGradientView.h"
#include "KXPelorin/CoreServices/Permission/AuthTaskStatus.h"
#include "Platform/NotificationCenter.h"

class PLCleanBottomView;
class PLCleanerViewModel;
class PLScannView;

// The junk page below its header, and its state hub: hears the view model's scan and clean
// reports, installs the bottom bar's actions, switches between the start or scanning view and the
// result, and leads a clean through its dialogs (confirm, cleaning, then cleaned or remove-fail).
// Main thread.
class PLCleanContentView : public PLOpcityGradientView,
                           public PLCleanerTaskState,
                           public AuthTaskStatus,
                           public PLCleanerRemoveTaskState {
    Q_OBJECT
public:
    explicit PLCleanContentView(PLCleanerViewModel& model, QWidget* parent = nullptr);
    ~PLCleanContentView() override;

    static constexpr QSize kDialogSize{720, 560};

    // Refreshes the page header with the size cleaned last time.
    std::function<void()> reloadDeleteSize;

    PLScannView* scannerView() const { return scannerView_; }
    PLCleanBottomView* bottomView() const { return bottomView_; }
    // The result view, made on first use.
    PLCleanSplitView* splitView();
    bool hasSplitView() const { return splitView_ != nullptr; }
    PLCleanerConfirmView* cleanerConfirmView() const { return cleanerConfirmView_; }
    PLCleanerCleaningView* cleaningView() const { return cleaningView_; }
    PLCleanerCleanedView* cleanedView() const { return cleanedView_; }
    PLCleanerRemoveFailView* removeFailView() const { return removeFailView_; }

    void restoreUIWithData();
    // Shows the selected size and enables Clean by the selected count; the size.
    std::uint64_t updateSize();
    // 0 the start view, 2 the result.
    void changeViewWithView(int view);

    // PLCleanerTaskState, AuthTaskStatus, PLCleanerRemoveTaskState.
    void taskStart() override;
    void taskFinished() override;
    void taskAuthed(bool authed) override;
    void taskRemoveSuccess(std::uint64_t size) override;
    void taskRemoveFail(std::int64_t count) override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void handleAction();
    void clean();
    void confirmed();
    void layoutSubviews();
    void refreshAfterChange();
    static void postEvent(int event);

    PLCleanerViewModel& model_;
    PLScannView* scannerView_ = nullptr;
    PLCleanBottomView* bottomView_ = nullptr;
    QPointer<PLCleanSplitView> splitView_;
    QPointer<PLCleanerConfirmView> cleanerConfirmView_;
    QPointer<PLCleanerCleaningView> cleaningView_;
    QPointer<PLCleanerCleanedView> cleanedView_;
    QPointer<PLCleanerRemoveFailView> removeFailView_;
    platform::ObserverToken checkedObserver_;
};
