/*
 * Lists what a clean could not remove. At the top is a title with the count; below it is a
 * selection table whose rows show each file's remove error from the model, with a popover giving
 * the reason. The bottom bar holds Finish, plus a retry with administrator rights when the model
 * reports refused items. refresh re-reads refusedCount and isRetrying from the model to set the
 * buttons, so the owner calls it, or setSelectedFiles, as the retry progresses. The owner provides
 * confirmEvent and retryEvent.
 */
#include "KXPelorin/Main/Cleaner/PLCleanerRemoveFailView.h"

#include <QLabel>
#include <QPixmap>
#include <QResizeEvent>

#include "KXPelorin/CoreServices/Cleaner/PLCategorySubItem.h"
#include "KXPelorin/CoreServices/Cleaner/PLJunkGroup.h"
#include "KXPelorin/Main/Cleaner/CleanerViewKit.h"
#include "KXPelorin/Main/Cleaner/PLCleanerSelectionTree.h"
#include "KXPelorin/Main/Cleaner/PLCleanerViewModel.h"
#include "KXPelorin/Main/Common/View/PLPopoverBox.h"
#include "KXPelorin/Main/Common/View/PLPrimaryButton.h"
#include "PLLib/Appearance/PLColor.h"
#include "PLLib/Appearance/PLFont.h"
#include "PLLib/Appearance/PLImage.h"
#include "PLLib/Appearance/PLLabel.h"
#include "PLLib/Logs/PLLog.h"

namespace {

constexpr int kBarHeight = 76;
constexpr int kButtonWidth = 240;
constexpr int kButtonHeight = 44;

}  // namespace

PLCleanerRemoveFailView::PLCleanerRemoveFailView(PLCleanerViewModel& model, const QRect& frame, QWidget* parent)
    : QWidget(parent), model_(model) {
    setObjectName(QStringLiteral("PLCleanerRemoveFailView"));
    setGeometry(frame);
    setupUI();
}

void PLCleanerRemoveFailView::setupUI() {
    content_ = new QWidget(this);
    cleanerui::fill(content_, PLColor::pl_colorWithHex("#25354d"));
    titleLabel_ = PLLabel::pl_label(content_);
    titleLabel_->setFont(PLFont::boldSystemFont(20));
    titleLabel_->setTextColor(Qt::white);
    exceptionIcon_ = new QLabel(content_);
    exceptionIcon_->setPixmap(QPixmap::fromImage(PLImage::named(QStringLiteral("icon_common_exception"))));
    exceptionIcon_->setScaledContents(true);
    tableView_ = new PLCleanerSelectionView(PLCleanerSelectionDelegate::Look::removeFail, content_);
    // The error is looked up from the model each time a row is drawn, so repainting shows new
    // outcomes.
    tableView_->selectionDelegate()->errorOf = [this](const PLCategorySubItem& file) { return model_.removeError(file); };
    tableView_->warningClicked = [this](const QModelIndex& index, const QRect& mark) { showTips(index, mark); };

    bottomBar_ = new QWidget(this);
    cleanerui::fill(bottomBar_, PLColor::pl_colorWithHex("#3B5470"));
    finishButton_ = PLPrimaryButton::greyButtonWithTitle(cleanerui::text("Finish"), bottomBar_);
    connect(finishButton_, &PLPrimaryButton::clicked, this, [this] {
        if (confirmEvent) confirmEvent();
    });
    retryButton_ = PLPrimaryButton::greenButtonWithTitle(cleanerui::text("Remove with administrator rights"), bottomBar_);
    connect(retryButton_, &PLPrimaryButton::clicked, this, [this] {
        // One retry at a time, and the clean stays open until its outcome: both buttons wait for it.
        if (!retryButton_->isEnabled()) return;
        retryButton_->setEnabled(false);
        finishButton_->setEnabled(false);
        if (retryEvent) retryEvent();
        // refresh re-reads isRetrying at once; if the model is not retrying yet, both buttons are
        // enabled again.
        refresh();
    });
    refresh();
    PLLog::info("junk page: remove failed");
}

