/*
 * Builds the removal confirmation: a list of the view model's currently selected entries fills the
 * content area under the title. Cancel is registered with the dialog box. Remove disables itself
 * and then calls confirmEvent.
 */
#include "KXPelorin/Main/BigFile/View/PLBigFileConfirmView.h"

#include <QListView>

#include "KXPelorin/CoreServices/BigFile/PLBigFileViewModel.h"
#include "KXPelorin/Main/BigFile/View/PLBigFileDetailCollectionViewItem.h"
#include "KXPelorin/Main/BigFile/View/PLBigFileSelectedTableCell.h"
#include "KXPelorin/Main/Common/View/PLPrimaryButton.h"
#include "PLLib/Appearance/PLLabel.h"
#include "KXPelorin/Main/Common/View/PLDialogBox.h"

using CellType = PLBigFileSelectedTableCell::CellType;

PLBigFileConfirmView::PLBigFileConfirmView(QWidget* parent)
    : PLBigFileDialogFrame("#293D57", largeFiles("Are you sure you want to remove the following content？"), parent) {
    // makeList fills in model_ through its argument, so it must run before setEntries.
    list_ = PLBigFileSelectedTableCell::makeList(contentArea(), model_, PLBigFileSelectedTableCell::CellType::Selected);
    model_->setEntries(PLBigFileViewModel::sharedInstance().selectedDataArray());
    cancel_ = addLeftButton(largeFiles("Cancel"));
    PLDialogBox::setCancelButton(cancel_);
    remove_ = addRightButton(largeFiles("Remove"));
    connect(cancel_, &QAbstractButton::clicked, this, [this] {
        if (cancelEvent) cancelEvent();
    });
    connect(remove_, &QAbstractButton::clicked, this, [this] {
        // Without a confirm handler, Remove stays enabled and does nothing.
        if (!confirmEvent) return;
        // One removal per dialog: a second click (a double click) starts nothing more.
        remove_->setEnabled(false);
        confirmEvent();
    });
}

// The list takes all the height below the title plus a 16-pixel gap; the max gives height 0 when
// the area is shorter.
void PLBigFileConfirmView::layoutContent() {
    const int top = titleLabel()->geometry().bottom() + 1 + 16;
    list_->setGeometry(0, top, contentArea()->width(), std::max(0, contentArea()->height() - top));
}

