/*
 * Shows the copies of one duplicate group and lets the user mark which to remove.
 * PLDupFileDetailListModel holds the group's copies and watches each one's isSelected, signalling
 * only the check role when it changes. PLDupFilePreListCell paints each row from the model's
 * roles, computes its parts' rectangles from the row background, and routes left clicks on the
 * check box and the hover-only reveal button. PLDupFileDetailListView adds Auto Select and
 * Deselect All buttons and a count-and-total line, and turns a check-box click into
 * setcheckedItem. That call changes the selection through the view model and posts the list
 * refresh. Before marking a group's last unmarked copy it asks with PLDupFileDeleteTipView.
 */
#include "PLDupFileDetailListView.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>

#include "KXPelorin/CoreServices/DuplicatedFile/PLDupFileModel.h"
#include "KXPelorin/CoreServices/DuplicatedFile/PLDupFileViewModel.h"
#include "KXPelorin/CoreServices/Tasks/PLFileObject.h"
#include "KXPelorin/Main/Common/View/PLDialogBox.h"
#include "KXPelorin/Main/Common/View/PLPrimaryButton.h"
#include "PLDupFileIcon.h"
#include "PLDupFileRows.h"
#include "PLDupFileText.h"
#include "PLLib/Appearance/PLFont.h"
#include "PLLib/Appearance/PLImage.h"
#include "PLLib/Appearance/PLLabel.h"
#include "PLLib/Extension/StringExtension.h"
#include "Platform/NotificationCenter.h"
#include "Platform/Workspace.h"

namespace {

// White at alpha 173 for secondary text, and white at alpha 13 for the rounded fill behind a
// hovered row.
const QColor kDimmed(255, 255, 255, 173);
const QColor kHover(255, 255, 255, 13);

// Null when the index carries no file pointer, as for a row past the end.
PLFileObject* fileAt(const QModelIndex& index) {
    return static_cast<PLFileObject*>(index.data(PLDupFileDetailListModel::kFileRole).value<void*>());
}

// The copy list scrolls by keys as a scroll area does: the rows take no selection and no current row.
class CopyListView : public QListView {
public:
    using QListView::QListView;

protected:
    // Skipping QListView's handler means arrow and page keys scroll the viewport instead of moving
    // a current index.
    void keyPressEvent(QKeyEvent* event) override { QAbstractScrollArea::keyPressEvent(event); }
};

}  // namespace

// Observers capture this model, so they are removed before it goes.
PLDupFileDetailListModel::~PLDupFileDetailListModel() { unwatch(); }

// observations_[i] belongs to files_[i]; setGroup builds both in the same order, which this loop
// relies on.
void PLDupFileDetailListModel::unwatch() {
    for (std::size_t i = 0; i < observations_.size(); ++i) files_[i]->removeObserver(observations_[i]);
    observations_.clear();
}

// Returns whether the rows changed, so the caller can choose whether to scroll back to the top.
bool PLDupFileDetailListModel::setGroup(const std::shared_ptr<PLDupFileModel>& group) {
    static const PLDupFileModel::FileList none;
    const auto& items = group ? group->items() : none;
    // The shared_ptrs are compared by identity and order. The same copies in the same order keep
    // the model untouched, with no reset and no lost scroll position.
    if (std::equal(items.begin(), items.end(), files_.begin(), files_.end())) return false;
    beginResetModel();
    // The old copies' observers go before files_ is replaced, while their objects are still held.
    unwatch();
    files_.assign(items.begin(), items.end());
    texts_.reset(files_.size());
    observations_.reserve(files_.size());
    // Each observer captures its row number. A reset always rebuilds every observer, so the
    // captured rows stay correct.
    for (std::size_t row = 0; row < files_.size(); ++row)
        observations_.push_back(files_[row]->addObserver(PLFileObject::ObservedProperty::isSelected, [this, row](bool) {
            // Only the check role is signalled, so the row repaints its box without the texts
            // being re-read.
            const QModelIndex at = index(static_cast<int>(row));
            emit dataChanged(at, at, {Qt::CheckStateRole});
        }));
    endResetModel();
    return true;
}

