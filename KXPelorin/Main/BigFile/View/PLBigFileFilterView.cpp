/*
 * Builds the filter column: a search bar over a PLCollectionView backed by PLBigFileFilterRows and
 * the filter delegate. Data arrives through setFilterDataArray. reloadView then rebuilds the rows
 * from the shared view model's section count and reapplies that model's selected path. A user
 * selection travels from currentRowChanged through didSelectRow to didSelectItem. While rows are
 * rebuilt or selected in code, selecting_ is set, so those changes do not reach didSelectRow.
 */
#include "KXPelorin/Main/BigFile/View/PLBigFileFilterView.h"

#include <QItemSelectionModel>
#include <QListView>
#include <QResizeEvent>
#include <QScrollBar>

#include "KXPelorin/CoreServices/BigFile/PLBigFileFilterModel.h"
#include "KXPelorin/Main/BigFile/View/PLBigFileFilterCollectionViewItem.h"
#include "KXPelorin/Main/Common/View/PLSearchBar.h"
#include "KXPelorin/Main/BigFile/View/PLCollectionView.h"

PLBigFileFilterView::PLBigFileFilterView(QWidget* parent) : QWidget(parent) {
    searchBar_ = new PLSearchBar(this);
    searchBar_->setCornerRadius(8);
    searchBar_->textDidChange = [this](const QString& text) {
        if (didTextChange) didTextChange(text.toStdString());
    };
    list_ = new PLCollectionView(this);
    // The rows model and the delegate are parented to the list, so both are deleted with it.
    rows_ = new PLBigFileFilterRows(list_);
    list_->setModel(rows_);
    list_->setItemDelegate(new PLBigFileFilterCollectionViewItem(list_));
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    connect(list_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                if (!selecting_) didSelectRow(current.row());
            });
}

void PLBigFileFilterView::resizeEvent(QResizeEvent* event) {
    // Layout: 16 px margins and a 28-high search bar, with the list starting at y 60 and filling
    // the rest of the height.
    searchBar_->setGeometry(16, 16, std::max(0, width() - 32), 28);
    list_->setGeometry(0, 16 + 28 + 16, width(), std::max(0, height() - 60));
    list_->doItemsLayout();
    // A new width re-chooses the bucket, which refills the file list.
    if (event && event->oldSize().width() != event->size().width()) reloadView();
}

void PLBigFileFilterView::setFilterDataArray(std::optional<std::vector<Bucket>> sections) {
    filterDataArray_ = std::move(sections);
    reloadView();
}

void PLBigFileFilterView::reloadView() {
    // With no data the count is 0 and no rows are built.
    const long count = filterDataArray_ ? PLBigFileViewModel::sharedInstance().filterSectionCount() : 0;
    // The model reset can move the current index and emit currentRowChanged; the flag keeps that
    // from counting as a user pick.
    selecting_ = true;
    rows_->setSections(filterDataArray_.value_or(std::vector<Bucket>{}), count);
    selecting_ = false;
    selectFilter();
    // The list is hidden only when there is exactly one section. With zero sections it stays
    // visible and is empty.
    list_->setHidden(count == 1);
}

PLBigFileFilterView::Bucket PLBigFileFilterView::getModelByIndex(std::size_t index) const {
    // Returns null when there is no data or the index is past the end. getModelByIndexPath checks
    // both levels the same way.
    if (!filterDataArray_ || index >= filterDataArray_->size()) return nullptr;
    return (*filterDataArray_)[index];
}

PLBigFileFilterView::Bucket PLBigFileFilterView::getModelByIndexPath(IndexPath path) const {
    const auto section = getModelByIndex(path.section);
    if (!section || path.item >= section->buckets().size()) return nullptr;
    return section->buckets()[path.item];
}

void PLBigFileFilterView::selectFilter(IndexPath path) {
    // The path is stored even when no row matches it; in that case the selection is cleared. This
    // overload never calls didSelectItem.
    curFilterIndexPath_ = path;
    const int row = rows_->rowOf(path.section, path.item);
    selecting_ = true;
    if (row >= 0) list_->selectionModel()->setCurrentIndex(rows_->index(row), QItemSelectionModel::ClearAndSelect);
    else list_->selectionModel()->clear();
    selecting_ = false;
}

void PLBigFileFilterView::selectFilter() {
    const IndexPath path = PLBigFileViewModel::sharedInstance().getSelectedFilterIndexPath();
    selectFilter(path);
    // The selection signal is suppressed here, so this method reports the view model's bucket to
    // didSelectItem itself.
    if (const auto bucket = getModelByIndexPath(path); bucket && didSelectItem) didSelectItem(bucket);
}

void PLBigFileFilterView::didSelectRow(int row) {
    const auto* found = rows_->rowAt(row);
    if (!found || found->item < 0) return;
    curFilterIndexPath_ = {static_cast<std::size_t>(found->item), found->section};
    if (didSelectItem && found->model) didSelectItem(found->model);
}

// selecting_ is left unset, so the resulting currentRowChanged runs didSelectRow as a real click
// would. If that row is already current, Qt emits nothing.
void PLBigFileFilterView::clickBucket(IndexPath path) {
    const int row = rows_->rowOf(path.section, path.item);
    if (row >= 0) list_->selectionModel()->setCurrentIndex(rows_->index(row), QItemSelectionModel::ClearAndSelect);
}

void PLBigFileFilterView::refreshSelectedData() {
    // The first section's sizes, and whether it holds "Selected", change with a tick.
    const long count = filterDataArray_ ? PLBigFileViewModel::sharedInstance().filterSectionCount() : 0;
    selecting_ = true;
    rows_->setSections(filterDataArray_.value_or(std::vector<Bucket>{}), count);
    selecting_ = false;
    // Reselects the locally stored path rather than the view model's path, and does not call
    // didSelectItem.
    selectFilter(curFilterIndexPath_);
}

void PLBigFileFilterView::reset() {
    // Unlike resetSearchKey, this does not report the emptied text through didTextChange.
    searchBar_->resetSearBar();
    list_->verticalScrollBar()->setValue(0);
}

void PLBigFileFilterView::resetSearchKey() {
    searchBar_->resetSearBar();
    if (didTextChange) didTextChange("");
}
