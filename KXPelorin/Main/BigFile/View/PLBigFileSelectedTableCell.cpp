/*
 * A delegate that draws rows of PLBigFileDetailModel entries in three layouts chosen by cellType_,
 * and hit-tests them. partsFor derives every rectangle from the row and the entry. paint,
 * editorEvent and helpEvent all call it, so what is drawn, what is clicked and where tips appear
 * always agree. A click on the checkbox flips the entry's failed-checked flag and posts
 * kFailedSelectedStatusChanged. A click on the status icon, the manual button or the finder arrow
 * reveals the file. makeList wires a list, its model and this delegate together.
 */
#include "KXPelorin/Main/BigFile/View/PLBigFileSelectedTableCell.h"

#include <QAbstractItemView>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QTextDocument>
#include <QToolTip>

#include "KXPelorin/CoreServices/BigFile/PLLargeFileScanningResultEntry.h"
#include "KXPelorin/Main/BigFile/View/PLBigFileDateText.h"
#include "KXPelorin/Main/BigFile/View/PLBigFileDetailCollectionViewItem.h"
#include "KXPelorin/Main/BigFile/View/PLCollectionView.h"
#include "KXPelorin/Main/Common/View/ViewKit.h"
#include "PLLib/Appearance/PLColor.h"
#include "PLLib/Appearance/PLFont.h"
#include "PLLib/Appearance/PLImage.h"
#include "PLLib/Extension/StringExtension.h"
#include "Platform/NotificationCenter.h"
#include "Platform/Workspace.h"

namespace {

using Entry = std::shared_ptr<PLLargeFileScanningResultEntry>;

// Null when the index belongs to another model or when the model has no entry for the row.
Entry entryOf(const QModelIndex& index) {
    const auto* model = qobject_cast<const PLBigFileDetailModel*>(index.model());
    return model ? model->entryAt(index.row()) : nullptr;
}

QString manualTitle() {
    return QString::fromStdString(StringExtension::localized("Manual removal", StringExtension::largeFiles()));
}

}  // namespace

// Empty when the entry has no fixed date.
QString PLBigFileSelectedTableCell::dateText(const PLLargeFileScanningResultEntry& entry) {
    const auto date = entry.getFixedFileDate();
    return date ? QString::fromStdString(PLBigFileDateText::localeBest(*date)) : QString();
}

void PLBigFileSelectedTableCell::toggleSelect(const Entry& entry, bool checked) {
    if (entry) entry->setIsFailedChecked(checked);
    // The notification is posted even for a null entry, with a null object.
    platform::NotificationCenter::defaultCenter().post(kFailedSelectedStatusChanged, entry.get());
}

PLBigFileSelectedTableCell::Parts PLBigFileSelectedTableCell::partsFor(const QRect& row,
                                                                      const PLLargeFileScanningResultEntry& entry) const {
    // Parts that are left unset stay default QRects, which are empty and contain no point, so they
    // are neither drawn nor hit.
    Parts p;
    p.background = QRect(row.x(), row.y() + 4, row.width(), 60);
    const int cy = p.background.center().y();
    // FailedTryDelete adds the checkbox and the manual button. Selected drops the status icon. Any
    // other type shows the status icon but no checkbox.
    const bool tryDelete = cellType_ == CellType::FailedTryDelete;
    const bool showsStatus = cellType_ != CellType::Selected;
    if (tryDelete) p.checkbox = QRect(p.background.x() + 16, cy - 7, 16, 16);
    p.icon = QRect(tryDelete ? p.checkbox.right() + 1 + 16 : p.background.x() + 16, cy - 15, 32, 32);
    const int textLeft = p.icon.right() + 1 + 12;
    // The text column ends 262 px before the right edge but is at least 200 wide. Example: for
    // Selected in a row at x 0 and width 800, the text runs from 60 to 538, a width of 478.
    const int textRight = p.background.right() + 1 - 262;
    p.title = QRect(textLeft, p.icon.y() - 3, std::max(200, textRight - textLeft), 20);
    // The subtitle starts 19 px below the icon's top, just under the 20-high title that starts 3
    // px above it.
    p.subTitle = QRect(textLeft, p.icon.bottom() + 1 + 3 - 16, p.title.width(), 16);
    if (showsStatus) p.status = QRect(p.background.right() + 1 - 24 - 20, cy - 9, 20, 20);
    // The size sits 12 px left of the warning icon for failed entries in layouts with a status
    // icon; otherwise it sits 24 px from the edge.
    const int sizeRight = entry.isFailed() && showsStatus ? p.status.x() - 12 : p.background.right() + 1 - 24;
    const int sizeWidth = QFontMetrics(PLFont::systemFont(14))
                              .horizontalAdvance(PLBigFileDetailCollectionViewItem::sizeText(entry.fileSize()));
    p.size = QRect(sizeRight - sizeWidth, cy - 10, sizeWidth, 20);
    if (!tryDelete) p.finder = QRect(p.size.x() - 32, cy - 15, 32, 32);
    // Only FailedTryDelete reaches this point, and it always has a status rectangle. Example: a
    // width of 800 puts the status at x 756 and the manual button at x 544.
    if (tryDelete) p.manual = QRect(p.status.x() - 96 - 116, cy - 15, 116, 32);
    return p;
}

