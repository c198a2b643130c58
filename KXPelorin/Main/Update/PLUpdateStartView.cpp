/*
 * Builds and lays out the update dialog's card. The constructor sets the frame, takes the release
 * notes of a default-constructed configuration and calls setupUI, which creates the panels,
 * header, labels, table box and buttons. The version label, table, scroll area and carousel are
 * made by their accessors on first call and reparented by setupUI. layoutSubviews places
 * everything from the current size; it runs again on each resize and after updateTips. The table
 * reads its rows through numberOfRows and viewForRow, which wrap dataArray_ in two spacer rows,
 * and each button only calls cancelEvent or confirmEvent when that is set.
 */
#include "KXPelorin/Main/Update/PLUpdateStartView.h"

#include <QLabel>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>

#include <cmath>

#include "KXPelorin/Main/Common/View/PLPrimaryButton.h"
#include "KXPelorin/Main/Common/View/RoundedPanel.h"
#include "KXPelorin/Main/Common/View/PLScroller.h"
#include "KXPelorin/Main/Update/PLTableBlankCell.h"
#include "KXPelorin/Main/Update/PLUpdateCarouselView.h"
#include "KXPelorin/Main/Update/PLUpdateDialog.h"
#include "KXPelorin/Main/Update/PLUpdateTableView.h"
#include "KXPelorin/Main/Update/PLUpdateTipsCell.h"
#include "PLLib/Appearance/PLColor.h"
#include "PLLib/Appearance/PLFont.h"
#include "PLLib/Appearance/PLImage.h"
#include "PLLib/Appearance/PLLabel.h"
#include "PLLib/Extension/NSStringExtension.h"
#include "PLLib/Extension/StringExtension.h"

namespace {

// The panels start this far down while the header picture is placed at y 0, so the picture rises
// this far above the card.
constexpr int kHeaderOverhang = 63;
constexpr int kInset = 32;
constexpr int kButtonBarHeight = 76;
constexpr int kBlankRowHeight = 12;
// The header picture is 360 by 192 and is centred over the right panel, whatever width that panel
// has.
const QSize kHeaderSize(360, 192);
const QSize kButtonSize(142, 44);

// Looks the key up in the popovers string table.
QString popover(const char* key) {
    return QString::fromStdString(NSStringExtension::localized(key, NSStringExtension::popovers()));
}

// Window and Base both go transparent so the rounded panel's colour shows through the scroll area,
// its viewport and the table.
void clearBackground(QWidget* widget) {
    widget->setAutoFillBackground(false);
    QPalette p = widget->palette();
    p.setColor(QPalette::Window, Qt::transparent);
    p.setColor(QPalette::Base, Qt::transparent);
    widget->setPalette(p);
}

}  // namespace

PLUpdateStartView::PLUpdateStartView(const QRect& frame, UpdateViewType type, QWidget* parent)
    : QWidget(parent), viewType_(type) {
    setGeometry(frame);
    // Replaced as soon as setConfig runs, since updateTips reloads the notes from the new
    // configuration.
    dataArray_ = config_.desc();
    // Must run after viewType_ and dataArray_ are set: it reads the layout type and reloads the
    // table from dataArray_.
    setupUI();
}

void PLUpdateStartView::setConfig(const PLUpdateConfig& config) {
    config_ = config;
    updateTips();
}

PLLabel* PLUpdateStartView::versionLabel() {
    // Created without a parent; setupUI moves it into the right panel.
    if (!versionLabel_) {
        versionLabel_ = PLLabel::pl_label();
        versionLabel_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        versionLabel_->setFont(PLFont::systemFont(12));
        versionLabel_->setTextColor(PLColor::pl_color("#FFFFFFAD"));
        versionLabel_->setLineBreakMode(PLLabel::LineBreakMode::Clipping);
    }
    return versionLabel_;
}

PLUpdateTableView* PLUpdateStartView::tableView() {
    if (!tableView_) {
        tableView_ = new PLUpdateTableView;
        tableView_->setObjectName("PLUpdateStartView");
        clearBackground(tableView_);
        // The table asks this view for its rows, so every reloadData reflects the current
        // dataArray_.
        tableView_->setDataSource([this] { return numberOfRows(); }, [this](int row) { return viewForRow(row); });
    }
    return tableView_;
}

