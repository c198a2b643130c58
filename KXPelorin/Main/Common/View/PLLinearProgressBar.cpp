/*
 * Paints a track and a fill for a progress value. The track is a rounded strip progressHeight
 * high, centred in the widget. The fill runs from past the left edge to the progress point and is
 * clipped to the track. It is painted in progressColor, or in an evenly spaced gradient across the
 * whole track when the gradient flag is on and colours exist. Each setter stores its value and
 * repaints.
 */
#include "PLLinearProgressBar.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPen>

#include <algorithm>
#include <cmath>

#include "PLLib/Appearance/PLColor.h"

PLLinearProgressBar::PLLinearProgressBar(QWidget* parent) : PLLinearProgressBar(QRect(), parent) {}

PLLinearProgressBar::PLLinearProgressBar(const QRect& frame, QWidget* parent)
    : QWidget(parent),
      gradientColors_{PLColor::pl_color("0x00DA4A"), PLColor::pl_color("0xFFF731"), PLColor::pl_color("0xFF4F44")},
      progressColor_(PLColor::pl_color("#00B743")),
      trackColor_(PLColor::pl_color("#293D57")) {
    setAttribute(Qt::WA_TranslucentBackground);
    setGeometry(frame);
}

void PLLinearProgressBar::setIsGradientProgressBar(bool on) {
    if (on == isGradientProgressBar_) return;
    isGradientProgressBar_ = on;
    update();
}

void PLLinearProgressBar::setGradientColors(const QList<QColor>& colors) {
    gradientColors_ = colors;
    update();
}

void PLLinearProgressBar::setProgressColor(const QColor& color) {
    progressColor_ = color;
    update();
}

void PLLinearProgressBar::setTrackColor(const QColor& color) {
    trackColor_ = color;
    update();
}

void PLLinearProgressBar::setProgressHeight(double height) {
    progressHeight_ = height;
    update();
}

void PLLinearProgressBar::setProgress(double progress) {
    // 0/0 from a caller's ratio shows as empty rather than as garbage.
    progress_ = std::isfinite(progress) ? progress : 0.0;
    update();
}

QRectF PLLinearProgressBar::trackRect() const {
    return QRectF(0, (height() - progressHeight_) * 0.5, width(), progressHeight_);
}

void PLLinearProgressBar::paintEvent(QPaintEvent*) {
    const QRectF track = trackRect();
    // Nothing at all is drawn when the widget has no width or progressHeight is zero or negative.
    if (track.width() <= 0 || track.height() <= 0) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath trackPath;
    trackPath.addRoundedRect(track, trackCornerRadius(), trackCornerRadius());
    painter.fillPath(trackPath, trackColor_);

    // A round-capped stroke from the left edge, ending at the progress, clipped by the track.
    const double end = std::clamp(progress_, 0.0, 1.0) * track.width();
    if (end <= 0) return;
    const double cap = progressHeight_ * 0.5;
    QPainterPath fill;
    // The fill starts one cap left of the track, so the clip cuts its left round end and the
    // track's own corner shapes that side. For example, with height 4, a 200-wide track and
    // progress 0.5, the cap is 2 and the fill covers x -2 to 102.
    fill.addRoundedRect(QRectF(track.left() - cap, track.top(), end + 2 * cap, track.height()), cap, cap);
    painter.setClipPath(trackPath);
    if (isGradientProgressBar_ && !gradientColors_.isEmpty()) {
        QLinearGradient gradient(track.topLeft(), track.topRight());
        const auto n = gradientColors_.size();
        // The three default colours land at 0, 0.5 and 1.
        for (qsizetype i = 0; i < n; ++i) gradient.setColorAt(n == 1 ? 0.0 : double(i) / double(n - 1), gradientColors_[i]);
        painter.fillPath(fill, gradient);
    } else {
        painter.fillPath(fill, progressColor_);
    }
}
