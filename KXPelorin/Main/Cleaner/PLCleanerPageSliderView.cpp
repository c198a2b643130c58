/*
 * Lists the junk groups in the left pane. PLCleanerPageSliderView rebuilds one
 * PLCleanerSliderCellView per group from model_.files() on every reloadTable, and every
 * kItemChecked notification triggers one. Each cell draws its group's check state, icon, title,
 * and its size, spinner or warning, and writes check and row choice back into the group. Choosing
 * a row travels through the cell's navigatorToTab to navigatorToTabWithGroup, which clears the
 * previously chosen group, rebuilds, and forwards to the owner. The owner's navigatorToTab and
 * checkedItem must be set before a rebuild for the new cells to receive them.
 */
#include "KXPelorin/Main/Cleaner/PLCleanerPageSliderView.h"

#include <QEnterEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

#include "KXPelorin/CoreServices/Cleaner/PLJunkGroup.h"
#include "KXPelorin/Main/Cleaner/CleanerViewKit.h"
#include "KXPelorin/Main/Cleaner/PLCleanerPageItemView.h"
#include "KXPelorin/Main/Cleaner/PLCleanerViewModel.h"
#include "KXPelorin/Main/Common/View/PLLoadingView.h"
#include "PLLib/Appearance/PLColor.h"
#include "PLLib/Appearance/PLFont.h"
#include "PLLib/Appearance/PLImage.h"
#include "PLLib/Appearance/PLLabel.h"
#include "PLLib/Logs/PLLog.h"

namespace {

// Maps selectFlag 0, 1 and 2 to off, on and mixed; any other value gives null, and showState then
// keeps the current image.
const char* checkImage(std::uint64_t state) {
    switch (state) {
        case 0: return "icon_common_checkbox_off";
        case 1: return "icon_common_checkbox_on";
        case 2: return "icon_common_checkbox_mix";
        default: return nullptr;
    }
}

}  // namespace

PLCleanerSliderCellView::PLCleanerSliderCellView(PLCleanerViewModel& model, QWidget* parent)
    : QWidget(parent), model_(model) {
    setFixedHeight(kRowHeight);
    setAttribute(Qt::WA_Hover);
    checkboxBtn_ = cleanerui::imageButton(this, QStringLiteral("icon_common_checkbox_off"), 16);
    connect(checkboxBtn_, &QPushButton::clicked, this, [this] { checkboxAction(); });
    iconImageView_ = new QLabel(this);
    iconImageView_->setScaledContents(true);
    itemTitleLabel_ = PLLabel::pl_label(this);
    itemTitleLabel_->setFont(PLFont::systemFont(14));
    itemTitleLabel_->setTextColor(cleanerui::white(0.68));
    itemTitleLabel_->setSelectable(false);
    itemTitleLabel_->setLineBreakMode(PLLabel::LineBreakMode::TruncatingTail);
    sizeLabel_ = PLLabel::pl_label(this);
    sizeLabel_->setFont(PLFont::systemFont(12));
    sizeLabel_->setTextColor(cleanerui::white(0.54));
    sizeLabel_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    sizeLabel_->setSelectable(false);
    // setGroup replaces or hides this text.
    sizeLabel_->setText(QStringLiteral("370MB"));
    tipsButton_ = cleanerui::imageButton(this, QStringLiteral("icon_common_file_warning"), 20);
    tipsButton_->hide();
    // The warning button runs the same action as the checkbox.
    connect(tipsButton_, &QPushButton::clicked, this, [this] { checkboxAction(); });
    loadingView_ = new PLLoadingView(QRect(0, 0, 20, 20), this);
    loadingView_->hide();
}

// Selection wins over hover: the same green at 0.15 instead of 0.1 alpha.
QColor PLCleanerSliderCellView::backgroundColor() const {
    if (cellSelected_) return PLColor::pl_colorWithHexValue(0x00DA4A, 0.15);
    if (isHovered_) return PLColor::pl_colorWithHexValue(0x00DA4A, 0.1);
    return QColor(Qt::transparent);
}

void PLCleanerSliderCellView::paintEvent(QPaintEvent*) {
    const QColor colour = backgroundColor();
    // A transparent colour skips painting entirely.
    if (colour.alpha() == 0) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect().adjusted(8, 4, -8, -4)), 4, 4);
    painter.fillPath(path, colour);
}

void PLCleanerSliderCellView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutSubviews();
}

