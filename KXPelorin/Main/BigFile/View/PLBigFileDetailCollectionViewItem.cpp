/*
 * Shows each large-file entry as one painted row, with no widget per row. PLBigFileDetailModel
 * holds the shared entry pointers and gives a row's name and tick state. The delegate draws each
 * row from fixed geometry. backRect and checkRect are used both to paint and to hit-test, so a
 * click lands on the box that was drawn. Ticking a row changes the entry itself and posts
 * kSelectedStatusChanged, so observers learn of the change without asking the model.
 */
#include "KXPelorin/Main/BigFile/View/PLBigFileDetailCollectionViewItem.h"

#include <QApplication>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>

#include <map>

#include "KXPelorin/CoreServices/BigFile/PLLargeFileScanningResultEntry.h"
#include "KXPelorin/Main/BigFile/View/PLBigFileDateText.h"
#include "KXPelorin/Main/Common/View/ViewKit.h"
#include "PLLib/Appearance/PLColor.h"
#include "PLLib/Appearance/PLFont.h"
#include "PLLib/Appearance/PLImage.h"
#include "PLLib/Extension/NSStringExtension.h"
#include "Platform/NotificationCenter.h"

namespace {

// Each row gets 52 + 8 = 60 points of height: the drawn back plus a gap split 4 above and 4 below.
constexpr int kRowHeight = 52;
constexpr int kRowGap = 8;
constexpr int kSideInset = 16;

// Only the single values 1, 2, 4, 8, 16 and 32 get their own icon; 0, combinations such as 3, and
// any other value fall back to the text icon.
const char* themeName(std::uint64_t type) {
    switch (type) {
    case 1: return "x-office-document";
    case 2: return "image-x-generic";
    case 4: return "audio-x-generic";
    case 8: return "video-x-generic";
    case 16: return "package-x-generic";
    case 32: return "application-x-executable";
    default: return "text-x-generic";
    }
}

}  // namespace

// The reset makes attached views drop every cached row and height before the new list is read.
void PLBigFileDetailModel::setEntries(EntryList entries) {
    beginResetModel();
    entries_ = std::move(entries);
    endResetModel();
}

PLBigFileDetailModel::Entry PLBigFileDetailModel::entryAt(int row) const {
    // An invalid index gives row -1, and this check turns that into null as well.
    if (row < 0 || static_cast<std::size_t>(row) >= entries_.size()) return nullptr;
    return entries_[static_cast<std::size_t>(row)];
}

int PLBigFileDetailModel::rowCount(const QModelIndex& parent) const {
    // The list is flat: only the invisible root has rows.
    return parent.isValid() ? 0 : static_cast<int>(entries_.size());
}

QVariant PLBigFileDetailModel::data(const QModelIndex& index, int role) const {
    const auto entry = entryAt(index.row());
    if (!entry) return {};
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole) return QString::fromStdString(entry->fileName());
    // The tick is read from the entry each time, so a change made through setChecked shows on the
    // next repaint.
    if (role == Qt::CheckStateRole) return entry->isChecked() ? Qt::Checked : Qt::Unchecked;
    return {};
}

// For a cell (0, 0, 400, 60) the back is (16, 4, 368, 52).
QRect PLBigFileDetailCollectionViewItem::backRect(const QRect& cell) {
    return QRect(cell.x() + kSideInset, cell.y() + kRowGap / 2, cell.width() - 2 * kSideInset, kRowHeight);
}

// For that back, center().y() is (4 + 55) / 2 = 29, so the box is (32, 22, 16, 16).
QRect PLBigFileDetailCollectionViewItem::checkRect(const QRect& cell) {
    const QRect back = backRect(cell);
    return QRect(back.x() + 16, back.center().y() - 7, 16, 16);
}

// The last-access date comes first and the modification date second; with neither, the row shows
// no date.
QString PLBigFileDetailCollectionViewItem::dateText(const PLLargeFileScanningResultEntry& entry) {
    auto date = entry.fileAccessDate();
    if (!date) date = entry.fileModificationDate();
    return date ? QString::fromStdString(PLBigFileDateText::fixed(*date)) : QString();
}

QString PLBigFileDetailCollectionViewItem::sizeText(std::uint64_t bytes) {
    return QString::fromStdString(NSStringExtension::pl_stringFromDiskSize(static_cast<double>(bytes), false, " ", 2));
}