// Out-of-range rows, including -1, get a static null pointer, so callers test the result instead
// of the row.
const std::shared_ptr<PLFileObject>& PLDupFileDetailListModel::file(int row) const {
    static const std::shared_ptr<PLFileObject> none;
    return row >= 0 && row < static_cast<int>(files_.size()) ? files_[static_cast<std::size_t>(row)] : none;
}

int PLDupFileDetailListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(files_.size());
}

// An invalid index is turned into row -1, which file() answers with null and this answers with an
// empty QVariant.
QVariant PLDupFileDetailListModel::data(const QModelIndex& index, int role) const {
    const auto& copy = file(index.isValid() ? index.row() : -1);
    if (!copy) return {};
    if (role == Qt::DisplayRole) return QString::fromStdString(copy->fileName());
    if (role == Qt::CheckStateRole) return copy->isSelected() ? Qt::Checked : Qt::Unchecked;
    if (role == kFileRole) return QVariant::fromValue(static_cast<void*>(copy.get()));
    const auto row = static_cast<std::size_t>(index.row());
    if (role == dupfile::kSizeTextRole) return texts_.size(row, *copy);
    if (role == dupfile::kDateTextRole) return texts_.date(row, *copy);
    return {};
}

// Enabled but not selectable: rows never show a selection or take a current row, and clicks are
// handled by the cell.
Qt::ItemFlags PLDupFileDetailListModel::flags(const QModelIndex& index) const {
    return index.isValid() ? Qt::ItemIsEnabled : Qt::NoItemFlags;
}

// revealFile defaults to showing the path in the platform's file manager, and the list stays as it
// is.
PLDupFilePreListCell::PLDupFilePreListCell(QObject* parent)
    : QStyledItemDelegate(parent), revealFile([](const std::string& path) { platform::Workspace::reveal(path); }) {}

// The painted background is inset 16 points on each side and 4 above and below the item. Every
// other rectangle is measured from it.
QRect PLDupFilePreListCell::backgroundRect(const QRect& item) { return item.adjusted(16, 4, -16, -4); }
QRect PLDupFilePreListCell::checkRect(const QRect& background) {
    return {background.left() + 4, background.top() + (background.height() - 40) / 2, 32, 40};
}
QRect PLDupFilePreListCell::iconRect(const QRect& background) {
    return {checkRect(background).right() + 1 + 4, background.top() + (background.height() - 32) / 2, 32, 32};
}
// Size and date share a 120-wide column, 12 points in from the background's right edge. right() +
// 1 is used because QRect::right() is left + width - 1.
QRect PLDupFilePreListCell::sizeRect(const QRect& background) {
    return {background.right() + 1 - 12 - 120, background.top() + 4, 120, 22};
}
QRect PLDupFilePreListCell::timeRect(const QRect& background) {
    return {background.right() + 1 - 12 - 120, sizeRect(background).bottom() + 1 + 6, 120, 20};
}
// Example for an item 500 wide at x 0: the background runs from 16 to 483. The check box is at 20
// to 51 and the icon at 56 to 87. The title starts at 100, and the size column starts at 484 - 12
// - 120 = 352, so the title is 352 - 50 - 100 = 202 wide.
QRect PLDupFilePreListCell::titleRect(const QRect& background) {
    const int left = iconRect(background).right() + 1 + 12;
    return {left, background.top() + 4, std::max(0, sizeRect(background).left() - 50 - left), 22};
}
QRect PLDupFilePreListCell::pathRect(const QRect& background) {
    const int left = iconRect(background).right() + 1 + 12;
    return {left, titleRect(background).bottom() + 1 + 6, std::max(0, timeRect(background).left() - 50 - left), 20};
}
// In the same 500-wide example the button spans 320 to 351. That is inside the 50-point gap
// between the title's end at 301 and the size column.
QRect PLDupFilePreListCell::finderRect(const QRect& background) {
    return {timeRect(background).left() - 32, background.top() + (background.height() - 32) / 2, 32, 32};
}