QScrollArea* PLUpdateStartView::scrollView() {
    if (!scrollView_) {
        scrollView_ = new QScrollArea;
        scrollView_->setFrameShape(QFrame::NoFrame);
        clearBackground(scrollView_);
        clearBackground(scrollView_->viewport());
        auto* scroller = new PLScroller(Qt::Vertical);
        scroller->knobColor = PLColor::pl_color("#FFFFFF66");
        scrollView_->setVerticalScrollBar(scroller);
        scrollView_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        scrollView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // The table keeps the size layoutRows gives it: the viewport's width and the total height
        // of its rows. When that height exceeds the box, the scroll bar appears.
        scrollView_->setWidgetResizable(false);
        scrollView_->setWidget(tableView());
    }
    return scrollView_;
}

QWidget* PLUpdateStartView::carouselView() {
    if (!carouselView_) {
        std::vector<QString> paths;
        for (const std::string& path : PLUpdateDialog::shareInstance().pictures())
            paths.push_back(QString::fromStdString(path));
        // With no cached pictures an empty widget stands in, so the left panel shows only its
        // colour.
        if (paths.empty())
            carouselView_ = new QWidget;
        else
            carouselView_ = new PLUpdateCarouselView(paths);
    }
    return carouselView_;
}

void PLUpdateStartView::setupUI() {
    backgroundPanel_ = new RoundedPanel(this, PLColor::pl_color("#293D57"), 16);
    leftPanel_ = new RoundedPanel(this, PLColor::pl_color("#1D2B40"), 16);
    // In the tips layout the carousel is never attached, and layoutSubviews skips it.
    if (viewType_ == UpdateViewType::carousel) {
        carouselView()->setParent(leftPanel_);
        carouselView()->show();
    }
    rightPanel_ = new QWidget(this);

    // A child of this view rather than of the right panel, so it can extend above the panel's top
    // edge.
    auto* header = new QLabel(this);
    header->setScaledContents(true);
    header->setPixmap(QPixmap::fromImage(PLImage::named("bg_update_header")));
    headerView_ = header;

    titleLabel_ = PLLabel::pl_label(rightPanel_);
    titleLabel_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    titleLabel_->setFont(PLFont::boldSystemFont(20));
    titleLabel_->setTextColor(PLColor::pl_color("#FFFFFF"));
    titleLabel_->setText(popover("new version found"));

    versionLabel()->setParent(rightPanel_);
    versionLabel()->show();

    tableBox_ = new RoundedPanel(rightPanel_, PLColor::pl_color("#293D57"), 12, PLColor::pl_color("#1D2B40"), 1);
    scrollView()->setParent(tableBox_);
    scrollView()->show();

    buttonBar_ = new QWidget(rightPanel_);
    cancelButton_ = PLPrimaryButton::greyButtonWithTitle(popover("Next time"), buttonBar_);
    cancelButton_->setFocusPolicy(Qt::NoFocus);
    connect(cancelButton_, &QAbstractButton::clicked, this, [this] { cancelClicked(); });
    confirmButton_ = PLPrimaryButton::greenButtonWithTitle(popover("Update Now"), buttonBar_);
    confirmButton_->setFocusPolicy(Qt::NoFocus);
    connect(confirmButton_, &QAbstractButton::clicked, this, [this] { confirmClicked(); });

    // Rows must exist before layoutSubviews calls layoutRows on them.
    tableView()->reloadData();
    layoutSubviews();
}