// Example for a row 300 wide and 56 high: the checkbox goes at (20, 20), the icon at (48, 14), and
// the warning at (260, 18). The size ends at 254 when both the size and the warning show,
// otherwise at 280, and is at least 50 wide. The title starts at 84 and is at most 100 wide.
void PLCleanerSliderCellView::layoutSubviews() {
    const int midY = height() / 2;
    const int left = 8 + 12;
    checkboxBtn_->move(left, midY - 8);
    iconImageView_->setGeometry(left + 16 + 12, midY - 14, 28, 28);
    const int right = width() - 8 - 12;
    tipsButton_->move(right - 20, midY - 10);
    loadingView_->move(right - 20, midY - 10);
    // The size leaves room for the warning where both show.
    const int sizeRight = tipsButton_->isVisibleTo(this) && sizeLabel_->isVisibleTo(this) ? right - 20 - 6 : right;
    const int sizeWidth = std::max(50, sizeLabel_->sizeHint().width());
    sizeLabel_->setGeometry(sizeRight - sizeWidth, midY - 11, sizeWidth, 22);
    const int titleLeft = iconImageView_->geometry().right() + 1 + 8;
    itemTitleLabel_->setGeometry(titleLeft, midY - 8, std::min(100, sizeLabel_->x() - 4 - titleLeft), 16);
}

void PLCleanerSliderCellView::setCheckbox(const char* image, bool enabled) {
    cleanerui::setImage(checkboxBtn_, QString::fromLatin1(image));
    checkboxBtn_->setEnabled(enabled);
}

// A null group is stored and the widgets are left as they were. With access there are three cases:
// a total below 1 shows "0 B" with a disabled box, a loaded group shows its size, and otherwise a
// spinner shows. Without access, the warning shows and the box is disabled.
void PLCleanerSliderCellView::setGroup(std::shared_ptr<PLJunkGroup> group) {
    group_ = std::move(group);
    if (!group_) return;
    iconImageView_->setPixmap(QPixmap::fromImage(PLImage::named(QString::fromStdString(group_->iconName()))));
    itemTitleLabel_->setText(cleanerui::text(group_->title()));
    const QString unreadable = cleanerui::unreadablePlacesText(model_.unreadablePlaces(rawValue(group_->type())));
    tipsButton_->setToolTip(unreadable.isEmpty() ? QString() : cleanerui::plainToolTip(unreadable.toStdString()));
    if (group_->fdaAuth()) {
        // What could not be read shows beside the size, so an empty group does not look clean.
        tipsButton_->setVisible(!unreadable.isEmpty());
        const auto total = static_cast<std::int64_t>(group_->totalSize());
        if (total < 1) {
            loadingView_->stopAnimation();
            sizeLabel_->setText(QStringLiteral("0 B"));
            sizeLabel_->show();
            setCheckbox("icon_common_checkbox_off_disable", false);
        } else if (group_->isLoaded()) {
            loadingView_->stopAnimation();
            sizeLabel_->setText(cleanerui::diskSize(group_->totalSize()));
            sizeLabel_->show();
            showState(group_->selectFlag());
        } else {
            sizeLabel_->hide();
            loadingView_->startAnimation();
            showState(group_->selectFlag());
        }
    } else {
        loadingView_->stopAnimation();
        sizeLabel_->hide();
        tipsButton_->show();
        setCheckbox("icon_common_checkbox_off_disable", false);
    }
    layoutSubviews();
    const bool chosen = group_->cellSelected();
    // Inverting the flag first gets past setCellSelected's equality check, so the group is written
    // and the row repainted.
    cellSelected_ = !chosen;  // applied afresh, without navigating: nothing is installed yet
    setCellSelected(chosen);
}

// Writes the new flag into the group before showing it. An unchanged value does nothing.
void PLCleanerSliderCellView::setStateValue(std::uint64_t value) {
    if (value == stateValue_) return;
    if (group_) group_->setSelectFlag(value);
    showState(value);
}

// The model's own state, shown: writing it back would select what is selected already.
void PLCleanerSliderCellView::showState(std::uint64_t value) {
    stateValue_ = value;
    if (const char* image = checkImage(value)) setCheckbox(image, true);
    // The box is enabled even when the value had no image.
    checkboxBtn_->setEnabled(true);
}

void PLCleanerSliderCellView::setCellSelected(bool selected) {
    if (selected == cellSelected_) return;
    cellSelected_ = selected;
    if (group_) group_->setCellSelected(selected);
    update();
    // The callback receives the group whether the row was chosen or cleared.
    if (navigatorToTab) navigatorToTab(group_);
}

void PLCleanerSliderCellView::setIsHovered(bool hovered) {
    if (hovered == isHovered_) return;
    isHovered_ = hovered;
    update();
}

