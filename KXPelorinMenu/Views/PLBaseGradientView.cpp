/*
 * Paints a rounded card of backgroundColor over a translucent widget. paintCard is static, so
 * other widgets can paint the same ground from their own paint events. Subclasses replace
 * updateData to refresh their figures.
 */
#include "PLBaseGradientView.h"

#include <QPainter>

#include "PLLib/Appearance/PLColor.h"
#include "PLLib/Logs/PLLog.h"

PLBaseGradientView::PLBaseGradientView(QWidget* parent) : QWidget(parent) {
    // Translucent, so the corners outside the rounded rectangle show what lies beneath.
    setAttribute(Qt::WA_TranslucentBackground);
}

void PLBaseGradientView::updateData(const QString&) { PLLog::debug("需要再子类进行实现"); }

void PLBaseGradientView::paintCard(QWidget* widget) {
    QPainter painter(widget);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(PLColor::pl_color(backgroundColor));
    // With no pen the card has no outline, only the fill.
    painter.drawRoundedRect(QRectF(widget->rect()), cornerRadius, cornerRadius);
}

void PLBaseGradientView::paintEvent(QPaintEvent*) { paintCard(this); }
