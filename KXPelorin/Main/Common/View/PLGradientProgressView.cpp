/*
 * Paints a rounded usage bar. The background fills the whole rounded rectangle. A left-to-right
 * gradient is then painted only where the progress mask overlaps it. The gradient always spans the
 * full width, so the colour at the fill's end depends on how far it reaches. Each setter stores
 * its value and asks for a repaint.
 */
#include "PLGradientProgressView.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

#include "PLLib/Appearance/PLColor.h"

namespace {

// Stops used only when exactly three colours are set; they put the middle colour at 69% of the
// width rather than at the centre.
const double kLocations[] = {0, 0.69, 1};

}  // namespace

PLGradientProgressView::PLGradientProgressView(QWidget* parent)
    : QWidget(parent),
      backgroundProgressColor_(QColor::fromRgbF(7 / 255.f, 21 / 255.f, 41 / 255.f, 0.5f)),
      colorArr_{PLColor::pl_color(0x00DA4A, 1), PLColor::pl_color(0xFFF731, 1), PLColor::pl_color(0xFF4F44, 1)} {
    setAttribute(Qt::WA_TranslucentBackground);
}

void PLGradientProgressView::setBackgroundProgressColor(const QColor& color) {
    backgroundProgressColor_ = color;
    update();
}

void PLGradientProgressView::setColorArr(const QList<QColor>& colors) {
    colorArr_ = colors;
    update();
}

void PLGradientProgressView::setProgress(double progress) {
    if (progress == progress_) return;
    // A used share of a total of 0 (0/0) shows as empty.
    if (!std::isfinite(progress)) progress = 0;
    // For example 50 becomes 0.5, while exactly 1 stays full. Negative values are kept, and
    // maskRect draws them as empty.
    progress_ = progress > 1 ? progress / 100 : progress;
    update();
}

QRectF PLGradientProgressView::maskRect() const { return QRectF(0, 0, width() * std::max(progress_, 0.0), height()); }

void PLGradientProgressView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = rect();
    const double radius = bounds.height() * 0.5;
    QPainterPath back;
    back.addRoundedRect(bounds, radius, radius);
    painter.fillPath(back, backgroundProgressColor_);

    const QRectF mask = maskRect();
    if (mask.width() <= 0 || colorArr_.isEmpty()) return;
    QLinearGradient gradient(bounds.topLeft(), bounds.topRight());
    const auto n = colorArr_.size();
    for (qsizetype i = 0; i < n; ++i) {
        // Other counts get evenly spaced stops; four colours sit at 0, 1/3, 2/3 and 1.
        const double at = n == 3 ? kLocations[i] : (n == 1 ? 0.0 : double(i) / double(n - 1));
        gradient.setColorAt(at, colorArr_[i]);
    }
    QPainterPath shown;
    shown.addRoundedRect(mask, radius, radius);
    // Intersecting with the background keeps the fill's rounded end inside the bar when the mask
    // reaches past it.
    painter.fillPath(shown.intersected(back), gradient);
}
