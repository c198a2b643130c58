/*
 * Turns the filter sections into one flat list model and paints each of its rows. setSections
 * emits a header row for every section after the first, then that section's bucket rows. The
 * delegate looks each index up with rowAt. It draws a 36-high text line for a header, and a
 * 40-high rounded cell with icon, title and size for a bucket. Headers are enabled but not
 * selectable, so a selection can only land on a bucket.
 */
#include "KXPelorin/Main/BigFile/View/PLBigFileFilterCollectionViewItem.h"

#include <QAbstractItemView>
#include <QPainter>
#include <QPainterPath>

#include "KXPelorin/CoreServices/BigFile/PLBigFileFilterModel.h"
#include "PLLib/Appearance/PLColor.h"
#include "PLLib/Appearance/PLFont.h"
#include "PLLib/Appearance/PLImage.h"
#include "PLLib/Extension/NSStringExtension.h"
#include "PLLib/Extension/StringExtension.h"

namespace {

constexpr int kHeaderHeight = 36;
// A bucket row is kItemHeight for the cell plus kLineSpacing of gap below it, so sizeHint gives
// 48.
constexpr int kItemHeight = 40;
constexpr int kLineSpacing = 8;

// Titles are keys looked up in the large-files string table, not text shown as it stands.
QString translated(const std::string& key) {
    return QString::fromStdString(StringExtension::localized(key, StringExtension::largeFiles()));
}

}  // namespace

// Sections from index sectionCount on are ignored, so a zero or negative count yields no rows.
// Example: three sections with 4, 2 and 3 buckets and sectionCount 2 give 4 buckets, then section
// 1's header, then 2 buckets, which is 7 rows. A header row carries the section itself as its
// model, so its title is the header text.
void PLBigFileFilterRows::setSections(const std::vector<Bucket>& sections, long sectionCount) {
    beginResetModel();
    rows_.clear();
    for (std::size_t s = 0; s < sections.size() && static_cast<long>(s) < sectionCount; ++s) {
        if (s > 0) rows_.push_back({s, -1, sections[s]});
        const auto& buckets = sections[s]->buckets();
        for (std::size_t i = 0; i < buckets.size(); ++i) rows_.push_back({s, static_cast<long>(i), buckets[i]});
    }
    endResetModel();
}

// Out-of-range rows give nullptr, so every caller handles stale or negative indexes. The pointer
// stays valid only until the next setSections.
const PLBigFileFilterRows::Row* PLBigFileFilterRows::rowAt(int row) const {
    if (row < 0 || static_cast<std::size_t>(row) >= rows_.size()) return nullptr;
    return &rows_[static_cast<std::size_t>(row)];
}

// Linear search that returns the first row whose section and item both match.
int PLBigFileFilterRows::rowOf(std::size_t section, std::size_t item) const {
    for (std::size_t r = 0; r < rows_.size(); ++r)
        if (rows_[r].section == section && rows_[r].item == static_cast<long>(item)) return static_cast<int>(r);
    return -1;
}

// A flat list: only the invisible root has children.
int PLBigFileFilterRows::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant PLBigFileFilterRows::data(const QModelIndex& index, int role) const {
    const Row* row = rowAt(index.row());
    // Only DisplayRole answers, and for a header it gives the section's title.
    if (!row || !row->model || role != Qt::DisplayRole) return {};
    return translated(row->model->title());
}

Qt::ItemFlags PLBigFileFilterRows::flags(const QModelIndex& index) const {
    const Row* row = rowAt(index.row());
    if (!row) return Qt::NoItemFlags;
    return row->item < 0 ? Qt::ItemIsEnabled : Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

QRect PLBigFileFilterCollectionViewItem::backRect(const QRect& cell) {
    // Insets the cell 16 px on each side and pins it to the top of the row, leaving the 8 px
    // spacing unpainted. Example: a row at x 0 and width 300 gives a cell at x 16, width 268.
    return QRect(cell.x() + 16, cell.y(), cell.width() - 32, kItemHeight);
}

QColor PLBigFileFilterCollectionViewItem::fillFor(bool selected, bool hovered) {
    // Selection takes precedence over hover; a plain cell is fully transparent.
    if (selected) return PLColor::pl_color(0x00DA4A, 0.15);
    return PLColor::pl_color(0xFFFFFF, hovered ? 0.05 : 0.0);
}

QString PLBigFileFilterCollectionViewItem::sizeText(std::uint64_t bytes) {
    // Zero bytes gives an empty string, so a bucket with no size shows no size text.
    return bytes == 0 ? QString() : QString::fromStdString(NSStringExtension::pl_stringFromDiskSize(static_cast<double>(bytes)));
}

QSize PLBigFileFilterCollectionViewItem::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const auto* rows = qobject_cast<const PLBigFileFilterRows*>(index.model());
    const auto* row = rows ? rows->rowAt(index.row()) : nullptr;
    const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
    // The width comes from the view's viewport so that cells span the column; the option rectangle
    // is the fallback when the widget is not an item view.
    const int width = view ? view->viewport()->width() : option.rect.width();
    if (row && row->item < 0) return {width, kHeaderHeight};
    return {width, kItemHeight + kLineSpacing};
}

void PLBigFileFilterCollectionViewItem::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                               const QModelIndex& index) const {
    const auto* rows = qobject_cast<const PLBigFileFilterRows*>(index.model());
    const auto* row = rows ? rows->rowAt(index.row()) : nullptr;
    if (!row || !row->model) return;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (row->item < 0) {
        painter->setFont(PLFont::systemFont(12));
        painter->setPen(PLColor::pl_color("#FFFFFFAD"));
        painter->drawText(option.rect.adjusted(16, 0, -16, 0), Qt::AlignLeft | Qt::AlignVCenter,
                          translated(row->model->title()));
        painter->restore();
        return;
    }
    const QRect back = backRect(option.rect);
    const bool selected = option.state & QStyle::State_Selected;
    const bool hovered = option.state & QStyle::State_MouseOver;
    QPainterPath path;
    path.addRoundedRect(QRectF(back), 8, 8);
    painter->fillPath(path, fillFor(selected, hovered));
    // A missing icon is skipped. Otherwise it is drawn 18×18, 12 px in from the left, centred
    // vertically.
    const QImage icon = PLImage::named(QString::fromStdString(row->model->icon()));
    if (!icon.isNull()) painter->drawImage(QRectF(back.x() + 12, back.center().y() - 9, 18, 18), icon);
    painter->setFont(PLFont::systemFont(14));
    painter->setPen(PLColor::pl_color("#FFFFFF"));
    // The title runs from 40 px in to 100 px before the right edge, which leaves room for the
    // size. The size is right-aligned 12 px inside the edge.
    painter->drawText(back.adjusted(40, 0, -100, 0), Qt::AlignLeft | Qt::AlignVCenter, translated(row->model->title()));
    painter->setFont(PLFont::systemFont(12));
    painter->setPen(PLColor::pl_color("#FFFFFFAD"));
    painter->drawText(back.adjusted(0, 0, -12, 0), Qt::AlignRight | Qt::AlignVCenter, sizeText(row->model->size()));
    painter->restore();
}
