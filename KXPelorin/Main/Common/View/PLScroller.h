#pragma once

#include <QColor>
#include <QRectF>
#include <QScrollBar>

class QPaintEvent;

// An overlay scroller: the knob is a thin translucent white bar, the track is invisible.
// Main thread only.
class PLScroller : public QScrollBar {
    Q_OBJECT

public:
    explicit PLScroller(Qt::Orientation orientation = Qt::Vertical, QWidget* parent = nullptr);

    double barInsetX = 2.0;
    double barInsetY = 0;
    double knobInsetX = 4.0;
    double knobInsetY = 0;
    QColor knobColor = Qt::gray;

    // Only this class itself draws as an overlay; a derived class answers false.
    virtual bool isCompatibleWithOverlayScrollers() const;

    // The knob as the style places it, and the bar drawn in it (empty when nothing is drawn).
    QRectF knobRect() const;
    QRectF knobBarRect() const;
    static QRectF knobBarRect(const QRectF& knob, Qt::Orientation orientation);

protected:
    void paintEvent(QPaintEvent* event) override;
};
