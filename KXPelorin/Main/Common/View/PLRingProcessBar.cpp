/*
 * Draws an arc with an opening: a track along the whole arc, and over it a conical-gradient arc
 * for the progress, with a value text and a detail text stacked and centred in a content rect
 * inside the ring. Centre, radius and content rect are computed from the widget size when the
 * widget is constructed or resized. Text frames are recomputed whenever a text or the content rect
 * changes, and paintEvent only reads these cached values. setProgress sets the value text through
 * valueFormaterString_; the default turns 0.37 into "37%".
 */
#include "PLRingProcessBar.h"

#include <QConicalGradient>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPen>

#include <algorithm>
#include <cmath>

#include "PLLib/Appearance/PLFont.h"

namespace {

constexpr double kTextGap = 8;

// Texts set as plain strings get these styles: 20 pt white for the value, 12 pt white at 68% alpha
// for the detail.
PLRingAttributedText plainValue(const QString& text) { return {text, PLFont::systemFont(20), Qt::white}; }

PLRingAttributedText plainDetail(const QString& text) {
    QColor color = Qt::white;
    color.setAlphaF(0.68f);
    return {text, PLFont::systemFont(12), color};
}

double textHeight(const std::optional<PLRingAttributedText>& text, const QSizeF& size) {
    if (!text) return 0;
    QFontMetricsF metrics(text->font);
    // Height of the text word-wrapped to the content rect's width; an unset text takes no room.
    return metrics.boundingRect(QRectF(QPointF(0, 0), size), Qt::TextWordWrap | Qt::AlignHCenter, text->string).height();
}

}  // namespace

PLRingProcessBar::PLRingProcessBar(const QRect& frame, QWidget* parent)
    : QWidget(parent),
      trackColor_(QColor::fromRgbF(7 / 255.f, 21 / 255.f, 41 / 255.f, 0.3f)),
      colors_{QColor(255, 79, 68), QColor(255, 247, 49), QColor(0, 218, 74)},
      valueFormaterString_([](double value) { return QString::asprintf("%.0f%%", value * 100.0); }),
      valueString_(plainValue(QString())) {
    setAttribute(Qt::WA_TranslucentBackground);
    setGeometry(frame);
    layoutRing(frame.size());
}

void PLRingProcessBar::layoutRing(const QSize& size) {
    // The ring's room is laid out with the line width it was made with, as before any change.
    const double w = size.width();
    const double h = size.height();
    center_ = QPointF(w / 2, h / 2);
    // The radius comes from the width only, so a widget taller than it is wide leaves room above
    // and below the ring.
    radius_ = (w - kLayoutLineWidth) / 2;
    const double d = (w - kLayoutLineWidth) * 0.5 * (std::sqrt(2.0) - 1);
    // For a 120 px square with a layout line width of 10, the radius is 55, d is about 22.8, and
    // the content rect is about 74.4 px square.
    contentRect_ = QRectF(0, 0, w, h).adjusted(d, d, -d, -d);
    rerenderForTextLayer();
}

void PLRingProcessBar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutRing(size());
}

void PLRingProcessBar::setProgress(double progress) {
    if (progress == progress_) return;
    // A ratio of 0/0 counts as nothing done.
    progress_ = std::isfinite(progress) ? std::clamp(progress, 0.0, 1.0) : 0.0;
    setValueString(valueFormaterString_ ? valueFormaterString_(progress_) : QString());
}

void PLRingProcessBar::setLineWidth(double width) {
    if (width == lineWidth_) return;
    lineWidth_ = width;
    update();
}

void PLRingProcessBar::setTrackColor(const QColor& color) {
    if (color == trackColor_) return;
    trackColor_ = color;
    update();
}

void PLRingProcessBar::setShouldFlip(bool flip) {
    if (flip == shouldFlip_) return;
    shouldFlip_ = flip;
    update();
}

void PLRingProcessBar::setStartAngle(double degrees) {
    if (degrees == startAngle_) return;
    startAngle_ = degrees;
    update();
}

void PLRingProcessBar::setEndAngle(double degrees) {
    if (degrees == endAngle_) return;
    endAngle_ = degrees;
    update();
}

