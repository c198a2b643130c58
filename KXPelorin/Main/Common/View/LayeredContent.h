#pragma once

#include <QRect>

#include <optional>

class QWidget;

// Views laid over a presented container's view, shared by the modal presenters. Main thread.
class LayeredContent {
public:
    LayeredContent() = delete;

    // The property that marks a laid-over view.
    static constexpr const char* kFillsParent = "pl_fillsParent";

    // Keeps the container's laid-over views covering it as it resizes (installed once).
    static void followSize(QWidget* container);
    // Makes `view` a laid-over child of `container` (at `frame` when given), on top and shown,
    // then slides it in from the container's right edge to where it stands.
    static void layOver(QWidget* container, QWidget* view, std::optional<QRect> frame = std::nullopt);
};
