/*
 * Sets up a QTreeView as a flat outline: no header, no frame and no branch drawing, kIndentation
 * per level, a transparent background, per-pixel vertical scrolling through a PLScroller, and no
 * horizontal bar. wheelEvent either scrolls the tree or, with scrolling off, sends a copy of the
 * wheel event to the parent widget.
 */
#include "PLOutlineView.h"

#include <QApplication>
#include <QPalette>
#include <QWheelEvent>

#include "PLScroller.h"

PLOutlineView::PLOutlineView(QWidget* parent) : QTreeView(parent) { setupUI(); }

void PLOutlineView::setupUI() {
    setRootIsDecorated(false);
    setIndentation(kIndentation);
    setItemsExpandable(true);
    // Double-clicks leave rows expanded or collapsed as they were.
    setExpandsOnDoubleClick(false);
    setHeaderHidden(true);
    // Lets the view size every row from one, so all rows must share a height.
    setUniformRowHeights(true);
    setFrameShape(QFrame::NoFrame);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    setAttribute(Qt::WA_TranslucentBackground);
    setVerticalScrollBar(new PLScroller(Qt::Vertical, this));
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
}

void PLOutlineView::wheelEvent(QWheelEvent* event) {
    if (scrollEnable_) {
        QTreeView::wheelEvent(event);
        return;
    }
    // Nested in a scrolling page: the page scrolls, whatever this outline could.
    QWidget* page = parentWidget();
    if (!page) {
        // With no parent there is nowhere to pass the wheel.
        event->ignore();
        return;
    }
    // Same deltas, buttons, phase and source, with the position remapped to the page, so the page
    // scrolls as if the pointer were over it. sendEvent delivers it before this returns.
    QWheelEvent copy(page->mapFromGlobal(event->globalPosition()), event->globalPosition(), event->pixelDelta(),
                     event->angleDelta(), event->buttons(), event->modifiers(), event->phase(), event->inverted(),
                     event->source());
    QApplication::sendEvent(page, &copy);
    event->accept();
}

// Draws nothing, so the indent stays empty of lines and arrows.
void PLOutlineView::drawBranches(QPainter*, const QRect&, const QModelIndex&) const {}