void PLUpdateStartView::layoutSubviews() {
    const int W = width();
    const int H = height();
    // In the carousel layout the right panel takes 42 % of the width; W 800 gives 336 on the right
    // and 464 for the left panel. In the tips layout the right panel is the full width and the
    // left panel gets zero width.
    const double m = viewType_ == UpdateViewType::carousel ? 0.42 : 1.0;
    const int rightWidth = static_cast<int>(std::lround(W * m));
    const int panelTop = kHeaderOverhang;
    // Clamped so a view shorter than the overhang gets empty panels rather than a negative height.
    const int panelHeight = std::max(0, H - panelTop);

    backgroundPanel_->setGeometry(0, panelTop, W, panelHeight);
    leftPanel_->setGeometry(0, panelTop, W - rightWidth, panelHeight);
    // Only a carousel that setupUI moved into the left panel is sized to fill it.
    if (carouselView_ && carouselView_->parentWidget() == leftPanel_) carouselView_->setGeometry(leftPanel_->rect());
    rightPanel_->setGeometry(W - rightWidth, panelTop, rightWidth, panelHeight);
    QRect header(QPoint(0, 0), kHeaderSize);
    header.moveCenter(QPoint(rightPanel_->geometry().center().x(), 0));
    // moveCenter also set the vertical centre, so the top is pinned back to 0 after it.
    header.moveTop(0);
    headerView_->setGeometry(header);
    // Kept under the right panel, so the title and table are drawn over the picture where they
    // overlap.
    headerView_->stackUnder(rightPanel_);

    titleLabel_->setGeometry(QRect(QPoint(kInset, kInset), titleLabel_->sizeHint()));
    const QSize versionSize = versionLabel()->sizeHint();
    // bottom() is the last pixel row of the title, so the +1 gives the row below it and the
    // version line starts 12 pixels lower.
    versionLabel()->setGeometry(kInset, titleLabel_->geometry().bottom() + 1 + 12, versionSize.width(),
                                versionSize.height());
    // The button bar fills the bottom 76 pixels of the right panel, with one button at each side
    // inset by 32.
    buttonBar_->setGeometry(0, panelHeight - kButtonBarHeight, rightWidth, kButtonBarHeight);
    cancelButton_->setGeometry(QRect(QPoint(kInset, 0), kButtonSize));
    confirmButton_->setGeometry(QRect(QPoint(rightWidth - kInset - kButtonSize.width(), 0), kButtonSize));
    const int boxTop = versionLabel()->geometry().bottom() + 1 + 16;
    const int boxBottom = buttonBar_->geometry().top() - 40;
    // The box runs from 16 below the version line to 40 above the button bar, with a 32 inset on
    // each side. With panelHeight 500 the bar starts at 424 and the box ends at 384. Both size
    // values are clamped to 0 when the card is too small.
    tableBox_->setGeometry(kInset, boxTop, std::max(0, rightWidth - 2 * kInset), std::max(0, boxBottom - boxTop));
    scrollView()->setGeometry(tableBox_->rect());
    // Uses the viewport width, which leaves out a visible scroll bar, so the rows never run under
    // it.
    tableView()->layoutRows(scrollView()->viewport()->width());
}

void PLUpdateStartView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutSubviews();
}

// Fills the localized "version number" format with the configuration's version, then reloads the
// notes and lays out again, because the label and the table both change size.
void PLUpdateStartView::updateTips() {
    versionLabel()->setText(QString::fromStdString(StringExtension::localizedFormat(
        "version number", {PLFormatArgument(config_.updateVersion())}, NSStringExtension::popovers())));
    // Replaces anything given through setDataArray.
    dataArray_ = config_.desc();
    tableView()->reloadData();
    layoutSubviews();
}

void PLUpdateStartView::cancelClicked() {
    if (cancelEvent) cancelEvent();
}

void PLUpdateStartView::confirmClicked() {
    if (confirmEvent) confirmEvent();
}

// Two spacer rows surround the notes, so an empty list still gives 2 rows.
int PLUpdateStartView::numberOfRows() const { return static_cast<int>(dataArray_.size()) + 2; }

QWidget* PLUpdateStartView::viewForRow(int row) {
    // The first and last rows are 12-pixel blank cells. Every other row shows the note at row − 1;
    // with 3 notes there are 5 rows, and rows 1 to 3 show notes 0 to 2.
    if (row == 0 || row == numberOfRows() - 1) {
        // Reuses a free cell that the table filed under this class name. When none is free, a new
        // one is made.
        auto* cell = qobject_cast<PLTableBlankCell*>(
            tableView()->makeViewWithIdentifier(PLTableBlankCell::staticMetaObject.className()));
        if (!cell) cell = new PLTableBlankCell;
        cell->setHeight(kBlankRowHeight);
        return cell;
    }
    auto* cell = qobject_cast<PLUpdateTipsCell*>(
        tableView()->makeViewWithIdentifier(PLUpdateTipsCell::staticMetaObject.className()));
    if (!cell) cell = new PLUpdateTipsCell;
    cell->setStringValue(QString::fromStdString(dataArray_[static_cast<std::size_t>(row - 1)]));
    return cell;
}
