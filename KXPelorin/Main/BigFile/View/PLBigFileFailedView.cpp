/*
 * Dialog listing the entries whose deletion failed, read from the shared PLBigFileViewModel. The
 * state is kept on the entries themselves as isFailedChecked flags. The list cells change these
 * flags and post kFailedSelectedStatusChanged; the observer then refreshes the Shred button, the
 * select-all box and the list. Select All writes the flags directly and refreshes the same parts.
 * Cancel reports through confirmEvent, and Shred reports through forceDeleteEvent only while at
 * least one entry is ticked.
 */
#include "KXPelorin/Main/BigFile/View/PLBigFileFailedView.h"

#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QPointer>

#include "KXPelorin/CoreServices/BigFile/PLBigFileViewModel.h"
#include "KXPelorin/CoreServices/BigFile/PLLargeFileScanningResultEntry.h"
#include "KXPelorin/Main/BigFile/View/PLBigFileDetailCollectionViewItem.h"
#include "KXPelorin/Main/BigFile/View/PLBigFileSelectedTableCell.h"
#include "KXPelorin/Main/BigFile/View/PLCheckBoxButton.h"
#include "KXPelorin/Main/Common/View/PLPrimaryButton.h"
#include "PLLib/Appearance/PLColor.h"
#include "PLLib/Appearance/PLFont.h"
#include "PLLib/Appearance/PLLabel.h"
#include "KXPelorin/Main/Common/View/PLDialogBox.h"


// The frame's title is hidden and replaced by a rich-text label, because the count is shown in its
// own colour.
PLBigFileFailedView::PLBigFileFailedView(QWidget* parent) : PLBigFileDialogFrame("#1D2B40", QString(), parent) {
    titleLabel()->hide();
    countedTitle_ = new QLabel(contentArea());
    countedTitle_->setTextFormat(Qt::RichText);
    countedTitle_->setWordWrap(true);
    updateTitle();
    selectAll_ = new PLCheckBoxButton(contentArea());
    // Mixed state is allowed so the box can show that only some entries are ticked.
    selectAll_->setAllowsMixedState(true);
    connect(selectAll_, &QAbstractButton::clicked, this, [this] { selectAllClicked(); });
    selectAllLabel_ = PLLabel::pl_label(contentArea());
    static_cast<PLLabel*>(selectAllLabel_)->setTextColor(PLColor::pl_color("#FFFFFF"));
    selectAllLabel_->setFont(PLFont::systemFont(14));
    selectAllLabel_->setText(largeFiles("Select All"));
    list_ = PLBigFileSelectedTableCell::makeList(contentArea(), model_, PLBigFileSelectedTableCell::CellType::FailedTryDelete);
    model_->setEntries(PLBigFileViewModel::sharedInstance().failedDataArray());
    cancel_ = addLeftButton(largeFiles("Cancel"));
    PLDialogBox::setCancelButton(cancel_);
    forceDelete_ = addRightButton(largeFiles("Shred Files"));
    connect(cancel_, &QAbstractButton::clicked, this, [this] {
        if (confirmEvent) confirmEvent();
    });
    connect(forceDelete_, &QAbstractButton::clicked, this, [this] { forceDeleteClicked(); });
    updateForceDeleteButtonStatus();
    updateSelectAllStatus();

    // The QPointer guard makes a notification that arrives after the view is destroyed do nothing.
    QPointer<PLBigFileFailedView> self = this;
    auto& center = platform::NotificationCenter::defaultCenter();
    observer_ = platform::ObserverToken(
        center, center.addObserver(PLBigFileSelectedTableCell::kFailedSelectedStatusChanged,
                                   [self](const platform::Notification&) {
                                       if (!self) return;
                                       self->updateForceDeleteButtonStatus();
                                       self->updateSelectAllStatus();
                                       self->list_->viewport()->update();
                                   }));
}

// The title width is capped at 672, which is 720 - 48, and its height is taken from word wrap.
// With content 720 × 484 and a title 60 high: the box top is 24 + 60 + 24 = 108, the list starts
// at 132 and is 352 high.
void PLBigFileFailedView::layoutContent() {
    countedTitle_->setGeometry(24, 24, std::min(672, std::max(0, contentArea()->width() - 48)),
                               countedTitle_->heightForWidth(std::min(672, contentArea()->width() - 48)));
    const int boxTop = countedTitle_->geometry().bottom() + 1 + 24;
    selectAll_->setGeometry(24, boxTop, 16, 16);
    selectAllLabel_->setGeometry(24 + 16 + 16, boxTop - 1, 80, 18);
    const int top = boxTop + 16 + 8;
    list_->setGeometry(0, top, contentArea()->width(), std::max(0, contentArea()->height() - top));
}

// Accepting every press keeps clicks on empty parts of the dialog from passing to the widgets
// behind it.
void PLBigFileFailedView::mousePressEvent(QMouseEvent* event) { event->accept(); }

// Reloads from the view model, then lays out again, because a new count can change the title's
// wrapped height.
void PLBigFileFailedView::reset() {
    model_->setEntries(PLBigFileViewModel::sharedInstance().failedDataArray());
    updateTitle();
    updateForceDeleteButtonStatus();
    updateSelectAllStatus();
    layoutContent();
}

void PLBigFileFailedView::updateTitle() {
    const auto count = PLBigFileViewModel::sharedInstance().failedDataArray().size();
    // One file reads in the singular.
    const char* key = count == 1 ? "powerfully or remove it manually.one" : "powerfully or remove it manually";
    countedTitle_->setText(numberLine(key, count, QString(), PLColor::pl_color("#FFFFFF"),
                                      PLColor::pl_color("#00B743"), true, 20));
}

void PLBigFileFailedView::updateForceDeleteButtonStatus() {
    bool any = false;
    // Shred is enabled while at least one failed entry is ticked.
    for (const auto& entry : PLBigFileViewModel::sharedInstance().failedDataArray()) any = any || entry->isFailedChecked();
    forceDelete_->setEnabled(any);
}

void PLBigFileFailedView::updateSelectAllStatus() {
    const auto entries = PLBigFileViewModel::sharedInstance().failedDataArray();
    std::size_t ticked = 0;
    for (const auto& entry : entries) ticked += entry->isFailedChecked() ? 1 : 0;
    // The box shows 0 when nothing is ticked (including an empty list), 1 when all are ticked, and
    // -1 otherwise; 2 of 3 gives -1.
    selectAll_->setState(ticked == 0 ? 0 : ticked == entries.size() ? 1 : -1);
}

// All flags are set to the box's state and the list is repainted. No notification is posted, so
// other observers of the flags are not told.
void PLBigFileFailedView::selectAllClicked() {
    // The click has moved the box on already; mixed means "tick all".
    if (selectAll_->state() == -1) selectAll_->setState(1);
    const bool on = selectAll_->state() == 1;
    for (const auto& entry : PLBigFileViewModel::sharedInstance().failedDataArray()) entry->setIsFailedChecked(on);
    list_->viewport()->update();
    updateForceDeleteButtonStatus();
}

// The enabled check guards against calls made other than by a real click.
void PLBigFileFailedView::forceDeleteClicked() {
    if (forceDelete_->isEnabled() && forceDeleteEvent) forceDeleteEvent();
}
