/*
 * Paints a rounded background, then a fill anchored at the left whose width is progress times the
 * widget width, clipped to the background shape. A child label covering the whole widget shows the
 * text. Both corner-radius setters write the radius the background is drawn with, so whichever ran
 * last decides it.
 */
#include "PLProgressIndicatorBar.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>

#include <cmath>

#include "PLLib/Appearance/PLColor.h"
#include "PLLib/Appearance/PLFont.h"

PLProgressIndicatorBar::PLProgressIndicatorBar(QWidget* parent)
    : QWidget(parent),
      backgroundProgressColor_(QColor::fromRgbF(7 / 255.f, 21 / 255.f, 41 / 255.f, 0.5f)),
      textLabel_(new QLabel(this)) {
    setAttribute(Qt::WA_TranslucentBackground);
    QPalette palette = textLabel_->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    textLabel_->setPalette(palette);
    textLabel_->setFont(PLFont::systemFont(14));
    textLabel_->setAlignment(Qt::AlignCenter);
    textLabel_->setAttribute(Qt::WA_TranslucentBackground);
    // The label covers the whole widget from the start, and resizeEvent keeps it that way.
    textLabel_->setGeometry(rect());
}

void PLProgressIndicatorBar::setBackgroundProgressColor(const QColor& color) {
    backgroundProgressColor_ = color;
    update();
}

void PLProgressIndicatorBar::setBackgroundCornerRadius(double radius) {
    if (radius == backgroundCornerRadius_) return;
    backgroundCornerRadius_ = radius;
    // backViewCornerRadius_ is the radius actually used for the background and the clip; it starts
    // at 8.
    backViewCornerRadius_ = radius;
    update();
}

void PLProgressIndicatorBar::setProgressCornerRadius(double radius) {
    if (radius == progressCornerRadius_) return;
    progressCornerRadius_ = radius;
    backViewCornerRadius_ = radius;
    update();
}

void PLProgressIndicatorBar::setProgress(double progress) {
    if (progress == progress_) return;
    // A charge of 0/0 shows as empty.
    progress_ = std::isfinite(progress) ? progress : 0;
    update();
}

void PLProgressIndicatorBar::setText(const std::optional<QString>& text) {
    text_ = text;
    textLabel_->setText(text.value_or(QString()));
}

// Negative progress gives zero width, and above 1 gives a rect wider than the widget; at 0.5 on a
// 200 px bar the fill is 100 px.
QRectF PLProgressIndicatorBar::progressRect() const { return QRectF(0, 0, width() * std::max(progress_, 0.0), height()); }

void PLProgressIndicatorBar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    textLabel_->setGeometry(rect());
}

void PLProgressIndicatorBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath back;
    back.addRoundedRect(QRectF(rect()), backViewCornerRadius_, backViewCornerRadius_);
    painter.fillPath(back, backgroundProgressColor_);
    const QRectF fill = progressRect();
    // Nothing to fill at zero or negative progress; the background alone stays.
    if (fill.width() <= 0) return;
    QPainterPath filled;
    filled.addRoundedRect(fill, progressCornerRadius_, progressCornerRadius_);
    // Intersecting with the background path keeps the fill's left end on the background's rounded
    // corners.
    painter.fillPath(filled.intersected(back), PLColor::pl_color(0x00DA4A));
}