QSize PLBigFileSelectedTableCell::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    return viewkit::listRowSize(kRowHeight);
}

void PLBigFileSelectedTableCell::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                       const QModelIndex& index) const {
    const auto entry = entryOf(index);
    if (!entry) return;
    const Parts p = partsFor(option.rect, *entry);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (!p.checkbox.isEmpty())
        painter->drawImage(QRectF(p.checkbox), PLImage::named(entry->isFailedChecked() ? "icon_common_checkbox_on"
                                                                                        : "icon_common_checkbox_off"));
    PLBigFileDetailCollectionViewItem::iconFor(*entry).paint(painter, p.icon);
    painter->setFont(PLFont::systemFont(14));
    painter->setPen(PLColor::pl_color("#FFFFFF"));
    const QString name = QString::fromStdString(entry->fileName());
    painter->drawText(p.title, Qt::AlignLeft | Qt::AlignVCenter,
                      QFontMetrics(painter->font()).elidedText(name, Qt::ElideMiddle, p.title.width()));
    painter->setFont(PLFont::systemFont(12));
    painter->setPen(PLColor::pl_color("#FFFFFFAD"));
    painter->drawText(p.subTitle, Qt::AlignLeft | Qt::AlignVCenter, dateText(*entry));
    painter->setFont(PLFont::systemFont(14));
    painter->drawText(p.size, Qt::AlignRight | Qt::AlignVCenter,
                      PLBigFileDetailCollectionViewItem::sizeText(entry->fileSize()));
    if (!p.status.isEmpty()) painter->drawImage(QRectF(p.status), PLImage::named("icon_common_file_warning"));
    // The finder arrow is painted only on hover, inset 6 px to 20×20 inside its 32 px hit area.
    if (!p.finder.isEmpty() && (option.state & QStyle::State_MouseOver))
        painter->drawImage(QRectF(p.finder.adjusted(6, 6, -6, -6)), PLImage::named("icon_common_arrow_finder"));
    if (!p.manual.isEmpty()) {
        painter->setPen(QPen(PLColor::pl_color(0xFFFFFF, 0.3), 1));
        painter->drawRoundedRect(QRectF(p.manual).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        painter->setPen(PLColor::pl_color(0xFFFFFF, 0.88));
        painter->drawText(p.manual, Qt::AlignCenter, manualTitle());
    }
    // The separator starts under the name.
    painter->fillRect(QRect(p.title.x(), option.rect.bottom(), option.rect.right() - p.title.x() + 1, 1),
                      QColor::fromRgbF(0.11f, 0.17f, 0.25f, 1.0f));
    painter->restore();
}

bool PLBigFileSelectedTableCell::editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option,
                                             const QModelIndex& index) {
    // Only a left-button release acts. Anything else returns false and goes to the view's default
    // handling.
    if (event->type() != QEvent::MouseButtonRelease) return false;
    const auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton) return false;
    const auto entry = entryOf(index);
    if (!entry) return false;
    const Parts p = partsFor(option.rect, *entry);
    const QPoint at = mouse->position().toPoint();
    if (p.checkbox.contains(at)) {
        toggleSelect(entry, !entry->isFailedChecked());
        return true;
    }
    // The arrow shows while the pointer is over the row, and a release inside the row is; the view
    // clears the hover state in the option it hands to editorEvent, so it cannot tell.
    if (p.status.contains(at) || p.manual.contains(at) || p.finder.contains(at)) {
        platform::Workspace::reveal(entry->filePath());
        return true;
    }
    return false;
}

bool PLBigFileSelectedTableCell::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                           const QModelIndex& index) {
    const auto entry = entryOf(index);
    // Other help events, and rows without an entry, go to the default handling.
    if (!entry || event->type() != QEvent::ToolTip) return QStyledItemDelegate::helpEvent(event, view, option, index);
    const Parts p = partsFor(option.rect, *entry);
    if (p.status.contains(event->pos())) {
        // An entry without a failure description gives empty text, and Qt hides the tooltip for
        // empty text.
        QToolTip::showText(event->globalPos(),
                           Qt::convertFromPlainText(QString::fromStdString(entry->failDesc().value_or(std::string()))),
                           view);
        return true;
    }
    // The title's tip shows the full name, which may be elided in the row.
    if (p.title.contains(event->pos())) {
        QToolTip::showText(event->globalPos(), Qt::convertFromPlainText(QString::fromStdString(entry->fileName())), view);
        return true;
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

// The model and the delegate are parented to the list, and the model is also handed back through
// the reference. Uniform item sizes hold because sizeHint is the same for every row.
QListView* PLBigFileSelectedTableCell::makeList(QWidget* parent, PLBigFileDetailModel*& model, CellType type) {
    auto* list = new PLCollectionView(parent);
    model = new PLBigFileDetailModel(list);
    list->setModel(model);
    list->setItemDelegate(new PLBigFileSelectedTableCell(type, list));
    list->setUniformItemSizes(true);
    list->setSelectionMode(QAbstractItemView::NoSelection);
    return list;
}
