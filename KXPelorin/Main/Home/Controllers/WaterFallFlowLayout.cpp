/*
 * Places one section's items into equal-width columns, each new item going under the column whose
 * bottom is highest up, and hands the stored frames to the collection view. prepare computes the
 * frames and the content height, and the query methods only read what it stored. Frames already
 * placed are kept, so each pass adds only the items appended since the last one.
 */
#include "WaterFallFlowLayout.h"

#include <algorithm>

#include "KXPelorin/Main/Home/Views/CollectionView.h"

void WaterFallFlowLayout::prepare() {
    if (!collectionView_) return;
    const double width = collectionView_->boundsWidth();
    const double left = sectionInset.left(), right = sectionInset.right(), spacing = minimumInteritemSpacing;
    const int columns = cols;
    const int count = collectionView_->numberOfItems(0);
    // The column list takes its length from the first pass.
    if (!yArrayMade_) {
        // Every column starts at the top inset; a negative cols gives no columns, and the placing
        // loop then does nothing.
        yArray_.assign(static_cast<std::size_t>(std::max(columns, 0)), sectionInset.top());
        yArrayMade_ = true;
    }
    // The design only ever adds items; fewer than placed means a new list, so start over.
    if (count < static_cast<int>(layoutAttributeArray_.size())) {
        layoutAttributeArray_.clear();
        std::fill(yArray_.begin(), yArray_.end(), sectionInset.top());
    }
    // Example: width 1000, no side insets, spacing 10 and 4 columns give (1000 − 30) / 4 = 242.5,
    // so column 2 starts at x = 2 × 252.5 = 505.
    const double itemWidth = (width - left - right - spacing * (columns - 1)) / columns;
    for (int i = static_cast<int>(layoutAttributeArray_.size()); i < count && !yArray_.empty(); ++i) {
        const double height = delegate ? delegate->waterFlowLayout(this, i) : 0;
        std::size_t column = 0;
        // Strict less-than keeps the leftmost column when columns tie.
        for (std::size_t c = 1; c < yArray_.size(); ++c)
            if (yArray_[c] < yArray_[column]) column = c;
        double y = yArray_[column];
        if (i >= columns) y += spacing;
        const double x = left + (itemWidth + spacing) * static_cast<double>(column);
        layoutAttributeArray_.push_back({i, QRectF(x, y, itemWidth, height)});
        yArray_[column] = y + height;
    }
    maxHeight_ = yArray_.empty() ? sectionInset.bottom() : *std::max_element(yArray_.begin(), yArray_.end());
}

QSizeF WaterFallFlowLayout::collectionViewContentSize() const {
    // Forty points are added below the tallest column.
    return QSizeF(collectionView_ ? collectionView_->boundsWidth() : 0, maxHeight_ + 40);
}

std::vector<WaterFallFlowLayout::LayoutAttributes> WaterFallFlowLayout::layoutAttributesForElements(const QRectF&) const {
    return layoutAttributeArray_;
}

std::optional<WaterFallFlowLayout::LayoutAttributes> WaterFallFlowLayout::layoutAttributesForItem(int item) const {
    if (item < 0 || item >= static_cast<int>(layoutAttributeArray_.size())) return std::nullopt;
    return layoutAttributeArray_[static_cast<std::size_t>(item)];
}

bool WaterFallFlowLayout::shouldInvalidateLayout(const QRectF&) const { return true; }
