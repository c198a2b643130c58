/*
 * Builds the large-file page's two panes, a filter column beside the detail list, and keeps both
 * in step with a view model that it holds but does not own. Nothing reaches the model until
 * setViewModel is called. After that, choices made in either pane go to the model, and the model's
 * data comes back into the list. The callbacks stored on the child views, and the
 * selection-changed observer, each capture a QPointer, so they do nothing once the splitter is
 * gone. A tick in any file row refreshes the model, then the column, and reloads the list when the
 * current filter is in section 0.
 */
#include "KXPelorin/Main/BigFile/View/PLBigFileSplitView.h"

#include <QPointer>

#include "KXPelorin/CoreServices/BigFile/PLBigFileFilterModel.h"
#include "KXPelorin/CoreServices/BigFile/PLBigFileViewModel.h"
#include "KXPelorin/Main/BigFile/View/PLBigFileDetailCollectionViewItem.h"
#include "KXPelorin/Main/BigFile/View/PLBigFileDetailView.h"
#include "KXPelorin/Main/BigFile/View/PLBigFileFilterView.h"
#include "PLLib/Appearance/PLLabel.h"
#include "PLLib/Extension/StringExtension.h"
#include "Platform/Dispatch.h"

namespace {

using SortType = PLBigFileViewModel::SortType;

}  // namespace

PLBigFileSplitView::PLBigFileSplitView(QWidget* parent) : QSplitter(Qt::Horizontal, parent) {
    setHandleWidth(1);
    setChildrenCollapsible(false);
    setStyleSheet(QStringLiteral("QSplitter::handle { background: rgba(255, 255, 255, 26); }"));
    filterView_ = new PLBigFileFilterView;
    detailView_ = new PLBigFileDetailView;

    // The child views and the notification centre may call these closures after the splitter is
    // destroyed. The QPointer turns null at that point, so each closure returns early.
    QPointer<PLBigFileSplitView> self = this;
    // A: a bucket was chosen.
    filterView_->didSelectItem = [self](const PLBigFileFilterView::Bucket& bucket) {
        if (!self) return;
        if (self->viewModel_) self->viewModel_->setCurFilter(bucket);
        // With no model, the list is given an empty optional rather than any bucket's items.
        self->detailView_->setDataArray(self->viewModel_ ? std::optional(self->viewModel_->dataArray()) : std::nullopt);
        self->detailView_->scrollToTop();
        self->detailView_->titleLabel()->setText(
            QString::fromStdString(StringExtension::localized(bucket->title(), StringExtension::largeFiles())));
    };
    // B: the search text changed.
    filterView_->didTextChange = [self](const std::string& text) {
        if (!self) return;
        if (self->viewModel_) {
            self->viewModel_->setSearchKey(text);
            // The key must be set before reloadData, so the reload filters by the new text.
            // Reselecting the stored filter afterwards also refills the list from that bucket.
            self->viewModel_->reloadData();
        }
        self->filterView_->reloadView();
        self->selectFilter();
    };
    // Here viewModel_ is still null, so this returns at once. The panes fill only after
    // setViewModel and a later selectFilter.
    selectFilter();
    // C: a sort kind was chosen.
    detailView_->sortTypeChanged = [self](PLBigFileDetailView::SortType type) {
        if (!self || !self->viewModel_) return;
        auto* model = self->viewModel_;
        // Only size and name map directly; any other choice sorts by last-used date. The model's
        // current order is kept.
        const auto kind = type == PLBigFileDetailView::SortType::size   ? SortType::Kind::size
                          : type == PLBigFileDetailView::SortType::name ? SortType::Kind::name
                                                                        : SortType::Kind::lastUsedDate;
        model->setSortType(SortType::make(kind, model->sortType().order()));
        // Passing the same model again refills the filter column from its sections under the new
        // sort.
        self->setViewModel(model);
        self->detailView_->setDataArray(PLBigFileViewModel::sharedInstance().dataArray());
    };
    // D: an order was chosen.
    detailView_->sortOrderChanged = [self](PLBigFileDetailView::SortOrder order) {
        if (!self) return;
        auto& model = PLBigFileViewModel::sharedInstance();
        // The sort is copied and only its order is changed, so the kind chosen earlier stays.
        SortType sort = model.sortType();
        sort.setOrder(order == PLBigFileDetailView::SortOrder::descend ? SortType::SortOrder::descend
                                                                       : SortType::SortOrder::ascend);
        model.setSortType(sort);
        self->detailView_->setDataArray(model.dataArray());
    };
    // E: the empty list asked to clear the search.
    detailView_->didResetSearchKey = [self] {
        if (self) self->filterView_->resetSearchKey();
    };
    addWidget(filterView_);
    addWidget(detailView_);

    // Ticks come from the file list's rows on the main thread.
    auto& center = platform::NotificationCenter::defaultCenter();
    observer_ = platform::ObserverToken(
        center, center.addObserver(PLBigFileDetailCollectionViewItem::kSelectedStatusChanged,
                                   [self](const platform::Notification&) {
                                       if (!self) return;
                                       self->refreshSelectedData();
                                       if (self->didCellSelectedStateChanged) self->didCellSelectedStateChanged();
                                   }));
}

void PLBigFileSplitView::resizeEvent(QResizeEvent* event) {
    QSplitter::resizeEvent(event);
    // The column is 0.68 times as wide as the list.
    const int total = std::max(0, width() - handleWidth());
    // Worked example: width 1001 with a 1-pixel handle gives total 1000. The column is then
    // 680/1.68 = 404 (truncated), and the list gets 596.
    const int column = static_cast<int>(total * 0.68 / 1.68);
    setSizes({column, total - column});
}

void PLBigFileSplitView::setViewModel(PLBigFileViewModel* model) {
    viewModel_ = model;
    // A null model empties the filter column; viewModel_ is only borrowed.
    filterView_->setFilterDataArray(model ? std::optional(model->filterDataArray()) : std::nullopt);
}

void PLBigFileSplitView::reset() {
    filterView_->reset();
    detailView_->reset();
}

void PLBigFileSplitView::selectFilter() {
    if (!viewModel_) return;
    const auto path = viewModel_->getSelectedFilterIndexPath();
    filterView_->selectFilter(path);
    // If no bucket matches the stored path, the list keeps what it shows.
    if (const auto bucket = filterView_->getModelByIndexPath(path)) detailView_->setDataArray(bucket->items());
}

void PLBigFileSplitView::refreshSelectedData() {
    if (viewModel_) viewModel_->refreshSelectedData();
    filterView_->refreshSelectedData();
    // Only a section-0 filter reloads the list here; other sections keep their rows until chosen
    // again.
    if (filterView_->curFilterIndexPath().section == 0) selectFilter();
}
