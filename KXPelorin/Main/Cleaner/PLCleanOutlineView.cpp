/*
 * Displays the junk outline as a plain list with no selection, editing, focus or frame, with a
 * transparent background and its own scroller. It hands every left press, double-clicks included,
 * to the pressed callback with the index and point. It tracks the row under the mouse and repaints
 * the rows that gain or lose the hover.
 */
#include "KXPelorin/Main/Cleaner/PLCleanOutlineView.h"

#include <QMouseEvent>

#include "KXPelorin/Main/Common/View/PLScroller.h"

PLCleanOutlineView::PLCleanOutlineView(QWidget* parent) : QListView(parent) {
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::NoSelection);
    setFocusPolicy(Qt::NoFocus);
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(true);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    viewport()->setAutoFillBackground(false);
    setVerticalScrollBar(new PLScroller(Qt::Vertical));
    setStyleSheet(QStringLiteral("QListView { background: transparent; border: none; }"));
}

// A row without kLevelRole data reads as level 0.
int PLCleanOutlineView::levelOf(const QModelIndex& index) { return index.data(kLevelRole).toInt(); }

void PLCleanOutlineView::mousePressEvent(QMouseEvent* event) {
    // The base handler is never called, so QListView's own press, click and activation handling
    // does not run.
    if (event->button() != Qt::LeftButton) return;
    const QModelIndex index = indexAt(event->position().toPoint());
    if (pressed) pressed(index, event->position().toPoint());
}

void PLCleanOutlineView::mouseReleaseEvent(QMouseEvent*) {}

// The second click of a double-click is treated as another press.
void PLCleanOutlineView::mouseDoubleClickEvent(QMouseEvent* event) { mousePressEvent(event); }

void PLCleanOutlineView::mouseMoveEvent(QMouseEvent* event) { setHovered(indexAt(event->position().toPoint())); }

void PLCleanOutlineView::leaveEvent(QEvent* event) {
    QListView::leaveEvent(event);
    setHovered({});
}

void PLCleanOutlineView::setHovered(const QModelIndex& index) {
    // The same row is repainted anyway, so a hovered row whose content changed is redrawn;
    // otherwise both the old and the new rows are repainted.
    if (index == hovered_) {
        if (index.isValid()) viewport()->update(visualRect(index));
        return;
    }
    const QModelIndex before = hovered_;
    hovered_ = index;
    if (before.isValid()) viewport()->update(visualRect(before));
    if (index.isValid()) viewport()->update(visualRect(index));
}
