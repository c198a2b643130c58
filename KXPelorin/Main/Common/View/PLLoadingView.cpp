/*
 * Draws one image rotated about the centre of its frame. A looping QVariantAnimation feeds
 * rotation_ from 2π down to 0, and each value triggers a repaint. startAnimation shows the view
 * and replaces any earlier animation with a new one; stopAnimation hides the view, drops the
 * animation and resets the angle to 0. The image and the frame are set at construction from a
 * named icon and the view's initial rect.
 */
#include "PLLoadingView.h"

#include <QPainter>
#include <QVariantAnimation>

#include <numbers>

#include "KXPelorin/Main/Common/AnimationScale.h"
#include "PLLib/Appearance/PLImage.h"

namespace {

constexpr double kFullTurn = 2 * std::numbers::pi;
// One turn before AnimationScale scaling.
constexpr int kTurnMilliseconds = 800;

}  // namespace

PLLoadingView::PLLoadingView(const QRect& frame, QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
    setGeometry(frame);
    setLayerImage();
}

void PLLoadingView::setLayerImage() {
    // The frame is the rect at construction, so a view built with an empty QRect paints nothing
    // until setImageFrame gives it a frame.
    loadingImage_ = PLImage::named("icon_uninstall_loading");
    backLayerFrame_ = rect();
    update();
}

void PLLoadingView::setLoadingImage(const QImage& image) {
    // An equal cacheKey means the same image data, so the repaint is skipped; two null images also
    // count as equal.
    if (image.cacheKey() == loadingImage_.cacheKey()) return;
    loadingImage_ = image;
    update();
}

void PLLoadingView::setImageFrame(const QRect& frame) {
    backLayerFrame_ = frame;
    update();
}

void PLLoadingView::startAnimation() {
    show();
    // The old animation is stopped and detached before a new one is made, so only one ever writes
    // rotation_; deleteLater defers its deletion to the event loop.
    if (animation_) {
        animation_->stop();
        animation_->deleteLater();
        animation_ = nullptr;
    }
    spinning_ = true;
    // 2π draws the same as 0; it is where the animation starts.
    rotation_ = kFullTurn;
    const int duration = AnimationScale::scaled(kTurnMilliseconds);
    // With no animation time the image stands still at its start, still counted as spinning.
    if (duration > 0) {
        animation_ = new QVariantAnimation(this);
        animation_->setStartValue(kFullTurn);
        animation_->setEndValue(0.0);
        animation_->setDuration(duration);
        animation_->setLoopCount(-1);
        connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
            rotation_ = value.toDouble();
            update();
        });
        animation_->start();
    }
    update();
}

void PLLoadingView::stopAnimation() {
    hide();
    if (animation_) {
        animation_->stop();
        animation_->deleteLater();
        animation_ = nullptr;
    }
    spinning_ = false;
    rotation_ = 0;
}

void PLLoadingView::paintEvent(QPaintEvent*) {
    // A null image or an empty frame paints nothing.
    if (loadingImage_.isNull() || backLayerFrame_.isEmpty()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QPointF centre = QRectF(backLayerFrame_).center();
    // Translating to the centre, rotating and translating back turns the image about the frame's
    // centre. For example, frame 0,0,40,40 turns about 20,20.
    painter.translate(centre);
    // Positive radians turn counterclockwise on screen, as the layer's rotation does.
    painter.rotate(-rotation_ * 180.0 / std::numbers::pi);
    painter.translate(-centre);
    painter.drawImage(QRectF(backLayerFrame_), loadingImage_);
}
