/*
 * Shows the copies chosen for removal in a list, with Cancel and Confirm below. setSelectedFiles
 * copies the vector into the view and hands its address to a private list model. The model gives
 * each row's name, path, raw file pointer and size and date text through roles.
 * PLDupFileConfirmCell paints each row from those roles, computes every part's rectangle from the
 * row's rectangle, and turns a left click on the hover-only reveal button into revealFile. Confirm
 * disables itself before calling sureAction; Cancel calls cancelAction.
 */
#include "PLDupFileConfirmView.h"

#include <QAbstractListModel>
#include <QHBoxLayout>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>

#include "KXPelorin/CoreServices/Tasks/PLFileObject.h"
#include "KXPelorin/Main/Common/View/PLPrimaryButton.h"
#include "PLDupFileCleaningView.h"
#include "PLDupFileIcon.h"
#include "PLDupFileRows.h"
#include "PLDupFileText.h"
#include "PLLib/Appearance/PLFont.h"
#include "PLLib/Appearance/PLImage.h"
#include "PLLib/Appearance/PLLabel.h"
#include "KXPelorin/Main/Common/View/PLDialogBox.h"
#include "Platform/Workspace.h"

namespace {

// White at alpha 173 for secondary text, and white at alpha 13 for the faint fill behind a hovered
// row.
const QColor kDimmed(255, 255, 255, 173);
const QColor kHover(255, 255, 255, 13);

// The dialog's rows: a snapshot of the selected copies.
class ConfirmModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    // Holds a pointer, not a copy: the vector must outlive the model, which setSelectedFiles
    // ensures by passing its own member. A null pointer gives an empty list.
    void setFiles(const std::vector<std::shared_ptr<PLFileObject>>* files) {
        beginResetModel();
        files_ = files;
        // The per-row texts are reset to the new row count inside the reset, so no row reads texts
        // sized for the old list.
        texts_.reset(files_ ? files_->size() : 0);
        endResetModel();
    }
    // A flat list: any valid parent has no children.
    int rowCount(const QModelIndex& parent) const override {
        return parent.isValid() || !files_ ? 0 : static_cast<int>(files_->size());
    }
    // Rows past the end and a missing list give an empty QVariant, which paint treats as no file.
    QVariant data(const QModelIndex& index, int role) const override {
        if (!files_ || !index.isValid() || index.row() >= static_cast<int>(files_->size())) return {};
        const auto& file = (*files_)[static_cast<std::size_t>(index.row())];
        if (role == Qt::DisplayRole) return QString::fromStdString(file->fileName());
        if (role == Qt::ToolTipRole) return QString::fromStdString(file->filePath());
        // The raw pointer stays valid while the vector's shared_ptr holds the file, which is as
        // long as setFiles is not called again.
        if (role == PLDupFileConfirmCell::kFileRole) return QVariant::fromValue(static_cast<void*>(file.get()));
        const auto row = static_cast<std::size_t>(index.row());
        if (role == dupfile::kSizeTextRole) return texts_.size(row, *file);
        if (role == dupfile::kDateTextRole) return texts_.date(row, *file);
        return {};
    }

private:
    const std::vector<std::shared_ptr<PLFileObject>>* files_ = nullptr;
    // Mutable because data() is const but calls into the per-row texts.
    mutable dupfile::RowTexts texts_;
};

// Yields null when the role holds no pointer, since value<void*>() of an empty QVariant is null.
const PLFileObject* fileAt(const QModelIndex& index) {
    return static_cast<const PLFileObject*>(index.data(PLDupFileConfirmCell::kFileRole).value<void*>());
}

}  // namespace

// revealFile defaults to showing the path in the platform's file manager. Assigning it replaces
// that.
PLDupFileConfirmCell::PLDupFileConfirmCell(QObject* parent)
    : QStyledItemDelegate(parent), revealFile([](const std::string& path) { platform::Workspace::reveal(path); }) {}

