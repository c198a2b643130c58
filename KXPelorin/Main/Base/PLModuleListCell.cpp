/*
 * Draws one row of the module list: an icon and a title over a rounded panel whose shade shows the
 * row's state. A highlighted row gets a darker shade, the highlight icon and a green title;
 * hovering an unhighlighted row shades it lightly. A left press on a row with a didSelectCell
 * closure first posts a notification. Every cell observes that notification, and it clears
 * whichever one is highlighted. The row then highlights itself, marks its shared record selected
 * and runs the closure.
 */
#include "PLModuleListCell.h"

#include <QEnterEvent>
#include <QHideEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QResizeEvent>

#include "KXPelorin/Main/Common/View/RoundedPanel.h"
#include "PLLib/Appearance/PLColor.h"
#include "PLLib/Appearance/PLFont.h"
#include "PLLib/Appearance/PLImage.h"
#include "PLLib/Appearance/PLLabel.h"
#include "PLModuleInfo.h"

namespace {

const char* const shadeHex = "#151e30";
// Shade alphas: 0.32 when highlighted, 0.2 on hover, 0 otherwise.
constexpr double hlightAlpha = 0.32;
constexpr double hoverAlpha = 0.2;

}  // namespace

const char* const PLModuleListCell::hlightNotificationName = "MODULELIST.CELL.HLIGHT";

PLModuleListCell::PLModuleListCell(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_Hover);
    // The rounded, layer-like background carrying the shade.
    backgroundView_ = new RoundedPanel(this, Qt::transparent, 8);

    iconImageView_ = new QLabel(backgroundView_);
    iconImageView_->setScaledContents(true);
    iconImageView_->setFixedSize(24, 24);

    tileLabel_ = PLLabel::pl_label(backgroundView_);
    tileLabel_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    tileLabel_->setFont(PLFont::boldSystemFont(16));
    tileLabel_->setTextColor(PLColor::pl_color("#FFFFFF"));
    tileLabel_->setLineBreakMode(PLLabel::LineBreakMode::TruncatingMiddle);
    // The three children let presses through, so every click on the row reaches the cell's own
    // mousePressEvent.
    tileLabel_->setAttribute(Qt::WA_TransparentForMouseEvents);
    iconImageView_->setAttribute(Qt::WA_TransparentForMouseEvents);
    backgroundView_->setAttribute(Qt::WA_TransparentForMouseEvents);

    auto& center = platform::NotificationCenter::defaultCenter();
    hlightObserver_ = platform::ObserverToken(
        center, center.addObserver(hlightNotificationName,
                                   [this](const platform::Notification& n) { hlightCellNotification(n); }));
}

PLModuleListCell::~PLModuleListCell() = default;

void PLModuleListCell::setModule(std::shared_ptr<PLModuleInfo> module) {
    module_ = std::move(module);
    setDataForContentView();
}

void PLModuleListCell::setDataForContentView() {
    if (!module_) return;
    setIsHlight(module_->selected);
    tileLabel_->setText(module_->name);
}

void PLModuleListCell::setIsHlight(bool hlight) {
    applyHlightStyle(hlight);
    // The style is applied before the flag changes; hover handling reads only the flag.
    isHlight_ = hlight;
}

void PLModuleListCell::applyHlightStyle(bool hlight) {
    setShadeAlpha(hlight ? hlightAlpha : 0);
    if (module_) {
        // The record chooses the icon. Without a record, only the shade and the title colour
        // change.
        iconName_ = hlight ? module_->hlightImage : module_->normalImage;
        iconImageView_->setPixmap(QPixmap::fromImage(PLImage::named(iconName_)));
    }
    tileLabel_->setTextColor(PLColor::pl_color(hlight ? "#00B743" : "#FFFFFF"));
}

void PLModuleListCell::setShadeAlpha(double alpha) {
    QColor colour = PLColor::pl_color(shadeHex);
    colour.setAlphaF(alpha);
    backgroundView_->setFill(colour);
}

QWidget* PLModuleListCell::backgroundView() const { return backgroundView_; }

QColor PLModuleListCell::shadeColor() const { return backgroundView_->fill(); }

// Makes a label read as plain text: no frame, no selection and a transparent background.
void PLModuleListCell::tobeRealLabel(PLLabel* label) {
    if (!label) return;
    label->setFrameShape(QFrame::NoFrame);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    label->setBackgroundColor(Qt::transparent);
}

void PLModuleListCell::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    // A highlighted row keeps its 0.32 shade; only plain rows take the hover shade.
    if (!isHlight_) setShadeAlpha(hoverAlpha);
    isHovered_ = true;
}

void PLModuleListCell::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    if (!isHlight_) setShadeAlpha(0);
    isHovered_ = false;
}

// Leaving the screen ends the hover, as removing a tracking area does.
void PLModuleListCell::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (!isHlight_) setShadeAlpha(0);
    isHovered_ = false;
}

void PLModuleListCell::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    event->accept();
    didSelectCellForHlight();
}

void PLModuleListCell::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // A 200-wide cell gets a 192x40 background at (4,6), the icon at (12,8) inside it, and a title
    // starting at x 48 that is 156 wide.
    const QRect background(4, 6, std::max(0, width() - 8), 40);
    backgroundView_->setGeometry(background);
    iconImageView_->move(12, (background.height() - 24) / 2);
    const int titleLeft = 12 + 24 + 12;
    // The title's right edge is bound 12 points past the background's.
    tileLabel_->setGeometry(titleLeft, 0, std::max(0, background.width() + 12 - titleLeft), background.height());
}

void PLModuleListCell::didSelectCellForHlight() {
    // Without a closure the press changes nothing, not even the highlight.
    if (!didSelectCell) return;
    // The notification is posted before this row highlights itself. If it is delivered at once,
    // this row's own observer, which only clears highlighted rows, cannot undo the new highlight.
    platform::NotificationCenter::defaultCenter().post(hlightNotificationName);
    setIsHlight(true);
    if (module_) module_->selected = true;
    // The closure may reload the list, which releases this cell: copy it first.
    auto select = didSelectCell;
    select();
}

void PLModuleListCell::hlightCellNotification(const platform::Notification&) {
    // Plain rows ignore the notification; a highlighted one drops its style and its record's
    // selected flag.
    if (!isHlight_) return;
    setIsHlight(false);
    if (module_) module_->selected = false;
}
