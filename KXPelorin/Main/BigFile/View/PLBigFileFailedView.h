/*
 * Declares the dialog that lists files a removal left behind, built on PLBigFileDialogFrame. Its
 * owner sets confirmEvent and forceDeleteEvent, and the update methods refresh the title, the
 * Select All box and the "Shred Files" button from the list's model. The accessors expose the
 * child widgets and the model, so other code can read or drive them directly.
 */
#pragma once

#include <functional>

#include "KXPelorin/Main/BigFile/View/PLBigFileDialogFrame.h"
#include "Platform/NotificationCenter.h"

class PLBigFileDetailModel;
class PLCheckBoxButton;
class QLabel;
class QListView;

// Lists the files a removal could not delete, each ticked, with Select All, Cancel and "Shred
// Files" for the ticked ones. Main thread.
class PLBigFileFailedView : public PLBigFileDialogFrame {
    Q_OBJECT
public:
    explicit PLBigFileFailedView(QWidget* parent = nullptr);

    std::function<void()> confirmEvent;
    std::function<void()> forceDeleteEvent;

    void reset();
    void updateTitle();
    void updateForceDeleteButtonStatus();
    void updateSelectAllStatus();
    void selectAllClicked();
    void forceDeleteClicked();

    QLabel* countedTitle() const { return countedTitle_; }
    QListView* tableView() const { return list_; }
    PLBigFileDetailModel* model() const { return model_; }
    PLCheckBoxButton* selectAllBtn() const { return selectAll_; }
    PLPrimaryButton* forceDeleteBtn() const { return forceDelete_; }
    PLPrimaryButton* cancelButton() const { return cancel_; }

protected:
    void layoutContent() override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QLabel* countedTitle_;
    PLCheckBoxButton* selectAll_;
    QLabel* selectAllLabel_;
    QListView* list_;
    PLBigFileDetailModel* model_;
    PLPrimaryButton* cancel_;
    PLPrimaryButton* forceDelete_;
    // Keeps a notification-center registration alive for as long as the view exists.
    platform::ObserverToken observer_;
};
