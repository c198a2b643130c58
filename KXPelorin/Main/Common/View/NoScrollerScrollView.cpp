#include "NoScrollerScrollView.h"

NoScrollerScrollView::NoScrollerScrollView(QWidget* parent) : QScrollArea(parent) {
    // Hidden scrollers still take the wheel, so the content keeps scrolling.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
}
