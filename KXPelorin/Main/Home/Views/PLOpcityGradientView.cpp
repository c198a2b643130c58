/*
 * Paints the gradient card. Each paint fills one rounded-rectangle path twice: first with a nearly
 * opaque base colour, then with a vertical gradient between the two stored colours. Everything
 * outside the rounded path stays unpainted. setGradient replaces both colours and schedules a
 * repaint.
 */
#include "KXPelorin/Main/Home/Views/PLOpcityGradientView.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include "PLLib/Appearance/PLColor.h"

PLOpcityGradientView::PLOpcityGradientView(QWidget* parent)
    : QWidget(parent),
      topColor_(PLColor::pl_colorWithHex("#2B4160")),
      bottomColor_(PLColor::pl_colorWithHex("#1F2F47")) {
    // Without a translucent background, the corners outside the rounded path would show the
    // widget's default fill.
    setAttribute(Qt::WA_TranslucentBackground);
}

void PLOpcityGradientView::setGradient(const QColor& top, const QColor& bottom) {
    topColor_ = top;
    bottomColor_ = bottom;
    update();
}

void PLOpcityGradientView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    card.addRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
    // The material under the gradient, nearly opaque.
    QColor material = PLColor::pl_colorWithHex("#1A2638");
    material.setAlphaF(kMaterialAlpha);
    painter.fillPath(card, material);
    // The gradient spans y 0 to the current height, so it stretches on every resize. On a 200-high
    // card, bottomColor_ is reached at y 200.
    QLinearGradient gradient(0, 0, 0, height());
    gradient.setColorAt(0, topColor_);
    gradient.setColorAt(1, bottomColor_);
    painter.fillPath(card, gradient);
}
