/*
 * Paints a rounded rectangle filled with one colour and, when the border width is positive,
 * stroked with a border. It also turns a left click into a call of the `clicked` callback. The
 * press is accepted only so that the release comes back to the panel. The callback runs on
 * release, and only when the pointer is still inside.
 */
#include "KXPelorin/Main/Common/View/RoundedPanel.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

RoundedPanel::RoundedPanel(QWidget* parent, QColor fill, double radius, QColor border, double borderWidth)
    : QWidget(parent), fill_(fill), border_(border), radius_(radius), borderWidth_(borderWidth) {}

void RoundedPanel::setFill(const QColor& fill) {
    fill_ = fill;
    update();
}

void RoundedPanel::paintEvent(QPaintEvent*) {
    const bool bordered = borderWidth_ > 0;
    // A fully transparent, borderless panel draws nothing, so no painter is opened.
    if (fill_.alpha() == 0 && !bordered) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The border lies inside the panel, as a layer's does.
    const double half = borderWidth_ / 2;
    QPainterPath path;
    // The path is inset by half the border width, so the stroke, which straddles the path, stays
    // inside the widget: a 2-pixel border on a panel 100 wide gives a path from 1 to 99.
    path.addRoundedRect(QRectF(rect()).adjusted(half, half, -half, -half), radius_, radius_);
    painter.fillPath(path, fill_);
    if (bordered) painter.strokePath(path, QPen(border_, borderWidth_));
}

void RoundedPanel::mousePressEvent(QMouseEvent* event) {
    // Without a callback, or for other buttons, the press goes to QWidget's own handling.
    if (clicked && event->button() == Qt::LeftButton) {
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void RoundedPanel::mouseReleaseEvent(QMouseEvent* event) {
    // A release outside the panel cancels the click.
    if (clicked && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        event->accept();
        clicked();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}
