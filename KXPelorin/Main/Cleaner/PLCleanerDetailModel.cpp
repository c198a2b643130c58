/*
 * Flattens one junk group into the rows of the detail outline and draws them. The model keeps
 * rows_, a flat list of item pointers with levels. setGroup builds it from the group's entries,
 * and setExpanded patches it with row insertions and removals, so the view never sees a tree. A
 * category's files are fetched once and cached in children_, which setGroup clears. That cache and
 * entries_ hold the lists rows_ takes raw pointers from. The delegate places each part of a row
 * from its level and kind through the rect helpers. paint and partAt share these helpers, so hit
 * areas match what is drawn.
 */
#include "KXPelorin/Main/Cleaner/PLCleanerDetailModel.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

#include "KXPelorin/CoreServices/Cleaner/PLCategoryItem.h"
#include "KXPelorin/CoreServices/Cleaner/PLCategorySubItem.h"
#include "KXPelorin/Main/Cleaner/CleanerViewKit.h"
#include "KXPelorin/Main/Cleaner/PLCleanOutlineView.h"
#include "PLLib/Appearance/PLFont.h"

namespace {

constexpr int kCheckSide = 16;
constexpr int kFinderSide = 20;
constexpr int kSizeInset = 20;
constexpr int kSizeWidth = 90;

// 1 shows checked, 2 mixed, and any other value unchecked.
const char* checkImage(std::uint64_t state) {
    switch (state) {
        case 1: return "icon_common_checkbox_on";
        case 2: return "icon_common_checkbox_mix";
        default: return "icon_common_checkbox_off";
    }
}

}  // namespace

PLCleanerDetailModel::PLCleanerDetailModel(QObject* parent) : QAbstractListModel(parent) {}

PLCleanerDetailModel::~PLCleanerDetailModel() = default;

// Fetches a category's files on first use and caches them; the map is mutable so const callers can
// fill it. Later calls return the cached list until setGroup clears it.
const PLCategoryItem::SubItemList& PLCleanerDetailModel::childrenOf(const PLCategoryItem* category) const {
    auto found = children_.find(category);
    if (found == children_.end()) found = children_.emplace(category, category->subItems()).first;
    return found->second;
}

void PLCleanerDetailModel::appendRows(std::vector<Row>& rows, const PLJunkGroup::Item& entry) const {
    // The entry itself is always a level-0 row.
    rows.push_back({entry.get(), 0});
    auto* category = dynamic_cast<PLCategoryItem*>(entry.get());
    // A category opens only with files in it.
    if (!category || !category->isExpand()) return;
    // Files follow their category directly, at level 1.
    for (const auto& file : childrenOf(category)) rows.push_back({file.get(), 1});
}

void PLCleanerDetailModel::setGroup(std::shared_ptr<PLJunkGroup> group) {
    // A full reset: every row is rebuilt, so the view drops the indexes it held.
    beginResetModel();
    group_ = std::move(group);
    // A null group gives an empty outline.
    entries_ = group_ ? group_->files() : PLJunkGroup::ItemList{};
    children_.clear();
    rows_.clear();
    // One row per entry at least; open categories add more.
    rows_.reserve(entries_.size());
    for (const auto& entry : entries_) appendRows(rows_, entry);
    endResetModel();
}

PLBaseCategoryItem* PLCleanerDetailModel::item(const QModelIndex& index) const {
    // An invalid or stale index gives null, which every caller in this file checks.
    if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) return nullptr;
    return rows_[index.row()].item;
}

PLCategoryItem* PLCleanerDetailModel::category(const QModelIndex& index) const {
    return dynamic_cast<PLCategoryItem*>(item(index));
}

PLCategorySubItem* PLCleanerDetailModel::subItem(const QModelIndex& index) const {
    return dynamic_cast<PLCategorySubItem*>(item(index));
}

// A linear search by pointer. An item not shown at the moment, such as a file of a closed
// category, gives an invalid index.
QModelIndex PLCleanerDetailModel::indexOf(const PLBaseCategoryItem* wanted) const {
    for (std::size_t row = 0; row < rows_.size(); ++row) {
        if (rows_[row].item == wanted) return index(static_cast<int>(row), 0);
    }
    return {};
}

