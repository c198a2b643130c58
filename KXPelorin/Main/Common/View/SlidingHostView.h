#pragma once

#include <QWidget>

#include <functional>

// A container that keeps each direct child over its whole area as it resizes, except while a
// child slides in.
class SlidingHostView : public QWidget {
public:
    using QWidget::QWidget;

    bool sliding = false;

    // Reveals `shown`, a child, from the right edge over `milliseconds` (before the animation
    // scale; nothing moves at scale 0). `inPlace` runs once `shown` covers the host: at the end of
    // the slide, or at once when nothing moves.
    void slideIn(QWidget* shown, int milliseconds, std::function<void()> inPlace = {});

protected:
    void resizeEvent(QResizeEvent* event) override;
};
