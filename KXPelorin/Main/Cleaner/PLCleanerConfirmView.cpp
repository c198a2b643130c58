/*
 * Builds the confirmation dialog: a title and a selection tree in the content area, with Cancel on
 * the left and Remove on the right of the bottom bar. setSelectedFiles stores the groups and hands
 * them to the tree. The two buttons only call cancelEvent and confirmEvent, which the owner sets.
 * All geometry comes from fixed offsets recomputed on every resize.
 */
#include "KXPelorin/Main/Cleaner/PLCleanerConfirmView.h"

#include <QResizeEvent>

#include "KXPelorin/Main/Cleaner/CleanerViewKit.h"
#include "KXPelorin/Main/Cleaner/PLCleanerSelectionTree.h"
#include "KXPelorin/Main/Common/View/PLPrimaryButton.h"
#include "PLLib/Appearance/PLColor.h"
#include "PLLib/Appearance/PLFont.h"
#include "PLLib/Appearance/PLLabel.h"
#include "PLLib/Logs/PLLog.h"
#include "KXPelorin/Main/Common/View/PLDialogBox.h"

namespace {

constexpr int kBarHeight = 76;
constexpr int kButtonWidth = 240;
constexpr int kButtonHeight = 44;

}  // namespace

PLCleanerConfirmView::PLCleanerConfirmView(const QRect& frame, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("PLCleanerConfirmView"));
    setGeometry(frame);
    setupUI();
}

void PLCleanerConfirmView::setupUI() {
    content_ = new QWidget(this);
    cleanerui::fill(content_, PLColor::pl_colorWithHex("#25354d"));
    titleLabel_ = PLLabel::pl_label(content_);
    titleLabel_->setFont(PLFont::boldSystemFont(20));
    titleLabel_->setTextColor(Qt::white);
    titleLabel_->setText(cleanerui::text("Are you sure you want to remove the following content?"));
    // The tree uses its confirm look.
    tableView_ = new PLCleanerSelectionView(PLCleanerSelectionDelegate::Look::confirm, content_);

    bottomBar_ = new QWidget(this);
    cleanerui::fill(bottomBar_, PLColor::pl_colorWithHex("#3B5470"));
    cancelButton_ = PLPrimaryButton::greyButtonWithTitle(cleanerui::text("Cancel"), bottomBar_);
    // Cancel is registered with PLDialogBox as the cancel button.
    PLDialogBox::setCancelButton(cancelButton_);
    removeButton_ = PLPrimaryButton::greenButtonWithTitle(cleanerui::text("Remove"), bottomBar_);
    connect(cancelButton_, &PLPrimaryButton::clicked, this, [this] {
        if (cancelEvent) cancelEvent();
    });
    connect(removeButton_, &PLPrimaryButton::clicked, this, [this] {
        // With no confirmEvent set, a click is ignored and Remove stays enabled.
        if (!confirmEvent) return;
        // One removal per dialog: a second click (a double click) starts nothing more.
        removeButton_->setEnabled(false);
        confirmEvent();
    });
    PLLog::info("junk page: confirm");
}

void PLCleanerConfirmView::setSelectedFiles(GroupsDataSource::GroupList groups) {
    selectedFiles_ = std::move(groups);
    // The tree is fed from the stored list, so selectedFiles() reports the groups on show.
    tableView_->setGroups(selectedFiles_);
}

void PLCleanerConfirmView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const int w = width();
    const int barTop = height() - kBarHeight;
    content_->setGeometry(0, 0, w, barTop);
    titleLabel_->setGeometry(24, 24, w - 48, 28);
    const int tableTop = 24 + 28 + 16;
    // The tree fills the space between title and bar. In a 560-high dialog that runs from 68 down
    // to 484. Its height is clamped at zero below a dialog height of 144.
    tableView_->setGeometry(0, tableTop, w, std::max(0, barTop - tableTop));
    bottomBar_->setGeometry(0, barTop, w, kBarHeight);
    const int buttonTop = (kBarHeight - kButtonHeight) / 2;
    cancelButton_->setGeometry(20, buttonTop, kButtonWidth, kButtonHeight);
    // Remove mirrors Cancel, 20 in from the right edge.
    removeButton_->setGeometry(w - 20 - kButtonWidth, buttonTop, kButtonWidth, kButtonHeight);
}
