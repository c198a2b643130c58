#include "PLRingProcessBar.h"

#include <algorithm>

namespace menu {

PLRingProcessBar::PLRingProcessBar(const QRect& frame, QWidget* parent) : ::PLRingProcessBar(frame, parent) {
    setValueFormaterString(nullptr);
}

PLRingProcessBar* PLRingProcessBar::cardRing(QWidget* parent) {
    auto* ring = new PLRingProcessBar(QRect(0, 0, cardRingSize, cardRingSize), parent);
    ring->setShouldFlip(true);
    ring->setLineWidth(8);
    ring->setStartAngle(260);
    ring->setEndAngle(0);
    return ring;
}

void PLRingProcessBar::centreIn(const QRect& area) {
    // As large as made, smaller where the card is lower than the ring.
    const int side = std::max(0, std::min({cardRingSize, area.width(), area.height()}));
    QRect frame(0, 0, side, side);
    frame.moveCenter(area.center());
    setGeometry(frame);
}

void PLRingProcessBar::setProgress(double progress) {
    // The overview's ring rewrites its value text with the progress; this one keeps the caller's.
    const auto value = valueString();
    ::PLRingProcessBar::setProgress(progress);
    if (value) setValueString(*value);
    else setValueString(std::optional<QString>());
}

}  // namespace menu
