/*
 * Keeps a real widget over each visible item of the outline and reuses widgets that have scrolled
 * away. layoutRows walks the items from the top of the viewport down with indexBelow, keeps the
 * widget already shown for an item, asks viewFor for the others and recycles whatever is left over
 * into a per-identifier free queue. It runs after geometry updates, scrolling, expanding,
 * collapsing and reloadRows. The delegate paints nothing and only supplies row heights.
 */
#include "KXPelorin/Main/Uninstall/Views/PLRowOutlineView.h"

#include <QAbstractItemModel>
#include <QScrollBar>
#include <QStyledItemDelegate>

#include <algorithm>

namespace {

constexpr const char* kIdentifier = "reuseIdentifier";

// Rows are widgets: the delegate only gives their heights.
class RowHeights : public QStyledItemDelegate {
public:
    RowHeights(PLRowOutlineView* outline) : QStyledItemDelegate(outline), outline_(outline) {}
    void paint(QPainter*, const QStyleOptionViewItem&, const QModelIndex&) const override {}
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override {
        // The width of 1 does not limit the row; the height comes from heightOfRow, or 20 while no
        // handler is installed.
        return QSize(1, outline_->heightOfRow ? outline_->heightOfRow(index) : 20);
    }

private:
    PLRowOutlineView* outline_;
};

}  // namespace

PLRowOutlineView::PLRowOutlineView(QWidget* parent) : PLOutlineView(parent) {
    // The delegate is parented to the outline, so it is deleted with it.
    setItemDelegate(new RowHeights(this));
    setUniformRowHeights(false);
    // The view itself never selects, edits or takes focus.
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFocusPolicy(Qt::NoFocus);
    // Expanding or collapsing moves the items below, so every widget is placed again.
    connect(this, &QTreeView::expanded, this, [this] { layoutRows(); });
    connect(this, &QTreeView::collapsed, this, [this] { layoutRows(); });
}

void PLRowOutlineView::setIdentifier(QWidget* row, const QString& identifier) {
    row->setProperty(kIdentifier, identifier);
}

QString PLRowOutlineView::identifier(const QWidget* row) { return row->property(kIdentifier).toString(); }

// Hands back the widget recycled last for that identifier. Null means none is free, and viewFor
// must build a new one.
QWidget* PLRowOutlineView::makeView(const QString& identifier) {
    auto found = free_.find(identifier);
    if (found == free_.end() || found->empty()) return nullptr;
    QWidget* row = found->back();
    found->pop_back();
    return row;
}

void PLRowOutlineView::recycle(QWidget* row) {
    // The widget stays parented to the viewport while hidden. It comes back only through makeView.
    row->hide();
    free_[identifier(row)].push_back(row);
}

void PLRowOutlineView::reloadRows() {
    // Emptying shown_ first means layoutRows matches nothing, so viewFor binds every visible item
    // again to current data.
    for (auto& [index, row] : shown_) recycle(row);
    shown_.clear();
    // Laying the items out first makes visualRect match the model before the widgets are placed.
    doItemsLayout();
    layoutRows();
}

QWidget* PLRowOutlineView::viewAtRow(const QModelIndex& index) const {
    // A persistent index whose item is gone is invalid, so it never matches.
    for (const auto& [shown, row] : shown_)
        if (shown.isValid() && shown == index) return row;
    return nullptr;
}

std::vector<QWidget*> PLRowOutlineView::shownRows() const {
    std::vector<std::pair<int, QWidget*>> rows;
    for (const auto& [index, row] : shown_) rows.emplace_back(row->y(), row);
    // Sorting by the widgets' y positions gives top-to-bottom order, whatever order shown_ holds.
    std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<QWidget*> out;
    for (const auto& [y, row] : rows) out.push_back(row);
    return out;
}

void PLRowOutlineView::updateGeometries() {
    PLOutlineView::updateGeometries();
    // Changed geometry or scrolling moves the visual rects, so the widgets follow.
    layoutRows();
}

void PLRowOutlineView::scrollContentsBy(int dx, int dy) {
    PLOutlineView::scrollContentsBy(dx, dy);
    layoutRows();
}

void PLRowOutlineView::layoutRows() {
    // Binding a row may lay the outline out again.
    if (laying_ || !model()) return;
    laying_ = true;
    std::vector<std::pair<QPersistentModelIndex, QWidget*>> keep;
    const QRect area = viewport()->rect();
    // If no item lies at the viewport's top-left point, the walk starts from the first root row.
    QModelIndex index = indexAt(QPoint(0, 0));
    if (!index.isValid() && model()->rowCount(rootIndex()) > 0) index = model()->index(0, 0, rootIndex());
    for (; index.isValid(); index = indexBelow(index)) {
        const QRect rect = visualRect(index);
        // The walk stops at the first item that starts below the viewport. Items above it, and
        // items with zero height, are skipped.
        if (rect.top() > area.bottom()) break;
        if (rect.bottom() < area.top() || rect.isEmpty()) continue;
        QWidget* row = nullptr;
        auto found = std::find_if(shown_.begin(), shown_.end(),
                                  [&index](const auto& entry) { return entry.first.isValid() && entry.first == index; });
        if (found != shown_.end()) {
            row = found->second;
            // Removing the match from shown_ leaves only the widgets that are no longer visible.
            shown_.erase(found);
        } else if (viewFor) {
            row = viewFor(index);
            // A null from viewFor leaves that item without a widget until the next layout.
            if (!row) continue;
            // visualRect is in viewport coordinates, so the widget must be a child of the
            // viewport.
            row->setParent(viewport());
        }
        if (!row) continue;
        row->setGeometry(rect);
        row->show();
        keep.emplace_back(QPersistentModelIndex(index), row);
    }
    // Widgets still in shown_ did not match any visible item, so they go back to the free queue.
    for (auto& [index, row] : shown_) recycle(row);
    shown_ = std::move(keep);
    laying_ = false;
}