// One icon per fileType value is shared by all delegates for the life of the process. The standard
// file icon is the fallback when the theme has no such name, so a filled slot is normally not
// looked up again.
QIcon PLBigFileDetailCollectionViewItem::iconFor(const PLLargeFileScanningResultEntry& entry) {
    static std::map<std::uint64_t, QIcon> cache;
    auto& icon = cache[entry.fileType()];
    if (icon.isNull())
        icon = QIcon::fromTheme(QString::fromLatin1(themeName(entry.fileType())),
                                QApplication::style()->standardIcon(QStyle::SP_FileIcon));
    return icon;
}

// Null entries are ignored and post nothing. The notification carries the raw entry pointer as its
// object.
void PLBigFileDetailCollectionViewItem::setChecked(const Entry& entry, bool checked) {
    if (!entry) return;
    entry->setIsChecked(checked);
    platform::NotificationCenter::defaultCenter().post(kSelectedStatusChanged, entry.get());
}

QSize PLBigFileDetailCollectionViewItem::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    return viewkit::listRowSize(kRowHeight + kRowGap);
}

// Nothing is drawn when the model is not a PLBigFileDetailModel or the row has no entry. save and
// restore keep the pen, font and antialiasing from leaking into later rows.
void PLBigFileDetailCollectionViewItem::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                               const QModelIndex& index) const {
    const auto* model = qobject_cast<const PLBigFileDetailModel*>(index.model());
    const auto entry = model ? model->entryAt(index.row()) : nullptr;
    if (!entry) return;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRect back = backRect(option.rect);
    if (option.state & QStyle::State_MouseOver) {
        QPainterPath path;
        path.addRoundedRect(QRectF(back), 8, 8);
        painter->fillPath(path, PLColor::pl_color(0xFFFFFF, 0.05));
    }
    const QImage box = PLImage::named(entry->isChecked() ? "icon_common_checkbox_on" : "icon_common_checkbox_off");
    painter->drawImage(QRectF(checkRect(option.rect)), box);
    const QRect icon(back.x() + 44, back.center().y() - 15, 32, 32);
    iconFor(*entry).paint(painter, icon);

    // The text starts 12 past the 32-point icon, at back.x + 88. With back (16, 4, 368, 52): the
    // size column starts at 383 - 16 - 120 = 247, the text starts at 104, and the name gets 247 -
    // 16 - 104 = 127 points.
    const int textLeft = icon.right() + 1 + 12;
    const int sizeWidth = 120;
    const QRect size(back.right() - 16 - sizeWidth, back.y(), sizeWidth, back.height());
    const QRect name(textLeft, back.y() + 8, size.x() - 16 - textLeft, 20);
    const QRect date(textLeft, back.y() + 28, name.width(), 16);

    painter->setFont(PLFont::systemFont(14));
    painter->setPen(PLColor::pl_color("#FFFFFF"));
    const QString fileName = QString::fromStdString(entry->fileName());
    painter->drawText(name, Qt::AlignLeft | Qt::AlignVCenter,
                      QFontMetrics(painter->font()).elidedText(fileName, Qt::ElideMiddle, name.width()));
    painter->setFont(PLFont::systemFont(12));
    painter->setPen(PLColor::pl_color("#FFFFFFAD"));
    painter->drawText(date, Qt::AlignLeft | Qt::AlignVCenter, dateText(*entry));
    painter->setFont(PLFont::systemFont(14));
    painter->drawText(size, Qt::AlignRight | Qt::AlignVCenter, sizeText(entry->fileSize()));
    painter->restore();
}

// Only a left-button release inside the drawn check box toggles the entry, and it returns true to
// consume the event. Presses, other buttons and clicks elsewhere return false.
bool PLBigFileDetailCollectionViewItem::editorEvent(QEvent* event, QAbstractItemModel* model,
                                                    const QStyleOptionViewItem& option, const QModelIndex& index) {
    if (event->type() != QEvent::MouseButtonRelease) return false;
    const auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton || !checkRect(option.rect).contains(mouse->position().toPoint())) return false;
    const auto* rows = qobject_cast<const PLBigFileDetailModel*>(model);
    const auto entry = rows ? rows->entryAt(index.row()) : nullptr;
    if (!entry) return false;
    setChecked(entry, !entry->isChecked());
    return true;
}