int PLCleanerDetailModel::rowCount(const QModelIndex& parent) const {
    // A flat list: only the invisible root has children.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant PLCleanerDetailModel::data(const QModelIndex& index, int role) const {
    const auto* entry = item(index);
    if (!entry) return {};
    switch (role) {
        case Qt::DisplayRole: return QString::fromStdString(entry->name());
        case Qt::ToolTipRole: return cleanerui::plainToolTip(entry->path());
        // The level role is what the outline view and delegate indent by.
        case PLCleanOutlineView::kLevelRole: return rows_[index.row()].level;
        default: return {};
    }
}

// Only categories respond. shown and shows compare what is visible before and after the change. A
// category with no files, or a call that matches its state, only stores the flag and repaints its
// row. Example: closing an open category at row 3 with 5 files removes rows 4 to 8.
void PLCleanerDetailModel::setExpanded(const QModelIndex& index, bool expanded) {
    auto* category = this->category(index);
    if (!category) return;
    const int count = static_cast<int>(childrenOf(category).size());
    const bool shown = category->isExpand() && count > 0;
    const bool shows = expanded && count > 0;
    if (shown == shows) {
        category->setIsExpand(expanded);
        emit dataChanged(index, index);
        return;
    }
    const int first = index.row() + 1;
    if (shows) {
        beginInsertRows({}, first, first + count - 1);
        // The flag changes between begin and end, so it changes in the same step as rows_ inside
        // the view's notification.
        category->setIsExpand(true);
        std::vector<Row> files;
        files.reserve(count);
        for (const auto& file : childrenOf(category)) files.push_back({file.get(), 1});
        rows_.insert(rows_.begin() + first, files.begin(), files.end());
        endInsertRows();
    } else {
        beginRemoveRows({}, first, first + count - 1);
        category->setIsExpand(false);
        // The count rows after the category are the very files inserted when it opened, since
        // childrenOf returns the same cached list.
        rows_.erase(rows_.begin() + first, rows_.begin() + first + count);
        endRemoveRows();
    }
    // The category's own row repaints to flip its triangle.
    emit dataChanged(index, index);
}

// Covers the row and every following deeper row, that is, an open category's files. Example: a
// category at row 2 with 3 files open covers rows 2 to 5. For a file or a closed category it is
// just the row.
void PLCleanerDetailModel::refresh(const QModelIndex& index) {
    if (!index.isValid()) return;
    int last = index.row();
    while (last + 1 < static_cast<int>(rows_.size()) && rows_[last + 1].level > rows_[index.row()].level) ++last;
    emit dataChanged(index, this->index(last, 0));
}

PLCleanerDetailDelegate::PLCleanerDetailDelegate(PLCleanOutlineView* view, PLCleanerDetailModel* model)
    : QStyledItemDelegate(view), view_(view), model_(model) {}

QSize PLCleanerDetailDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    // Every row has the fixed 40-point height.
    return {0, PLCleanOutlineView::kRowHeight};
}

// A row spans the width, indented 16 a level; a file's content starts 16 further in.
QRect PLCleanerDetailDelegate::contentRect(const QRect& rowRect, const QModelIndex& index) const {
    // The horizontal bounds come from the viewport, not rowRect, so content spans the visible
    // width. Example: a file at level 1 starts 16 + 16 = 32 in.
    const int indent = PLCleanOutlineView::levelOf(index) * PLCleanOutlineView::kIndentPerLevel;
    QRect content(view_->viewport()->rect().left() + indent, rowRect.top(),
                  view_->viewport()->width() - indent, rowRect.height());
    if (model_->subItem(index)) content.setLeft(content.left() + 16);
    return content;
}

QRect PLCleanerDetailDelegate::expandRect(const QRect& rowRect, const QModelIndex& index) const {
    if (!model_->category(index)) return {};
    const QRect content = contentRect(rowRect, index);
    // The triangle sits 12 in, 16 square, vertically centred on the content.
    return {content.left() + 12, content.center().y() - 7, 16, 16};
}

QRect PLCleanerDetailDelegate::checkboxRect(const QRect& rowRect, const QModelIndex& index) const {
    const QRect content = contentRect(rowRect, index);
    // A category's box comes after its triangle, at 12 + 16 + 8 = 36 in. A file's box is 19 in,
    // where no triangle is drawn.
    const int left = model_->category(index) ? content.left() + 12 + 16 + 8 : content.left() + 19;
    return {left, content.center().y() - kCheckSide / 2 + 1, kCheckSide, kCheckSide};
}

