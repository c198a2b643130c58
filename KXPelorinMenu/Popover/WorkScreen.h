#pragma once

#include <QPoint>
#include <QRect>

#include <optional>
#include <vector>

class QScreen;

namespace menu {

// The screen the pointer is on: the first whose frame, one point taller, holds the pointer (the
// bottom edge counts), else the first screen; the primary one when there are none.
QScreen* workScreen();
// The same choice over screen frames: the index chosen, none when there are no frames.
std::optional<std::size_t> workScreenIndex(const std::vector<QRect>& frames, const QPoint& pointer);

}  // namespace menu
