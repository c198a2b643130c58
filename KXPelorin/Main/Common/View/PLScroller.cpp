/*
 * Paints a scroll bar as nothing but a thin, rounded, translucent white bar centred in the knob,
 * leaving the track unpainted over a translucent background. knobRect asks the current style where
 * the slider sits. The static knobBarRect narrows that rect to at most kBarWidth across, and
 * paintEvent fills the result.
 */
#include "PLScroller.h"

#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QStyleOptionSlider>

#include <algorithm>
#include <typeinfo>

#include "PLLib/Appearance/PLColor.h"

namespace {

// The largest thickness the bar can have; a knob thinner than this keeps its own thickness.
constexpr double kBarWidth = 4.0;

}  // namespace

PLScroller::PLScroller(Qt::Orientation orientation, QWidget* parent) : QScrollBar(orientation, parent) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

// typeid on *this compares the dynamic type, so a subclass answers false unless it overrides this.
bool PLScroller::isCompatibleWithOverlayScrollers() const { return typeid(*this) == typeid(PLScroller); }

QRectF PLScroller::knobRect() const {
    QStyleOptionSlider option;
    initStyleOption(&option);
    return style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this);
}

QRectF PLScroller::knobBarRect(const QRectF& knob, Qt::Orientation orientation) {
    QRectF bar = knob;
    // The narrow side of the knob is its width for a vertical scroller, its height otherwise.
    if (orientation == Qt::Vertical) {
        const double w = std::min(knob.width(), kBarWidth);
        // Centres the bar across the knob: a 10-wide knob at x 0 gives a bar at x 3, 4 wide.
        bar = QRectF(knob.x() + (knob.width() - w) / 2, knob.y(), w, knob.height());
    } else {
        const double h = std::min(knob.height(), kBarWidth);
        bar = QRectF(knob.x(), knob.y() + (knob.height() - h) / 2, knob.width(), h);
    }
    // A knob with no area yields an empty rect, and paintEvent then draws nothing.
    if (bar.width() <= 0 || bar.height() <= 0) return QRectF();
    return bar;
}

QRectF PLScroller::knobBarRect() const { return knobBarRect(knobRect(), orientation()); }

void PLScroller::paintEvent(QPaintEvent*) {
    // The track is drawn clear, which is to say not at all.
    const QRectF bar = knobBarRect();
    if (bar.isEmpty()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half the short side gives fully round ends, a radius of 2 for a 4-wide bar.
    const double radius = std::min(bar.width(), bar.height()) / 2;
    QPainterPath path;
    path.addRoundedRect(bar, radius, radius);
    painter.fillPath(path, PLColor::pl_colorWithHex("#FFFFFF66"));
}
