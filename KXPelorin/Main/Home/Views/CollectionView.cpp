/*
 * Places items from a data source at frames computed by a WaterFallFlowLayout inside one content
 * widget, then sizes that widget to the layout's content size so the scroll area scrolls it. Items
 * are owned in items_ by position, created by registered factories through makeItem and handed out
 * again while they live. Layout runs on the first show, on reloadData, and on resizes the layout
 * reports as invalidating. Only section 0 is laid out.
 */
#include "CollectionView.h"

#include <QResizeEvent>
#include <QShowEvent>

#include <cmath>

#include "KXPelorin/Main/Common/PLViewController.h"
#include "KXPelorin/Main/Home/Controllers/WaterFallFlowLayout.h"

CollectionView::CollectionView(QWidget* parent) : NoScrollerScrollView(parent) {
    // The content widget keeps the size layoutItems gives it instead of following the viewport.
    // Backgrounds are turned off so the parent shows through.
    setWidgetResizable(false);
    auto* content = new QWidget;
    content->setAttribute(Qt::WA_TranslucentBackground);
    setWidget(content);
    viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
}

CollectionView::~CollectionView() {
    // The item controllers delete their views, which the content widget would delete again.
    for (auto& item : items_)
        if (item && item->isViewLoaded()) item->view()->setParent(nullptr);
    items_.clear();
}

void CollectionView::setCollectionViewLayout(WaterFallFlowLayout* layout) {
    layout_ = layout;
    if (layout_) layout_->setCollectionView(this);
}

void CollectionView::registerItem(const QString& identifier, ItemFactory factory) {
    factories_[identifier] = std::move(factory);
}

// Example: makeItem("x", 3) on an empty list grows items_ to four slots, leaving slots 0 to 2 null
// until they are asked for.
PLViewController* CollectionView::makeItem(const QString& identifier, int item) {
    if (item < 0) return nullptr;
    const auto index = static_cast<std::size_t>(item);
    if (index < items_.size() && items_[index]) return items_[index].get();
    const auto factory = factories_.find(identifier);
    if (factory == factories_.end()) return nullptr;
    if (items_.size() <= index) items_.resize(index + 1);
    items_[index] = factory->second();
    return items_[index].get();
}

PLViewController* CollectionView::itemAt(int item) const {
    return item >= 0 && static_cast<std::size_t>(item) < items_.size() ? items_[static_cast<std::size_t>(item)].get()
                                                                        : nullptr;
}

// No frame and no scroller take room, so the bounds are the whole view.
double CollectionView::boundsWidth() const { return width(); }

int CollectionView::numberOfItems(int section) const {
    if (!dataSource_ || section >= dataSource_->numberOfSections(const_cast<CollectionView*>(this))) return 0;
    return dataSource_->numberOfItemsInSection(const_cast<CollectionView*>(this), section);
}

void CollectionView::reloadData() {
    laidOut_ = false;
    layoutItems();
}

// laidOut_ is set before the work, so a later showEvent does not repeat it. An index without
// attributes or without an item is skipped and its old view is left where it was.
void CollectionView::layoutItems() {
    if (!layout_ || !dataSource_) return;
    laidOut_ = true;
    layout_->prepare();
    const int count = numberOfItems(0);
    for (int i = 0; i < count; ++i) {
        const auto attributes = layout_->layoutAttributesForItem(i);
        PLViewController* item = dataSource_->itemForRepresentedObjectAt(this, i);
        if (!attributes || !item) continue;
        // An item handed back that is not one of ours is kept alive by the view from now on.
        if (itemAt(i) != item) {
            if (items_.size() <= static_cast<std::size_t>(i)) items_.resize(static_cast<std::size_t>(i) + 1);
            // reset deletes whatever item held that slot before.
            items_[static_cast<std::size_t>(i)].reset(item);
        }
        QWidget* view = item->view();
        view->setParent(widget());
        const QRectF& f = attributes->frame;
        // Frames are rounded to whole pixels: an x of 10.5 becomes 11.
        view->setGeometry(QRect(static_cast<int>(std::lround(f.x())), static_cast<int>(std::lround(f.y())),
                                static_cast<int>(std::lround(f.width())), static_cast<int>(std::lround(f.height()))));
        view->show();
    }
    const QSizeF size = layout_->collectionViewContentSize();
    // Rounding the content size up keeps a fractional edge from being clipped: 300.2 becomes 301.
    widget()->resize(static_cast<int>(std::ceil(size.width())), static_cast<int>(std::ceil(size.height())));
}

void CollectionView::resizeEvent(QResizeEvent* event) {
    NoScrollerScrollView::resizeEvent(event);
    if (layout_ && layout_->shouldInvalidateLayout(QRectF(viewport()->rect()))) layoutItems();
}

void CollectionView::showEvent(QShowEvent* event) {
    NoScrollerScrollView::showEvent(event);
    // laidOut_ stays false until a layout with both a layout object and a data source has run, so
    // the first show performs it.
    if (!laidOut_) layoutItems();
}
