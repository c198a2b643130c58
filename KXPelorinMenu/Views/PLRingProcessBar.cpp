#include "PLRingProcessBar.h"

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
    QRect frame(QPoint(0, 0), size());
    frame.moveCenter(area.center());
    move(frame.topLeft());
}

void PLRingProcessBar::setProgress(double progress) {
    // The overview's ring rewrites its value text with the progress; this one keeps the caller's.
    const auto value = valueString();
    ::PLRingProcessBar::setProgress(progress);
    if (value) setValueString(*value);
    else setValueString(std::optional<QString>());
}

}  // namespace menu
