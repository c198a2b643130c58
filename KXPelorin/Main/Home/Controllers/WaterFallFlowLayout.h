#pragma once

#include <QMarginsF>
#include <QPointer>
#include <QRectF>
#include <QSizeF>

#include <optional>
#include <vector>

class CollectionView;
class WaterFallFlowLayout;

// Gives the layout each item's height.
class WaterFallLayoutDelegate {
public:
    virtual ~WaterFallLayoutDelegate() = default;
    virtual double waterFlowLayout(WaterFallFlowLayout* layout, int itemHeight) = 0;  // the item's index
};

// Items of one section in `cols` columns of equal width; each new item goes into the column whose
// bottom is highest up (the leftmost of equal ones). Frames are computed once and kept: a later
// pass places only the items added since. Main thread only.
class WaterFallFlowLayout {
public:
    struct LayoutAttributes {
        int item = 0;
        QRectF frame;
    };

    WaterFallLayoutDelegate* delegate = nullptr;  // not owned
    int cols = 4;                                  // at least 1; set before the first pass
    QMarginsF sectionInset;
    double minimumInteritemSpacing = 10;  // between columns, and between items of a column
    double minimumLineSpacing = 10;       // kept for the flow layout's settings; never read

    CollectionView* collectionView() const { return collectionView_; }
    void setCollectionView(CollectionView* view) { collectionView_ = view; }

    void prepare();
    QSizeF collectionViewContentSize() const;
    // Every placed item, whatever the rectangle.
    std::vector<LayoutAttributes> layoutAttributesForElements(const QRectF& rect) const;
    std::optional<LayoutAttributes> layoutAttributesForItem(int item) const;
    bool shouldInvalidateLayout(const QRectF& newBounds) const;

private:
    QPointer<CollectionView> collectionView_;
    std::vector<LayoutAttributes> layoutAttributeArray_;
    std::vector<double> yArray_;
    bool yArrayMade_ = false;
    double maxHeight_ = 0;
};
