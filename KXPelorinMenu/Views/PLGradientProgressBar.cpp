/*
 * Draws a progress bar whose fill eases toward the latest target. setProgress clamps the target,
 * stops any running animation and starts a new one from shown_. Each animation step updates shown_
 * and repaints. fillRect and paintEvent read shown_, not progress_.
 */
#include "PLGradientProgressBar.h"

#include <QLinearGradient>
#include <QPainter>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

#include "KXPelorin/Main/Common/AnimationScale.h"
#include "PLLib/Appearance/PLColor.h"

PLGradientProgressBar::PLGradientProgressBar(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
}

void PLGradientProgressBar::setProgress(double progress) {
    // NaN or infinity reads 0, and 1.4 reads 1.
    progress_ = std::isfinite(progress) ? std::clamp(progress, 0.0, 1.0) : 0.0;
    // The new animation starts from shown_, so an interrupted fill continues from where it is
    // drawn instead of jumping.
    if (move_) move_->stop();
    const int ms = AnimationScale::scaled(1500);
    // A scaled duration of 0 or less jumps straight to the target.
    if (ms <= 0) {
        shown_ = progress_;
        update();
        return;
    }
    auto* move = new QVariantAnimation(this);
    move->setDuration(ms);
    move->setEasingCurve(QEasingCurve::InOutQuad);
    move->setStartValue(shown_);
    move->setEndValue(progress_);
    connect(move, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        shown_ = value.toDouble();
        update();
    });
    // DeleteWhenStopped frees the animation when it ends or is stopped, and move_ then reads null.
    move->start(QAbstractAnimation::DeleteWhenStopped);
    move_ = move;
}

QRectF PLGradientProgressBar::fillRect() const {
    // Example: a 200-by-20 bar gives a 198-by-8 track at (1, 6); at shown 0.5 the fill is 99 wide.
    const QRectF track = QRectF(rect()).adjusted(1, 6, -1, -6);
    return QRectF(track.topLeft(), QSizeF(track.width() * shown_, track.height()));
}

void PLGradientProgressBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(PLColor::pl_color(0x1A2940));
    painter.drawRoundedRect(QRectF(rect()), 4, 4);
    const QRectF fill = fillRect();
    // At zero width only the dark track is drawn.
    if (fill.width() <= 0) return;
    // The gradient spans the whole track; the progress only reveals more of it.
    const QRectF track = QRectF(rect()).adjusted(1, 6, -1, -6);
    QLinearGradient gradient(track.topLeft(), track.topRight());
    gradient.setColorAt(0, PLColor::pl_color(0x00DA4A));
    gradient.setColorAt(0.5, PLColor::pl_color(0xFFF731));
    gradient.setColorAt(1, PLColor::pl_color(0xFF4F44));
    painter.setBrush(gradient);
    painter.drawRoundedRect(fill, 6, 6);
}
