/*
 * Builds and lays out one process row: a rounded background that can be tinted, holding an icon,
 * the name, a right-aligned value and two buttons that start hidden. All child geometry is set by
 * hand in layoutSubviews, which runs at construction and on every resize. setModel fills the
 * labels from a process model. It shows the processor share for CPU rows and a formatted memory
 * size for all others, and takes the picture from the shared icon cache. Enter and leave events
 * tint the background and report the hover state through mouseEnter. The close button passes the
 * current model to killProcess when a handler is set.
 */
#include "PLSoftItemCellView.h"

#include <QIcon>
#include <QPainter>

#include <algorithm>

#include "KXPelorin/Main/Common/View/PLPoperButton.h"
#include "KXPelorin/Main/Home/Views/ProcessIconCache.h"
#include "KXPelorinLib/Hardware/ProcessStatisticsViewModel.h"
#include "PLLib/Appearance/PLColor.h"
#include "PLLib/Appearance/PLFont.h"
#include "PLLib/Appearance/PLImage.h"
#include "PLLib/Extension/NSBundleExtension.h"
#include "PLLib/Extension/NSStringExtension.h"
#include "PLLib/Logs/PLLog.h"

namespace {

QLabel* plainLabel(QWidget* parent, const QColor& color) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);  // process names come from other programs
    label->setFont(PLFont::systemFont(12));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    // Labels let mouse events pass to the widgets beneath them.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

// The rounded row background; a painted colour rather than a style sheet, which would be parsed
// again for every row of every reload.
class RowBackground : public QWidget {
public:
    using QWidget::QWidget;
    void setColor(const QColor& color) {
        color_ = color;
        update();
    }
    QColor color() const { return color_; }

protected:
    void paintEvent(QPaintEvent*) override {
        // A fully clear colour paints nothing; this is the state of every row that is not hovered.
        if (color_.alpha() == 0) return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color_);
        // Corner radius 4 in both directions, over the whole background widget.
        painter.drawRoundedRect(QRectF(rect()), 4, 4);
    }

private:
    QColor color_ = Qt::transparent;
};

const QIcon& infoIcon() {
    // The picture is loaded on first use and the same icon is returned to every row after that.
    static const QIcon icon(QPixmap::fromImage(PLImage::named("icon_overview_soft_item_info")));
    return icon;
}

}  // namespace

PLSoftItemCellView::PLSoftItemCellView(const QRect& frame, unsigned cellType, QWidget* parent)
    : QWidget(parent), cellType_(cellType) {
    setGeometry(frame);
    initView();
}

void PLSoftItemCellView::initView() {
    selectedView_ = new RowBackground(this);
    selectedView_->setAttribute(Qt::WA_TransparentForMouseEvents);

    iconImageView_ = new QLabel(selectedView_);
    iconImageView_->setScaledContents(true);

    nameLabel_ = plainLabel(selectedView_, PLColor::pl_color(0xFFFFFF, 0.68));
    // Until setModel runs with a model, the row shows the application's own name, or nothing when
    // there is none.
    nameLabel_->setText(QString::fromStdString(NSBundleExtension::pl_mainAppName().value_or("")));

    sizeLabel_ = plainLabel(selectedView_, PLColor::pl_color(0xFFFFFF));
    sizeLabel_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    sizeLabel_->setText("370MB");

    closeButton_ = new QPushButton(QStringLiteral("关闭"), selectedView_);
    closeButton_->setFlat(true);
    closeButton_->setFont(PLFont::systemFont(12));
    QPalette palette = closeButton_->palette();
    palette.setColor(QPalette::ButtonText, PLColor::pl_color(0x00DA4A));
    closeButton_->setPalette(palette);
    // A click runs closeAppTask, which hands the current model to killProcess.
    connect(closeButton_, &QPushButton::clicked, this, [this] { closeAppTask(); });
    closeButton_->hide();

    tipsButton_ = new PLPoperButton(selectedView_);
    tipsButton_->setFlat(true);
    tipsButton_->setIcon(infoIcon());
    tipsButton_->hide();

    layoutSubviews();
}

