/*
 * Plays a Lottie animation from the bundle by driving a QVariantAnimation from 0 to 1 over the
 * scaled duration. Each value becomes progress_, which paintEvent renders as a frame at the device
 * pixel ratio. play resets the state, then either ends at once or starts the player. stop and
 * finish end a run and hand the pending completion a single result. Show and hide events resume
 * and pause a looping player.
 */
#include "KXPelorin/Main/Common/View/PLAnimationView.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPointer>
#include <QVariantAnimation>

#include <rlottie.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "KXPelorin/Main/Common/AnimationScale.h"
#include "Platform/Bundle.h"
#include "Platform/Dispatch.h"

namespace {

// Returns null when there is no main bundle or no such resource. Otherwise the file is read whole
// and given to rlottie, with its path as the key.
std::unique_ptr<rlottie::Animation> load(const QString& name) {
    auto bundle = platform::Bundle::main();
    if (!bundle) return nullptr;
    auto path = bundle->pathForResource(name.toStdString(), "json", "Animations");
    if (!path) return nullptr;
    std::ifstream in(*path, std::ios::binary);
    std::ostringstream data;
    data << in.rdbuf();
    return rlottie::Animation::loadFromData(data.str(), path->string());
}

}  // namespace

PLAnimationView::PLAnimationView(const QString& name, QWidget* parent) : QWidget(parent), animation_(load(name)) {
    setObjectName(name);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Without an animation durationSeconds_ stays 0, which play treats as nothing to move.
    if (animation_) durationSeconds_ = animation_->duration();
}

PLAnimationView::~PLAnimationView() = default;

void PLAnimationView::play(std::function<void(bool)> completion) {
    if (player_) player_->stop();
    // A pending run is ended first, so its completion hears false before the new one is stored.
    if (completion_) finish(false);
    completion_ = std::move(completion);
    progress_ = 0;
    playing_ = animation_ != nullptr;
    const int duration = AnimationScale::scaledSeconds(durationSeconds_);
    if (!animation_ || duration <= 0) {
        // Nothing to show moving: a single run is over at once, a loop shows its first frame.
        if (loopMode_ == LoopMode::playOnce) {
            progress_ = 1;
            QPointer<PLAnimationView> self(this);
            // The completion is posted rather than called inside play. QPointer drops it if the
            // view is gone, and the completion_ check drops it if a later play or stop has already
            // taken it.
            platform::dispatch::mainQueue()->async([self] {
                if (self && self->completion_) self->finish(true);
            });
        }
        update();
        return;
    }
    if (!player_) {
        player_ = new QVariantAnimation(this);
        player_->setStartValue(0.0);
        player_->setEndValue(1.0);
        connect(player_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
            progress_ = value.toDouble();
            update();
        });
        connect(player_, &QVariantAnimation::finished, this, [this] {
            if (loopMode_ == LoopMode::playOnce) finish(true);
        });
    }
    player_->setDuration(duration);
    // A loop count of -1 repeats forever, so only a play-once run reaches finished and
    // finish(true).
    player_->setLoopCount(loopMode_ == LoopMode::loop ? -1 : 1);
    player_->start();
    // A loop started before its view is shown waits for it.
    if (loopMode_ == LoopMode::loop && !isVisible()) player_->pause();
}

bool PLAnimationView::isRunning() const { return player_ && player_->state() == QAbstractAnimation::Running; }

void PLAnimationView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (player_ && player_->state() == QAbstractAnimation::Paused) player_->resume();
}

void PLAnimationView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // A loop never ends by itself: hidden, it would wake the main thread for nothing.
    if (loopMode_ == LoopMode::loop && isRunning()) player_->pause();
}

void PLAnimationView::stop() {
    if (player_) player_->stop();
    playing_ = false;
    if (completion_) finish(false);
}

void PLAnimationView::finish(bool finished) {
    playing_ = false;
    auto completion = std::move(completion_);
    completion_ = nullptr;
    if (completion) completion(finished);
}

QImage PLAnimationView::frame() const {
    if (!animation_ || width() <= 0 || height() <= 0) return {};
    const qreal ratio = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
    const int w = static_cast<int>(std::ceil(width() * ratio));
    const int h = static_cast<int>(std::ceil(height() * ratio));
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // rlottie draws straight into the image's bits using its stride. For example, a 100×50 view at
    // ratio 2 renders a 200×100 buffer, which is then drawn back into the 100×50 rect.
    rlottie::Surface surface(reinterpret_cast<std::uint32_t*>(image.bits()), w, h, image.bytesPerLine());
    animation_->renderSync(animation_->frameAtPos(progress_), surface);
    image.setDevicePixelRatio(ratio);
    return image;
}

void PLAnimationView::paintEvent(QPaintEvent*) {
    const QImage image = frame();
    if (image.isNull()) return;
    QPainter painter(this);
    painter.drawImage(rect(), image);
}
