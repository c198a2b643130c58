#include "KXPelorin/Main/Cleaner/PLCleanOutlineView.h"

#include <QHeaderView>
#include <QMouseEvent>

#include "KXPelorin/Main/Uninstall/Views/PLScroller.h"

PLCleanOutlineView::PLCleanOutlineView(QWidget* parent) : QTreeView(parent) {
    setHeaderHidden(true);
    setIndentation(0);
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::NoSelection);
    setFocusPolicy(Qt::NoFocus);
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(true);
    setItemsExpandable(false);
    setExpandsOnDoubleClick(false);
    setAnimated(false);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
    setVerticalScrollBar(new PLScroller(Qt::Vertical));
    setStyleSheet(QStringLiteral("QTreeView { background: transparent; border: none; }"));
}

int PLCleanOutlineView::levelOf(const QModelIndex& index) {
    int level = 0;
    for (QModelIndex parent = index.parent(); parent.isValid(); parent = parent.parent()) ++level;
    return level;
}

void PLCleanOutlineView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    const QModelIndex index = indexAt(event->position().toPoint());
    if (pressed) pressed(index, event->position().toPoint());
}

void PLCleanOutlineView::mouseReleaseEvent(QMouseEvent*) {}

void PLCleanOutlineView::mouseDoubleClickEvent(QMouseEvent* event) { mousePressEvent(event); }

void PLCleanOutlineView::mouseMoveEvent(QMouseEvent* event) {
    setHovered(indexAt(event->position().toPoint()), event->position().toPoint());
}

void PLCleanOutlineView::leaveEvent(QEvent* event) {
    QTreeView::leaveEvent(event);
    setHovered({}, {});
}

void PLCleanOutlineView::setHovered(const QModelIndex& index, const QPoint& at) {
    hoverPoint_ = at;
    if (index == hovered_) {
        if (index.isValid()) viewport()->update(visualRect(index));
        return;
    }
    const QModelIndex before = hovered_;
    hovered_ = index;
    if (before.isValid()) viewport()->update(visualRect(before));
    if (index.isValid()) viewport()->update(visualRect(index));
}