void PLDupFilePreListCell::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const PLFileObject* file = fileAt(index);
    if (!file) return;
    // Both check box pictures are loaded once, on the first paint, and shared by every row.
    static const QImage checkedImage = PLImage::named(QStringLiteral("icon_common_checkbox_on"));
    static const QImage uncheckedImage = PLImage::named(QStringLiteral("icon_common_checkbox_off"));
    // Everything below is placed inside the inset background, not the raw item rectangle.
    const QRect background = backgroundRect(option.rect);
    const bool hovered = option.state & QStyle::State_MouseOver;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    if (hovered) {
        QPainterPath rounded;
        rounded.addRoundedRect(QRectF(background), 8, 8);
        painter->fillPath(rounded, kHover);
    }
    // The check box's picture unscaled, centred in its box.
    const QImage& check = file->isSelected() ? checkedImage : uncheckedImage;
    const QRect box = checkRect(background);
    // boundedTo limits width and height separately, so a picture larger than 32 x 40 is drawn at
    // the box's size on that side. A smaller one keeps its own size.
    const QSize shown = check.size().boundedTo(box.size());
    painter->drawImage(QRect(box.topLeft() + QPoint((box.width() - shown.width()) / 2, (box.height() - shown.height()) / 2),
                             shown),
                       check);
    painter->drawPixmap(iconRect(background), dupfile::iconFor(file, QSize(32, 32)));
    dupfile::drawRowText(painter, titleRect(background), QString::fromStdString(file->fileName()), PLFont::systemFont(14),
             Qt::white, Qt::AlignLeft);
    dupfile::drawRowText(painter, pathRect(background), QString::fromStdString(file->filePath()), PLFont::systemFont(12), kDimmed,
             Qt::AlignLeft);
    dupfile::drawRowText(painter, sizeRect(background), index.data(dupfile::kSizeTextRole).toString(), PLFont::systemFont(14),
             Qt::white, Qt::AlignRight);
    dupfile::drawRowText(painter, timeRect(background), index.data(dupfile::kDateTextRole).toString(), PLFont::systemFont(12),
             kDimmed, Qt::AlignRight);
    // The reveal button is only drawn on the hovered row; editorEvent relies on this when it
    // treats a click there as a click on the button.
    if (hovered) {
        const QRect button = finderRect(background);
        const QPixmap finder = dupfile::finderPicture();
        painter->drawPixmap(button.center() - QPoint(finder.width() / 2, finder.height() / 2) + QPoint(1, 1), finder);
    }
    painter->restore();
}

QSize PLDupFilePreListCell::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    // No width of its own: a row spans the viewport, whether or not the scroller takes room.
    return {1, kRowHeight};
}

// Check-box and reveal clicks are handled here because rows are not selectable and have no
// widgets.
bool PLDupFilePreListCell::editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option,
                                       const QModelIndex& index) {
    const auto type = event->type();
    // Double clicks are claimed too, so a fast second click on the box or button never reaches the
    // list.
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease && type != QEvent::MouseButtonDblClick)
        return false;
    const auto* mouse = static_cast<QMouseEvent*>(event);
    const QPoint at = mouse->position().toPoint();
    const QRect background = backgroundRect(option.rect);
    const bool released = type == QEvent::MouseButtonRelease && mouse->button() == Qt::LeftButton;
    // Presses and double clicks inside the box are swallowed; only a left-button release toggles
    // the copy.
    if (checkRect(background).contains(at)) {
        if (released && checkButtonClick) checkButtonClick(index);
        return true;
    }
    // The reveal button shows only on the row under the mouse: a click there is on it.
    if (finderRect(background).contains(at)) {
        if (released && revealFile)
            if (const PLFileObject* file = fileAt(index)) revealFile(file->filePath());
        return true;
    }
    // Clicks elsewhere in the row fall through to the list, which takes no selection.
    return false;
}

