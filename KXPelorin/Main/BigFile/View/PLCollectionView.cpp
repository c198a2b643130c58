/*
 * Sets up the shared list look: frameless and transparent, pixel scrolling with the custom
 * vertical scroller, and mouse tracking on so delegates see hover.
 */
#include "KXPelorin/Main/BigFile/View/PLCollectionView.h"

#include "KXPelorin/Main/Common/View/PLScroller.h"

PLCollectionView::PLCollectionView(QWidget* parent) : QListView(parent) {
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBar(new PLScroller(Qt::Vertical, this));
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    viewport()->setAutoFillBackground(false);
}
