/*
 * Declares the confirmation dialog. The presenter sets cancelEvent and confirmEvent, which fire
 * from Cancel and Remove, and Remove fires at most once per dialog.
 */
#pragma once

#include <functional>

#include "KXPelorin/Main/BigFile/View/PLBigFileDialogFrame.h"

class PLBigFileDetailModel;
class QListView;

// Lists the ticked files and asks to confirm their removal. Main thread.
class PLBigFileConfirmView : public PLBigFileDialogFrame {
    Q_OBJECT
public:
    explicit PLBigFileConfirmView(QWidget* parent = nullptr);

    std::function<void()> cancelEvent;
    std::function<void()> confirmEvent;

    QListView* tableView() const { return list_; }
    PLPrimaryButton* cancelButton() const { return cancel_; }
    PLPrimaryButton* removeButton() const { return remove_; }

protected:
    void layoutContent() override;

private:
    QListView* list_;
    // Filled in by makeList in the constructor; holds the selected entries.
    PLBigFileDetailModel* model_;
    PLPrimaryButton* cancel_;
    PLPrimaryButton* remove_;
};