// A fixed 294 x 278 panel laid out by absolute geometry. It asks before the last unmarked copy of
// a group is marked.
PLDupFileDeleteTipView::PLDupFileDeleteTipView(QWidget* parent) : QWidget(parent) {
    resize(294, 278);
    setObjectName(QStringLiteral("deleteTip"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#deleteTip { background: #293D57; }"));
    logoView = new QLabel(this);
    // The logo is centred horizontally: (294 - 64) / 2 = 115. The title then sits at y 36 + 64 +
    // 12 = 112, and the text line at 112 + 24 + 8 = 144.
    logoView->setGeometry((294 - 64) / 2, 36, 64, 64);
    logoView->setScaledContents(true);
    logoView->setPixmap(QPixmap::fromImage(PLImage::named(QStringLiteral("first_logo"))));
    titleLabel = PLLabel::pl_label(this);
    titleLabel->setText(dupfile::text("Friendly Tips"));
    titleLabel->setFont(PLFont::systemFont(16, QFont::DemiBold));
    titleLabel->setTextColor(Qt::white);
    titleLabel->setAlignment(Qt::AlignCenter);
    titleLabel->setGeometry(24, 36 + 64 + 12, 246, 24);
    descLabel = PLLabel::pl_label(this);
    descLabel->setTextFormat(Qt::PlainText);
    descLabel->setFont(PLFont::systemFont(14));
    descLabel->setTextColor(Qt::white);
    descLabel->setAlignment(Qt::AlignCenter);
    descLabel->setLineBreakMode(PLLabel::LineBreakMode::TruncatingMiddle);
    // Middle truncation keeps both ends of a long file name visible on the single 22-high line.
    descLabel->setGeometry(24, titleLabel->geometry().bottom() + 1 + 8, 246, 22);
    // The safe answer is the green one.
    yesButton = PLPrimaryButton::greyButtonWithTitle(dupfile::text("Yes"), this);
    noButton = PLPrimaryButton::greenButtonWithTitle(dupfile::text("No"), this);
    // Both buttons are 117 x 44 at y 278 - 36 - 44 = 198. Yes is at x 24, and No at 294 - 24 - 117
    // = 153.
    yesButton->setGeometry(24, 278 - 36 - 44, 117, 44);
    noButton->setGeometry(294 - 24 - 117, 278 - 36 - 44, 117, 44);
    for (auto* button : {yesButton, noButton}) button->setFocusPolicy(Qt::NoFocus);
    connect(yesButton, &QAbstractButton::clicked, this, [this] {
        if (sureDeleteFile) sureDeleteFile();
    });
    connect(noButton, &QAbstractButton::clicked, this, [this] {
        if (notDeleteFile) notDeleteFile();
    });
}

void PLDupFileDeleteTipView::setDesc(const QString& desc) {
    // The name fills the format once, as plain text.
    const std::string format = StringExtension::localized("Delete all backups of %@?", StringExtension::dupFile());
    // QString::replace does not rescan inserted text, so a "%@" inside the name itself stays as
    // typed. The plain-text label shows any markup in it literally.
    const QString filled = QString::fromStdString(format).replace(QStringLiteral("%@"), desc);
    descLabel->setText(filled);
}

// The header holds the two selection buttons and the count line; the copy list fills the rest.
PLDupFileDetailListView::PLDupFileDetailListView(std::shared_ptr<PLDupFileViewModel> viewModel, QWidget* parent)
    : QWidget(parent), viewModel_(std::move(viewModel)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* top = new QWidget(this);
    top->setFixedHeight(48);
    auto* bar = new QHBoxLayout(top);
    bar->setContentsMargins(16, 0, 16, 0);
    bar->setSpacing(8);
    autoButton = PLPrimaryButton::greyButtonWithTitle(dupfile::text("Auto Select"), top);
    cancelButton = PLPrimaryButton::greyButtonWithTitle(dupfile::text("Deselect All"), top);
    for (auto* button : {autoButton, cancelButton}) {
        button->setFixedSize(80, 28);
        button->setCornerRadius(8);
        button->setBorderWidth(0.5);
        button->setNormalFont(PLFont::systemFont(12));
        button->setFocusPolicy(Qt::NoFocus);
    }
    descLabel = PLLabel::pl_label(top);
    descLabel->setTextColor(QColor(255, 255, 255, 173));
    descLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    bar->addWidget(autoButton);
    bar->addWidget(cancelButton);
    bar->addWidget(descLabel, 1);
    column->addWidget(top);
    connect(autoButton, &QAbstractButton::clicked, this, [this] {
        if (autoSelectAction) autoSelectAction();
    });
    connect(cancelButton, &QAbstractButton::clicked, this, [this] {
        if (cancelSelectAction) cancelSelectAction();
    });
    // CopyListView lets keys scroll the list rather than move through the unselectable rows.
    listView = new CopyListView(this);
    listView->setObjectName(QStringLiteral("copyList"));
    dupfile::setUpRowList(listView);
    // A click on a half-shown row leaves the list where it is.
    listView->setAutoScroll(false);
    // The cell and model are children of the list, so they are deleted with it.
    cell = new PLDupFilePreListCell(listView);
    listView->setItemDelegate(cell);
    listModel = new PLDupFileDetailListModel(listView);
    listView->setModel(listModel);
    QPointer<PLDupFileDetailListView> weak = this;
    // The row is resolved to its file through the model. An out-of-range row gives null, which
    // setcheckedItem ignores.
    cell->checkButtonClick = [weak](const QModelIndex& index) {
        if (weak) weak->setcheckedItem(weak->listModel->file(index.row()));
    };
    column->addWidget(listView, 1);
}

// A null group is ignored, and the previous group stays shown.
void PLDupFileDetailListView::setModel(std::shared_ptr<PLDupFileModel> model) {
    if (!model) return;
    model_ = std::move(model);
    // The same copies keep their rows and the place the user scrolled to; another group starts at its top.
    if (listModel->setGroup(model_)) listView->scrollToTop();
    setHeaderInfo();
}

// The painted background of a row in view coordinates, matching what the cell uses for hit tests.
QRect PLDupFileDetailListView::rowRect(int row) const {
    return PLDupFilePreListCell::backgroundRect(listView->visualRect(listModel->index(row)));
}

// With no group this reads "0 duplicate files" with a zero total.
void PLDupFileDetailListView::setHeaderInfo() {
    const auto copies = model_ ? model_->items().size() : 0;
    // The total assumes each copy is as large as the first. For example, 3 copies of a 2 MB file
    // give 6 MB.
    const std::uint64_t total = copies ? model_->items().front()->fileSize() * copies : 0;
    descLabel->setText(QString::fromStdString(StringExtension::localizedFormat(
        "%d duplicate files, total %@",
        {PLFormatArgument(static_cast<std::int64_t>(copies)), PLFormatArgument(dupfile::sizeText(total).toStdString())},
        StringExtension::dupFile())));
}

// Unmarking is always allowed. Marking asks first only when this copy is the group's last unmarked
// one.
void PLDupFileDetailListView::setcheckedItem(const std::shared_ptr<PLFileObject>& file) {
    if (!model_ || !file) return;
    // The group and view model are captured by value, so the callback stays usable from the dialog
    // whatever happens to this view meanwhile.
    auto group = model_;
    auto viewModel = viewModel_;
    auto apply = [group, viewModel, file](bool selected) {
        viewModel->setFileSelected(*group, file, selected);
        // The refresh reloads the group list, which the content split view observes.
        platform::NotificationCenter::defaultCenter().post("PLDupFileViewModel.UI.FileList.Refresh");
    };
    if (file->isSelected()) {
        apply(false);
        return;
    }
    // For example, in a group of 3 with 1 already marked, clicking an unmarked copy finds 2
    // unmarked and marks it at once. With 2 already marked, it finds 1 and asks.
    std::size_t unmarked = 0;
    for (const auto& item : group->items())
        if (!item->isSelected()) ++unmarked;
    if (unmarked > 1) {
        apply(true);
        return;
    }
    // Marking it would leave no copy of the file: ask first.
    auto* tip = new PLDupFileDeleteTipView;
    // The group's file name goes into the question; setDesc truncates a long one in the middle.
    tip->setDesc(QString::fromStdString(group->fileName()));
    // The dialog is dismissed before the selection changes, and the change then posts the list
    // refresh.
    tip->sureDeleteFile = [apply] {
        PLDialogBox::dismiss();
        apply(true);
    };
    // "No" only closes the dialog; the copy stays unmarked.
    tip->notDeleteFile = [] { PLDialogBox::dismiss(); };
    // The tip is created without a parent and handed to PLDialogBox to show.
    PLDialogBox::show(tip);
}
