/*
 * Keeps one page index over a list of picture files and paints that page's picture, fitted and
 * centred. Pages turn from a repeating main-queue timer or from a left-button drag. Pictures are
 * decoded on first paint and kept per item id. A drag turn restarts the timer, so the next
 * automatic turn comes a full interval later.
 */
#include "KXPelorin/Main/Update/PLUpdateCarouselView.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

#include "Platform/Dispatch.h"

namespace {

// How far a drag must go to turn the page.
constexpr int kDragDistance = 30;

}  // namespace

PLUpdateCarouselView::PLUpdateCarouselView(const std::vector<QString>& paths, QWidget* parent) : QWidget(parent) {
    // Each path gets a new id, so equal paths are separate pages with separate cached images.
    for (const QString& path : paths) items_.push_back({QUuid::createUuid(), path});
    restartTimer();
}

PLUpdateCarouselView::~PLUpdateCarouselView() {
    if (timer_) timer_->invalidate();
}

void PLUpdateCarouselView::restartTimer() {
    if (timer_) timer_->invalidate();
    timer_.reset();
    // With fewer than two pages there is nothing to turn, so no timer runs.
    if (items_.size() < 2) return;
    // The timer may fire after the view is gone; the guard turns that into a no-op.
    QPointer<PLUpdateCarouselView> self(this);
    timer_ = platform::dispatch::Timer::schedule(platform::dispatch::mainQueue(),
                                                 platform::seconds(kAdvanceSeconds), true, [self] {
                                                     if (self) self->showNext();
                                                 });
}

void PLUpdateCarouselView::showNext() {
    if (items_.empty()) return;
    current_ = (current_ + 1) % static_cast<int>(items_.size());
    update();
}

void PLUpdateCarouselView::showPrevious() {
    if (items_.empty()) return;
    // Adding the size keeps the operand non-negative: at index 0 of 3 pages this gives (0+3-1)%3 =
    // 2, the last page.
    current_ = (current_ + static_cast<int>(items_.size()) - 1) % static_cast<int>(items_.size());
    update();
}

QImage PLUpdateCarouselView::currentImage() {
    if (items_.empty()) return {};
    const Item& item = items_[static_cast<std::size_t>(current_)];
    auto it = loaded_.find(item.id);
    // A file that cannot be read is cached as a null image too, so it is not read again and
    // nothing is painted for it.
    if (it == loaded_.end()) it = loaded_.emplace(item.id, QImage(item.path)).first;
    return it->second;
}

void PLUpdateCarouselView::paintEvent(QPaintEvent*) {
    QImage image = currentImage();
    if (image.isNull()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::Antialiasing);
    // A 1000×1000 picture in an 860×463 view becomes 463×463 and is then centred.
    QSize fitted = image.size().scaled(size(), Qt::KeepAspectRatio);
    QRect target(QPoint(0, 0), fitted);
    target.moveCenter(rect().center());
    painter.drawImage(target, image);
}

void PLUpdateCarouselView::mousePressEvent(QMouseEvent* event) {
    pressed_ = event->button() == Qt::LeftButton;
    pressX_ = event->position().toPoint().x();
}

void PLUpdateCarouselView::mouseReleaseEvent(QMouseEvent* event) {
    if (!pressed_ || event->button() != Qt::LeftButton) return;
    pressed_ = false;
    const int moved = event->position().toPoint().x() - pressX_;
    // A drag of at least 30 pixels to the left shows the next page, one to the right the previous
    // page; shorter moves do nothing.
    if (moved <= -kDragDistance) {
        showNext();
        restartTimer();
    } else if (moved >= kDragDistance) {
        showPrevious();
        restartTimer();
    }
}