// An item is kRowHeight + kSpacing high (see sizeHint). Dropping the bottom 4 points leaves the
// 48-high row and a gap.
QRect PLDupFileConfirmCell::rowRect(const QRect& item) { return item.adjusted(0, 0, 0, -kSpacing); }

QRect PLDupFileConfirmCell::iconRect(const QRect& row) {
    return {row.left() + 24, row.top() + (row.height() - 24) / 2, 24, 24};
}
// Size and date share one 100-wide right column, 40 points in from the row's right edge. right() +
// 1 is used because QRect::right() is left + width - 1.
QRect PLDupFileConfirmCell::sizeRect(const QRect& row) { return {row.right() + 1 - 40 - 100, row.top() + 6, 100, 20}; }
QRect PLDupFileConfirmCell::timeRect(const QRect& row) { return {row.right() + 1 - 40 - 100, row.top() + 26, 100, 14}; }
// Example for a row at x 0, 600 wide and 48 high: the icon is at 24, 12, 24 x 24 and the size
// column starts at 600 - 40 - 100 = 460. The title starts at 24 + 24 + 12 = 60 and is 460 - 50 -
// 60 = 350 wide. The max keeps a narrow row from getting a negative width.
QRect PLDupFileConfirmCell::titleRect(const QRect& row) {
    const int left = iconRect(row).right() + 1 + 12;
    return {left, row.top() + 6, std::max(0, sizeRect(row).left() - 50 - left), 20};
}
QRect PLDupFileConfirmCell::pathRect(const QRect& row) {
    const int left = iconRect(row).right() + 1 + 12;
    return {left, row.top() + 26, std::max(0, timeRect(row).left() - 50 - left), 14};
}
// In the same 600-wide example this is 428 to 459, vertically centred at y 8. It sits in the
// 50-point gap between the title's end at 410 and the size column.
QRect PLDupFileConfirmCell::finderRect(const QRect& row) {
    return {timeRect(row).left() - 32, row.top() + (row.height() - 32) / 2, 32, 32};
}

void PLDupFileConfirmCell::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const PLFileObject* file = fileAt(index);
    // A row without a file pointer is left unpainted.
    if (!file) return;
    const QRect row = rowRect(option.rect);
    const bool hovered = option.state & QStyle::State_MouseOver;
    // Saving and restoring keeps the antialiasing hint from leaking into the next row's paint.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // The hover fill covers only the row, not the spacing gap below it.
    if (hovered) painter->fillRect(row, kHover);
    painter->drawPixmap(iconRect(row), dupfile::iconFor(file, QSize(24, 24)));
    dupfile::drawRowText(painter, titleRect(row), QString::fromStdString(file->fileName()), PLFont::systemFont(12), Qt::white,
             Qt::AlignLeft);
    dupfile::drawRowText(painter, pathRect(row), QString::fromStdString(file->filePath()), PLFont::systemFont(10), kDimmed,
             Qt::AlignLeft);
    dupfile::drawRowText(painter, sizeRect(row), index.data(dupfile::kSizeTextRole).toString(), PLFont::systemFont(12),
             Qt::white, Qt::AlignRight);
    dupfile::drawRowText(painter, timeRect(row), index.data(dupfile::kDateTextRole).toString(), PLFont::systemFont(10),
             kDimmed, Qt::AlignRight);
    if (hovered) {
        const QRect button = finderRect(row);
        const QPixmap picture = dupfile::finderPicture();
        painter->drawPixmap(button.center() - QPoint(picture.width() / 2, picture.height() / 2) + QPoint(1, 1),
                            picture);
    }
    painter->restore();
}

QSize PLDupFileConfirmCell::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    // No width of its own: the list's width was measured before the scroller took its room, and a
    // row that wide would run under the scroller. The list stretches each row to the viewport.
    return {1, kRowHeight + kSpacing};
}

