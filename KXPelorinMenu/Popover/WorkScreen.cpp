/*
 * Picks the screen under the pointer. workScreenIndex makes the choice on plain rectangles, and
 * workScreen feeds it the current screens' frames and the cursor position.
 */
#include "KXPelorinMenu/Popover/WorkScreen.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

namespace menu {

std::optional<std::size_t> workScreenIndex(const std::vector<QRect>& frames, const QPoint& pointer) {
    if (frames.empty()) return std::nullopt;
    for (std::size_t i = 0; i < frames.size(); ++i)
        if (frames[i].adjusted(0, 0, 0, 1).contains(pointer)) return i;
    return 0;
}

QScreen* workScreen() {
    const QList<QScreen*> screens = QGuiApplication::screens();
    std::vector<QRect> frames;
    for (QScreen* screen : screens) frames.push_back(screen->geometry());
    const auto index = workScreenIndex(frames, QCursor::pos());
    return index ? screens.at(static_cast<qsizetype>(*index)) : QGuiApplication::primaryScreen();
}

}  // namespace menu