void PLRingProcessBar::setColors(const QList<QColor>& colors) {
    // Empty lists are ignored, so the current colours or locations stay.
    if (colors.isEmpty()) return;
    colors_ = colors;
    update();
}

void PLRingProcessBar::setLocations(const QList<double>& locations) {
    if (locations.isEmpty()) return;
    locations_ = locations;
    update();
}

void PLRingProcessBar::setValueString(const std::optional<QString>& text) {
    if (text) valueString_ = plainValue(*text);
    else valueString_.reset();
    rerenderForTextLayer();
}

void PLRingProcessBar::setValueString(const PLRingAttributedText& text) {
    valueString_ = text;
    rerenderForTextLayer();
}

void PLRingProcessBar::setDetailString(const std::optional<QString>& text) {
    if (text) detailString_ = plainDetail(*text);
    else detailString_.reset();
    rerenderForTextLayer();
}

void PLRingProcessBar::setDetailString(const PLRingAttributedText& text) {
    detailString_ = text;
    rerenderForTextLayer();
}

// For a start of 135 and an end of 405, the span is 270; any difference of 360 or more draws a
// full circle.
double PLRingProcessBar::arcSpanDegrees() const { return std::min(std::abs(endAngle_ - startAngle_), 360.0); }

double PLRingProcessBar::arcStartDegrees() const {
    const double gap = 360.0 - arcSpanDegrees();
    const double gapMiddle = shouldFlip_ ? 270.0 : 90.0;
    // Clockwise from the start, so the start lies half a gap clockwise of the gap's middle.
    return gapMiddle - gap * 0.5;
}

void PLRingProcessBar::rerenderForTextLayer() {
    const QSizeF size = contentRect_.size();
    const double v = textHeight(valueString_, size);
    double total = valueString_ ? v + kTextGap : 0;
    const double d = textHeight(detailString_, size);
    if (detailString_) total += d;
    // The texts are stacked and centred: for a content height of 100, a value of 24 and a detail
    // of 14, the total is 46, the value sits at 27–51 and the detail at 59–73.
    const double top = (size.height() - total) * 0.5;
    valueFrame_ = QRectF(0, top, size.width(), v);
    detailFrame_ = QRectF(0, v + top + kTextGap, size.width(), d);
    update();
}

void PLRingProcessBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF ring(center_.x() - radius_, center_.y() - radius_, 2 * radius_, 2 * radius_);
    // QPainter angles are in sixteenths of a degree, and the negative span below draws clockwise.
    const int start = qRound(arcStartDegrees() * 16);
    const double span = arcSpanDegrees();

    QPen trackPen(trackColor_, lineWidth_, Qt::SolidLine, Qt::RoundCap);
    painter.setPen(trackPen);
    if (span > 0) painter.drawArc(ring, start, -qRound(span * 16));

    if (progress_ > 0 && span > 0) {
        // The gradient begins at the gap's middle and runs counterclockwise, so the arc, growing
        // clockwise from the start, passes the colours from the last to the first.
        QConicalGradient gradient(center_, shouldFlip_ ? 270.0 : 90.0);
        // Colours pair with locations by index; the extra entries of the longer list are ignored.
        const auto n = std::min(colors_.size(), locations_.size());
        for (qsizetype i = 0; i < n; ++i) gradient.setColorAt(std::clamp(locations_[i], 0.0, 1.0), colors_[i]);
        QPen arcPen(QBrush(gradient), lineWidth_, Qt::SolidLine, Qt::RoundCap);
        painter.setPen(arcPen);
        // The progress arc covers span × progress: at 0.5 on a 270 degree ring it covers 135
        // degrees clockwise from the start.
        painter.drawArc(ring, start, -qRound(span * progress_ * 16));
    }

    painter.setPen(Qt::NoPen);
    auto drawText = [&](const std::optional<PLRingAttributedText>& text, const QRectF& frame) {
        if (!text || text->string.isEmpty()) return;
        painter.setFont(text->font);
        painter.setPen(text->color);
        // The frames are relative to the content rect, so they are moved into widget coordinates
        // here.
        painter.drawText(frame.translated(contentRect_.topLeft()), Qt::TextWordWrap | Qt::AlignHCenter | Qt::AlignTop,
                         text->string);
    };
    drawText(valueString_, valueFrame_);
    drawText(detailString_, detailFrame_);
}
