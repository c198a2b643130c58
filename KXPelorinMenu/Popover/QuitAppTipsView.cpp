/*
 * Builds a transparent overlay holding a warning bubble: an arrow image over a dark rounded panel
 * with a drop shadow, an icon and a wrapped text. setTapPoint places the bubble, and a press
 * anywhere outside it hides the overlay and deletes it.
 */
#include "KXPelorinMenu/Popover/QuitAppTipsView.h"

#include <QGraphicsDropShadowEffect>
#include <QMouseEvent>
#include <QPixmap>

#include "KXPelorin/Main/Common/View/RoundedPanel.h"
#include "PLLib/Appearance/PLColor.h"
#include "PLLib/Appearance/PLImage.h"

namespace menu {

QuitAppTipsView::QuitAppTipsView(const QRect& frame, QWidget* parent) : QWidget(parent) {
    setGeometry(frame);
    setAttribute(Qt::WA_NoSystemBackground);
    bubble_ = new QWidget(this);
    bubble_->resize(kBubbleSize);
    auto* arrow = new QLabel(bubble_);
    arrow->setPixmap(QPixmap::fromImage(PLImage::named(QStringLiteral("arrow"))));
    // The arrow sits on the bubble's top row, 48 points in from its right edge: with the 280 wide
    // bubble it spans x 232 to 256.
    arrow->setGeometry(kBubbleSize.width() - 48, 0, 24, 8);
    auto* content = new RoundedPanel(bubble_, PLColor::pl_color(0x2D3A53), 8);
    content->setGeometry(12, 8, 256, 76);
    auto* shadow = new QGraphicsDropShadowEffect(content);
    shadow->setColor(PLColor::pl_color(0x0A0F15, 0.5));
    shadow->setOffset(3, 5);
    shadow->setBlurRadius(10);
    content->setGraphicsEffect(shadow);
    auto* icon = new QLabel(content);
    icon->setPixmap(QPixmap::fromImage(PLImage::named(QStringLiteral("quitappalert"))));
    icon->setGeometry(16, 22, 32, 32);
    textLabel_ = new QLabel(QStringLiteral("直接关闭进程可能造成数据丢失，请先保存数据！"), content);
    textLabel_->setWordWrap(true);
    textLabel_->setGeometry(56, 10, 188, 56);
    textLabel_->setStyleSheet(QStringLiteral(
        "color: white; font-family: 'PingFang SC'; font-size: 14px; background: transparent;"));
}

void QuitAppTipsView::setTapPoint(const QPoint& point) {
    // Only the point's y is used; x stays fixed. On a 360 wide overlay the bubble's left is 360 -
    // 20 - 280 = 60, and a point at y 100 puts its top at 110.
    bubble_->move(width() - kTrailingGap - kBubbleSize.width(), point.y() + 10);
}

void QuitAppTipsView::mousePressEvent(QMouseEvent* event) {
    // Presses inside the bubble keep the overlay. deleteLater lets this event handler return
    // before the widget goes.
    if (bubble_->geometry().contains(event->position().toPoint())) return;
    hide();
    deleteLater();
}

}  // namespace menu