// Order matters: the check state is written first, so selectedItem sees the new flag; the row's
// chosen state is then toggled, which fires navigatorToTab.
void PLCleanerSliderCellView::checkboxAction() {
    // Off and mixed both become on.
    setStateValue(stateValue_ == 1 ? 0 : 1);
    if (selectedItem) selectedItem(group_);
    setCellSelected(!cellSelected_);
}

void PLCleanerSliderCellView::mousePressEvent(QMouseEvent* event) {
    // A press only ever chooses a row; it never clears it.
    if (event->button() == Qt::LeftButton) setCellSelected(true);
}

void PLCleanerSliderCellView::enterEvent(QEnterEvent*) {
    // Hover changes are ignored while the row is chosen.
    if (!cellSelected_) setIsHovered(true);
}

void PLCleanerSliderCellView::leaveEvent(QEvent*) {
    if (!cellSelected_) setIsHovered(false);
}

PLCleanerPageSliderView::PLCleanerPageSliderView(PLCleanerViewModel& model, const QRect& frame, QWidget* parent)
    : QWidget(parent), model_(model) {
    setObjectName(QStringLiteral("PLCleanerPageSliderView"));
    setGeometry(frame);
    scrollView_ = new QScrollArea(this);
    scrollView_->setFrameShape(QFrame::NoFrame);
    scrollView_->setWidgetResizable(true);
    scrollView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollView_->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; border: none; }"));
    scrollView_->viewport()->setAutoFillBackground(false);
    // Seven rows at most: they fit the smallest window.
    scrollView_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    tableView_ = new QWidget;
    tableView_->setAutoFillBackground(false);
    rows_ = new QVBoxLayout(tableView_);
    rows_->setContentsMargins(0, 0, 0, 0);
    rows_->setSpacing(0);
    // The trailing stretch keeps rows at the top; reloadTable inserts each row by index before it.
    rows_->addStretch(1);
    scrollView_->setWidget(tableView_);
    tableView_->setAutoFillBackground(false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scrollView_);

    // Any check in either pane rebuilds every row, so sizes and states are re-read from the
    // groups.
    QPointer<PLCleanerPageSliderView> self(this);
    auto& center = platform::NotificationCenter::defaultCenter();
    checkedObserver_ = platform::ObserverToken(
        center, center.addObserver(PLCleanerPageItemView::kItemChecked, [self](const platform::Notification&) {
            if (self) self->reloadTable();
        }));
    // The rows come with the owner's first reload: each costs a look at all its group's files.
}

PLCleanerPageSliderView::~PLCleanerPageSliderView() = default;

void PLCleanerPageSliderView::reloadTable() {
    // Every row is made afresh from the model.
    for (auto* cell : cells_) cell->deleteLater();
    for (auto* cell : cells_) {
        rows_->removeWidget(cell);
        cell->hide();
    }
    cells_.clear();
    const auto groups = model_.files();
    for (std::size_t row = 0; row < groups.size(); ++row) {
        auto* cell = new PLCleanerSliderCellView(model_, tableView_);
        cell->setGroup(groups[row]);
        // Cells only get navigatorToTab when the list has one. They call back through the list so
        // that the previous choice is cleared first.
        if (navigatorToTab) {
            QPointer<PLCleanerPageSliderView> self(this);
            cell->navigatorToTab = [self](const std::shared_ptr<PLJunkGroup>& group) {
                if (self) self->navigatorToTabWithGroup(group);
            };
        }
        if (checkedItem) cell->selectedItem = checkedItem;
        rows_->insertWidget(static_cast<int>(row), cell);
        cell->show();
        cells_.push_back(cell);
    }
}

// Ensures a group is chosen. With none chosen, the first group becomes chosen without navigating;
// otherwise the owner navigates to the chosen one. An empty model gives an empty list.
void PLCleanerPageSliderView::reloadData() {
    const auto groups = model_.files();
    auto chosen = std::find_if(groups.begin(), groups.end(), [](const auto& group) { return group->cellSelected(); });
    if (chosen == groups.end()) {
        if (!groups.empty()) groups.front()->setCellSelected(true);
    } else if (navigatorToTab) {
        navigatorToTab(*chosen);
    }
    reloadTable();
}

void PLCleanerPageSliderView::navigatorToTabWithGroup(const std::shared_ptr<PLJunkGroup>& group) {
    // Stops at the first other chosen group, relying on there being at most one.
    for (const auto& other : model_.files()) {
        if (other != group && other->cellSelected()) {
            other->setCellSelected(false);
            break;
        }
    }
    reloadTable();
    if (navigatorToTab) navigatorToTab(group);
    // A null group logs an empty title.
    PLLog::debug("group: " + (group ? group->title() : std::string()));
}
