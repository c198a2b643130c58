#pragma once

#include <QWidget>

// A container that keeps each direct child over its whole area as it resizes, except while a
// child slides in.
class SlidingHostView : public QWidget {
public:
    using QWidget::QWidget;

    bool sliding = false;

protected:
    void resizeEvent(QResizeEvent* event) override;
};
