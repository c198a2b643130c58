/*
 * Stacks the cells supplied by a data source and keeps cells it no longer shows in a pool keyed by
 * object name. reloadData first hands every current row to that pool. It then asks for the row
 * count and one cell per row, takes any handed-out cell back out of the pool, parents it to the
 * table and lays it out. layoutRows gives each row the full width and the height it asks for, then
 * sizes the table to their total.
 */
#include "KXPelorin/Main/Update/PLUpdateTableView.h"

#include <algorithm>

PLUpdateTableView::PLUpdateTableView(QWidget* parent) : QWidget(parent) {}

void PLUpdateTableView::setDataSource(NumberOfRows numberOfRows, ViewForRow viewForRow) {
    numberOfRows_ = std::move(numberOfRows);
    viewForRow_ = std::move(viewForRow);
}

QWidget* PLUpdateTableView::makeViewWithIdentifier(const QString& identifier) {
    auto it = reusable_.find(identifier);
    // Only a cell freed by an earlier reloadData can be returned, and it leaves the pool.
    if (it == reusable_.end()) return nullptr;
    QWidget* cell = it->second;
    reusable_.erase(it);
    return cell;
}

QWidget* PLUpdateTableView::viewAtRow(int row) const {
    return row >= 0 && row < numberOfRows() ? rows_[static_cast<std::size_t>(row)] : nullptr;
}

void PLUpdateTableView::reloadData() {
    for (QWidget* cell : rows_) {
        cell->hide();
        // The cell stays parented to the table and hidden; pooled cells are kept, not deleted.
        reusable_.emplace(cell->objectName(), cell);
    }
    rows_.clear();
    const int count = numberOfRows_ ? numberOfRows_() : 0;
    for (int row = 0; row < count; ++row) {
        QWidget* cell = viewForRow_ ? viewForRow_(row) : nullptr;
        // A row with no cell gets an empty widget, so the row count is always kept.
        if (!cell) cell = new QWidget;
        // A cell handed out again is no longer free.
        for (auto it = reusable_.begin(); it != reusable_.end(); ++it)
            if (it->second == cell) {
                reusable_.erase(it);
                break;
            }
        cell->setParent(this);
        rows_.push_back(cell);
    }
    layoutRows(width());
    for (QWidget* cell : rows_) cell->show();
}

void PLUpdateTableView::layoutRows(int width) {
    int y = 0;
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        QWidget* cell = rows_[i];
        // A cell that reports height-for-width is measured at this width; any other uses its size
        // hint. Negative values count as 0.
        const int h = std::max(0, cell->hasHeightForWidth() ? cell->heightForWidth(width) : cell->sizeHint().height());
        cell->setGeometry(0, y, width, h);
        // The spacing only goes between rows; heights 12, 20 and 12 give a total of 12+4+20+4+12 =
        // 52.
        y += h + (i + 1 < rows_.size() ? kRowSpacing : 0);
    }
    resize(width, y);
}
