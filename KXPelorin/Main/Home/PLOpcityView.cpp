#include "KXPelorin/Main/Home/PLOpcityView.h"

#include <QPainter>
#include <QPainterPath>

PLOpcityView::PLOpcityView(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TranslucentBackground); }

void PLOpcityView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath panel;
    panel.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
    painter.fillPath(panel, QColor(7, 21, 41, qRound(0.5 * 255)));
}