// Singular only for exactly 1; 0 uses the plural. Only the sentence is escaped, because the count
// is an integer.
void PLCleanerRemoveFailView::setTitle(std::int64_t count) {
    title_ = count;
    // The count in green, then the sentence; plain text in both parts.
    titleLabel_->setTextFormat(Qt::RichText);
    titleLabel_->setText(QStringLiteral("<span style=\"color:#00B743\">%1 </span>"
                                        "<span style=\"color:#ffffffad\">%2</span>")
                             .arg(count)
                             .arg(cleanerui::text(count == 1 ? "item needs to be removed manually"
                                                             : "items need to be removed manually")
                                      .toHtmlEscaped()));
    // The title's width comes from its size hint, so the icon after it must move.
    layoutSubviews();
}

void PLCleanerRemoveFailView::setSelectedFiles(GroupsDataSource::GroupList groups) {
    selectedFiles_ = std::move(groups);
    tableView_->setGroups(selectedFiles_);
    refresh();
}

void PLCleanerRemoveFailView::refresh() {
    // With nothing refused, the retry is hidden and Finish is centred by layoutSubviews.
    retryButton_->setVisible(model_.refusedCount() > 0);
    const bool retrying = model_.isRetrying();
    retryButton_->setEnabled(!retrying);
    finishButton_->setEnabled(!retrying);
    tableView_->viewport()->update();
    layoutSubviews();
}

// Falls back to the permission prompt when the row is not a file or the model has no error for it.
QString PLCleanerRemoveFailView::reasonFor(const QModelIndex& index) const {
    auto* model = tableView_->selectionModel();
    if (auto* file = model->file(index)) {
        if (auto error = model_.removeError(*file)) return cleanerui::removeFailText(*error);
    }
    return cleanerui::text("file.permission.prompt");
}

void PLCleanerRemoveFailView::showTips(const QModelIndex& index, const QRect& mark) {
    auto* model = tableView_->selectionModel();
    const bool removed = model->group(index) ? model->group(index)->isRemoved()
                                             : (model->item(index) && model->item(index)->isRemoved());
    // Removed groups or items get no popover.
    if (removed) return;
    auto* popover = new QWidget;
    cleanerui::fill(popover, PLColor::pl_colorWithHex("#2D3A53"));
    auto* label = PLLabel::pl_label(popover);
    label->setFont(PLFont::systemFont(12));
    label->setTextColor(PLColor::pl_colorWithHex("#FFFFFFAD"));
    label->setLineBreakMode(PLLabel::LineBreakMode::WordWrapping);
    label->setText(reasonFor(index));
    // Caps the width at 260 and pads 8 px on each side. For example, a hint of 400 gives a popover
    // 276 wide and 16 taller than the wrapped text.
    const int width = std::min(260, label->sizeHint().width());
    const int height = label->heightForWidth(width);
    label->setGeometry(8, 8, width, height);
    popover->resize(width + 16, height + 16);
    PLPopoverBox::show(popover, mark, tableView_->viewport(), PLRectEdge::minY, false);
}

void PLCleanerRemoveFailView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutSubviews();
}

// Example for 800x600: the bar starts at 524, the table at 68, and the buttons 16 below the bar's
// top. With the retry shown, it sits at x 20 (280 wide) and Finish at 540; otherwise Finish is
// centred at 280.
void PLCleanerRemoveFailView::layoutSubviews() {
    const int w = width();
    const int barTop = height() - kBarHeight;
    content_->setGeometry(0, 0, w, barTop);
    const int titleWidth = std::min(w - 48 - 22, titleLabel_->sizeHint().width());
    titleLabel_->setGeometry(24, 24, titleWidth, 28);
    exceptionIcon_->setGeometry(24 + titleWidth + 4, 26, 18, 18);
    const int tableTop = 24 + 28 + 16;
    tableView_->setGeometry(0, tableTop, w, std::max(0, barTop - tableTop));
    bottomBar_->setGeometry(0, barTop, w, kBarHeight);
    const int buttonTop = (kBarHeight - kButtonHeight) / 2;
    // isVisibleTo gives the intended visibility even before this view is shown.
    if (retryButton_->isVisibleTo(this)) {
        retryButton_->setGeometry(20, buttonTop, kButtonWidth + 40, kButtonHeight);
        finishButton_->setGeometry(w - 20 - kButtonWidth, buttonTop, kButtonWidth, kButtonHeight);
    } else {
        finishButton_->setGeometry((w - kButtonWidth) / 2, buttonTop, kButtonWidth, kButtonHeight);
    }
}