QRect PLCleanerDetailDelegate::iconRect(const QRect& rowRect, const QModelIndex& index) const {
    const QRect box = checkboxRect(rowRect, index);
    const int gap = model_->category(index) ? 12 : 10;
    // The icon is 12 after a category's box and 10 after a file's, centred on rowRect.
    return {box.right() + 1 + gap, rowRect.center().y() - 11, 24, 24};
}

QRect PLCleanerDetailDelegate::sizeRect(const QRect& rowRect, const QModelIndex& index) const {
    const QRect content = contentRect(rowRect, index);
    // The size area is 90 wide, its right edge 20 in from the content's right.
    return {content.right() - kSizeInset - kSizeWidth, content.top(), kSizeWidth, content.height()};
}

QRect PLCleanerDetailDelegate::finderRect(const QRect& rowRect, const QModelIndex& index) const {
    // Only files have a Finder button, 8 to the left of the size area.
    if (!model_->subItem(index)) return {};
    const QRect size = sizeRect(rowRect, index);
    return {size.left() - 8 - kFinderSide, rowRect.center().y() - kFinderSide / 2 + 1, kFinderSide, kFinderSide};
}

PLCleanerDetailDelegate::Part PLCleanerDetailDelegate::partAt(const QRect& rowRect, const QModelIndex& index,
                                                            const QPoint& at) const {
    if (!model_->item(index)) return Part::none;
    // Tested in this order: check box, triangle, then Finder; anything else counts as the row.
    if (checkboxRect(rowRect, index).contains(at)) return Part::checkbox;
    if (expandRect(rowRect, index).contains(at)) return Part::expand;
    // The Finder button is there only while the row is under the pointer.
    if (index == view_->hoveredIndex() && finderRect(rowRect, index).contains(at)) return Part::finder;
    return Part::row;
}

void PLCleanerDetailDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                    const QModelIndex& index) const {
    const auto* entry = model_->item(index);
    if (!entry) return;
    const QRect rowRect = option.rect;
    const auto* category = model_->category(index);
    const auto* file = model_->subItem(index);
    const bool hovered = index == view_->hoveredIndex();
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (hovered) {
        QPainterPath background;
        background.addRoundedRect(QRectF(contentRect(rowRect, index)), 8, 8);
        painter->fillPath(background, cleanerui::white(0.05));
    }
    std::uint64_t state = 0;
    std::uint64_t size = 0;
    if (category) {
        // A category's state can be mixed (2); a file is only on or off.
        state = const_cast<PLCategoryItem*>(category)->stateValue();
        size = category->totalSize();
        const char* arrow =
            category->isExpand() ? "icon_common_arrow_triangle_down" : "icon_common_arrow_triangle_right";
        cleanerui::imageIcon(arrow).paint(painter, expandRect(rowRect, index));
    } else if (file) {
        state = file->selected() ? 1 : 0;
        size = file->size();
    }
    cleanerui::imageIcon(checkImage(state)).paint(painter, checkboxRect(rowRect, index));
    const QRect icon = iconRect(rowRect, index);
    cleanerui::itemIcon(entry->icon()).paint(painter, icon);

    const QRect sizeArea = sizeRect(rowRect, index);
    painter->setFont(PLFont::systemFont(14));
    painter->setPen(cleanerui::white(0.68));
    painter->drawText(sizeArea, Qt::AlignRight | Qt::AlignVCenter, cleanerui::diskSize(size));

    const QRect finder = finderRect(rowRect, index);
    // A file's title stops 40 short of the size area and a category's 8. When the Finder button is
    // drawn, the title ends 8 before it instead, 36 short of the size area.
    int titleRight = sizeArea.left() - (file ? 40 : 8);
    if (file && hovered) {
        cleanerui::imageIcon(QStringLiteral("icon_common_arrow_finder")).paint(painter, finder);
        titleRight = finder.left() - 8;
    }
    // The width is clamped at zero, so a narrow row gets an empty title rect rather than a
    // negative one.
    const QRect title(icon.right() + 1 + 8, rowRect.top(), std::max(0, titleRight - icon.right() - 8), rowRect.height());
    painter->setPen(Qt::white);
    const QString name = QString::fromStdString(entry->name());
    // Long names are cut with an ellipsis to fit the title rect.
    painter->drawText(title, Qt::AlignLeft | Qt::AlignVCenter,
                      painter->fontMetrics().elidedText(name, Qt::ElideRight, title.width()));
    painter->restore();
}