// selectedView_ is always the RowBackground made in initView, so the cast holds.
QColor PLSoftItemCellView::backgroundColor() const { return static_cast<RowBackground*>(selectedView_)->color(); }

void PLSoftItemCellView::resizeEvent(QResizeEvent*) { layoutSubviews(); }

void PLSoftItemCellView::layoutSubviews() {
    const bool cpu = cellType_ == cpuCell;
    // CPU rows are inset 2 pixels on every side; other rows are inset 8 on the left and right. The
    // background height is then fixed at 26 or 28, whatever the row's own height.
    const QMargins inset = cpu ? QMargins(2, 2, 2, 2) : QMargins(8, 2, 8, 2);
    const int rowHeight = cpu ? 26 : 28;
    QRect background = rect().marginsRemoved(inset);
    background.setHeight(rowHeight);
    selectedView_->setGeometry(background);
    const int w = background.width();
    const int h = background.height();
    // Icon and name are centred vertically: in a 28-high background, the icon starts at y 6 and
    // the name at y 7.
    iconImageView_->setGeometry(4, (h - 16) / 2, 16, 16);
    nameLabel_->setGeometry(4 + 16 + 8, (h - 14) / 2, 120, 14);
    // Value and buttons are placed from the right edge. On a 300-wide background, the value spans
    // x 194 to 294, the close button 246 to 276 and the info button 280 to 296.
    sizeLabel_->setGeometry(w - 6 - 100, 8, 100, 14);
    closeButton_->setGeometry(w - 24 - 30, 8, 30, 14);
    tipsButton_->setGeometry(w - 4 - 16, 7, 16, 16);
}

QString PLSoftItemCellView::cpuText(double cpuUsage) {
    // Any share below 0.01, including zero or a negative value, shows as 0.01%. A share of 3.5
    // shows as 3.50%.
    return QString::asprintf("%.2lf%%", std::max(cpuUsage, 0.01));
}

void PLSoftItemCellView::setModel(Model model) {
    model_ = std::move(model);
    // A null model is stored but leaves the labels and picture as they were.
    if (!model_) return;
    const QString name = QString::fromStdString(model_->name().value_or(""));
    nameLabel_->setText(name);
    // Rich text with the name escaped, so markup in a process name shows as written.
    nameLabel_->setToolTip(QStringLiteral("<p style='white-space:pre'>%1</p>").arg(name.toHtmlEscaped()));
    // CPU rows show the share; every other cell type shows memory use as a disk-size string.
    if (cellType_ == cpuCell)
        sizeLabel_->setText(cpuText(model_->cpuUsage()));
    else
        sizeLabel_->setText(
            QString::fromStdString(NSStringExtension::pl_stringFromDiskSize(static_cast<double>(model_->memoryUsage()))));
    // The cache may return an empty pixmap while a file icon is still loading; a later refill of
    // the row picks the picture up.
    iconImageView_->setPixmap(ProcessIconCache::shared().pixmap(model_->icon().value_or("")));
}

void PLSoftItemCellView::setIsHovered(bool hovered) {
    // A repeated call with the same state returns early, so it causes no repaint and no colour
    // change.
    if (hovered == isHovered_) return;
    isHovered_ = hovered;
    // The tint has alpha 0.1 while hovered and 0 otherwise, which paintEvent then skips.
    static_cast<RowBackground*>(selectedView_)->setColor(PLColor::pl_color(0x00DA4A, hovered ? 0.1 : 0));
}

void PLSoftItemCellView::enterEvent(QEnterEvent*) {
    setIsHovered(true);
    // The owner receives true on enter and false on leave; PLProcessListCard uses this to freeze
    // its list.
    if (mouseEnter) mouseEnter(true);
}

void PLSoftItemCellView::leaveEvent(QEvent*) {
    setIsHovered(false);
    if (mouseEnter) mouseEnter(false);
}

void PLSoftItemCellView::closeAppTask() {
    PLLog::debug("收到关闭进行的消息");
    // Without a handler the click only logs. The table clears the handler of a row it removes.
    if (killProcess) killProcess(model_);
}
