#pragma once

#include <QRect>

#include <optional>

#include "KXPelorin/Main/Common/View/PLRingProcessBar.h"

namespace menu {

// The companion's ring: the overview's gauge, except that progress only moves the arc and leaves
// the value text to the caller. Main thread only.
class PLRingProcessBar : public ::PLRingProcessBar {
    Q_OBJECT
public:
    explicit PLRingProcessBar(const QRect& frame, QWidget* parent = nullptr);

    static constexpr int cardRingSize = 104;
    // The cards' ring: flipped, 8 points wide, from 260 to 0 degrees, the gap at the bottom.
    static PLRingProcessBar* cardRing(QWidget* parent);

    // Centres the ring in `area`, shrunk to fit where the area is smaller than the ring.
    void centreIn(const QRect& area);

    // Clamped to 0…1; the same value again changes nothing.
    void setProgress(double progress);
};

}  // namespace menu
