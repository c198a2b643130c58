/*
 * Builds the junk page's two-pane result: a fixed-width group list beside the detail of one group,
 * with the detail kept in step with the list. The list's callbacks go through navigatorWithType.
 * It records the chosen group type, then reloads the detail from the model's group of that type. A
 * check-box change reloads the detail only when it concerns the group on show, then reports
 * through updateSize. resetSplitView clears the choice, so the next reloadSplitView falls back to
 * the cache group.
 */
#include "KXPelorin/Main/Cleaner/PLCleanSplitView.h"

#include <QPointer>

#include "KXPelorin/CoreServices/Cleaner/PLJunkGroup.h"
#include "KXPelorin/Main/Cleaner/PLCleanerPageItemView.h"
#include "KXPelorin/Main/Cleaner/PLCleanerPageSliderView.h"
#include "KXPelorin/Main/Cleaner/PLCleanerViewModel.h"

PLCleanSplitView::PLCleanSplitView(PLCleanerViewModel& model, const QRect& frame, QWidget* parent)
    : QSplitter(Qt::Horizontal, parent), model_(model) {
    setObjectName(QStringLiteral("PLCleanSplitView"));
    setGeometry(frame);
    setChildrenCollapsible(false);
    setAutoFillBackground(false);
    setHandleWidth(1);
    setStyleSheet(QStringLiteral("QSplitter::handle { background: rgba(255, 255, 255, 26); }"));

    sliderView_ = new PLCleanerPageSliderView(model_, QRect(0, 0, kSliderWidth, 560));
    // The divider stays at 280 points.
    sliderView_->setFixedWidth(kSliderWidth);
    contentView_ = new PLCleanerPageItemView(model_, QRect(0, 0, 560, 560));
    addWidget(sliderView_);
    addWidget(contentView_);
    // Only the detail pane (index 1) stretches, so extra width all goes to it while the list keeps
    // its fixed width.
    setStretchFactor(1, 1);
    // Disabling the single handle stops the divider from being dragged.
    handle(1)->setEnabled(false);

    // The callbacks capture a guarded pointer, so one that runs after the split view is gone does
    // nothing.
    QPointer<PLCleanSplitView> self(this);
    sliderView_->navigatorToTab = [self](const std::shared_ptr<PLJunkGroup>& group) {
        if (self && group) self->navigatorWithType(rawValue(group->type()));
    };
    sliderView_->checkedItem = [self](const std::shared_ptr<PLJunkGroup>& group) {
        if (!self) return;
        // The detail reloads only for the group on show; a change in another group leaves it alone
        // but still reports the size change.
        if (group && self->selectedGroupType_ == rawValue(group->type())) self->reloadDataWithType(rawValue(group->type()));
        if (self->updateSize) self->updateSize();
    };
}

void PLCleanSplitView::reloadSplitView() {
    // With no group chosen yet, or after resetSplitView, the cache group is shown.
    navigatorWithType(selectedGroupType_.value_or(rawValue(PLJunkGroupType::cache)));
    sliderView_->reloadData();
}

void PLCleanSplitView::reloadDataWithType(std::uint64_t type) {
    // A type the model has no group for leaves the detail as it was.
    if (auto group = model_.groupWithType(type)) contentView_->reloadData(group);
}

void PLCleanSplitView::navigatorWithType(std::uint64_t type) {
    // The type is stored even when no group matches, and checkedItem compares against it from then
    // on.
    selectedGroupType_ = type;
    reloadDataWithType(type);
}