bool PLDupFileConfirmCell::editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option,
                                       const QModelIndex& index) {
    // Press and release both pass through here; other events go to the view unchanged.
    if (event->type() != QEvent::MouseButtonRelease && event->type() != QEvent::MouseButtonPress) return false;
    const auto* mouse = static_cast<QMouseEvent*>(event);
    // Clicks outside the button return false, so the list handles them as usual.
    if (!finderRect(rowRect(option.rect)).contains(mouse->position().toPoint())) return false;
    // The button shows only on the row under the mouse: a click there is on it.
    if (event->type() == QEvent::MouseButtonRelease && mouse->button() == Qt::LeftButton)
        if (const PLFileObject* file = fileAt(index); file && revealFile) revealFile(file->filePath());
    // Returning true for both the press and the release inside the button keeps the list from
    // acting on a click meant for the button.
    return true;
}

PLDupFileConfirmView::PLDupFileConfirmView(QWidget* parent) : QWidget(parent) {
    resize(720, 560);
    setObjectName(QStringLiteral("confirmContainer"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#confirmContainer { background: #293D57; }"));
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 24, 0, 0);
    page->setSpacing(0);
    titleLabel = PLLabel::pl_label(this);
    titleLabel->setText(dupfile::text("Are you sure you want to clean the following files?"));
    titleLabel->setFont(PLFont::systemFont(20, QFont::DemiBold));
    titleLabel->setTextColor(Qt::white);
    titleLabel->setFixedHeight(30);
    titleLabel->setContentsMargins(24, 0, 24, 0);
    page->addWidget(titleLabel);
    // 16 points of space put the list's top 70 points from the dialog's top: 24 of margin, plus 30
    // of title, plus 16.
    page->addSpacing(70 - 24 - 30);
    listView = new QListView(this);
    listView->setObjectName(QStringLiteral("confirmList"));
    dupfile::setUpRowList(listView);
    listView->setFocusPolicy(Qt::NoFocus);
    cell = new PLDupFileConfirmCell(listView);
    listView->setItemDelegate(cell);
    // The model is a child of the list, so it is deleted with it. setSelectedFiles reaches it back
    // through listView->model().
    listView->setModel(new ConfirmModel(listView));
    page->addWidget(listView, 1);
    auto [bar, buttons] = PLDupFileDialogFrame::buttonBar(this);
    cancelButton = PLPrimaryButton::greyButtonWithTitle(dupfile::text("Cancel"), bar);
    PLDialogBox::setCancelButton(cancelButton);
    sureButton = PLPrimaryButton::greenButtonWithTitle(dupfile::text("Confirm"), bar);
    // Both buttons get the same 240 x 44 size. They take no focus, so keyboard focus does not move
    // onto them.
    for (auto* button : {cancelButton, sureButton}) {
        button->setFixedSize(240, 44);
        button->setFocusPolicy(Qt::NoFocus);
    }
    // Cancel sits at the left and Confirm at the right, with a stretch between them and 20 points
    // in from each edge.
    buttons->setContentsMargins(20, 0, 20, 0);
    buttons->addWidget(cancelButton);
    buttons->addStretch(1);
    buttons->addWidget(sureButton);
    page->addWidget(bar);
    connect(cancelButton, &QAbstractButton::clicked, this, [this] {
        if (cancelAction) cancelAction();
    });
    connect(sureButton, &QAbstractButton::clicked, this, [this] {
        if (!sureAction) return;
        // One removal per dialog: a second click (a double click) starts nothing more.
        sureButton->setEnabled(false);
        sureAction();
    });
}

// The copy goes into selectedFiles_ before the model gets its address, so the caller's vector may
// be destroyed. A later call reassigns the same member at the same address, and setFiles resets
// the model so rows are re-read.
void PLDupFileConfirmView::setSelectedFiles(const std::vector<std::shared_ptr<PLFileObject>>& files) {
    selectedFiles_ = files;
    static_cast<ConfirmModel*>(listView->model())->setFiles(&selectedFiles_);
}
