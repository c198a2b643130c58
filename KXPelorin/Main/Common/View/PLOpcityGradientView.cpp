#include "PLOpcityGradientView.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include "PLLib/Logs/PLLog.h"

PLOpcityGradientView::PLOpcityGradientView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
}

void PLOpcityGradientView::updateData(const QString&) { PLLog::debug("需要再子类进行实现"); }

void PLOpcityGradientView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
    painter.setClipPath(path);
    // The HUD material: a dark, nearly opaque ground (alpha 0.98 of the view).
    painter.fillRect(rect(), QColor(20, 24, 32, qRound(0.98 * 0.55 * 255)));
    // Lighter at the top, denser at the bottom.
    QLinearGradient gradient(QPointF(width() / 2.0, 0), QPointF(width() / 2.0, height()));
    gradient.setColorAt(0, QColor(7, 21, 41, qRound(0.15 * 255)));
    gradient.setColorAt(1, QColor(7, 21, 41, qRound(0.35 * 255)));
    painter.fillRect(rect(), gradient);
}
