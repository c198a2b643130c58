/*
 * Checks the waterfall layout directly and through a CollectionView. The Heights fixture serves as
 * both data source and layout delegate, sets the detail page's two columns, 12-point spacing and
 * side insets, and answers heights from its vector. prepare places each item under the shorter
 * column, leftmost on a tie. Frames already placed survive a later prepare unless the item count
 * drops, which starts over. Content height is the tallest column plus a 40-point bottom margin.
 */
#include "KXPelorin/Main/Home/Controllers/WaterFallFlowLayout.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "KXPelorin/Main/Common/PLViewController.h"
#include "KXPelorin/Main/Home/Views/CollectionView.h"

namespace {

// A collection of items with the given heights, laid out by the detail page's settings.
class Heights : public CollectionViewDataSource, public WaterFallLayoutDelegate {
public:
    // A width of 780 matches the detail panel, so the frames line up with those in the controller
    // tests.
    explicit Heights(std::vector<double> h, double width = 780) : heights(std::move(h)) {
        view.resize(static_cast<int>(width), 600);
        layout.delegate = this;
        layout.cols = 2;
        layout.minimumInteritemSpacing = 12;
        layout.minimumLineSpacing = 12;
        layout.sectionInset = QMarginsF(12, 0, 12, 0);
        view.setCollectionViewLayout(&layout);
        view.setDataSource(this);
        // The factory is registered under "item", the only identifier itemForRepresentedObjectAt
        // asks for.
        view.registerItem("item", [] { return std::make_unique<PLViewController>(); });
    }
    int numberOfSections(CollectionView*) override { return 1; }
    int numberOfItemsInSection(CollectionView*, int) override { return static_cast<int>(heights.size()); }
    PLViewController* itemForRepresentedObjectAt(CollectionView* v, int item) override { return v->makeItem("item", item); }
    double waterFlowLayout(WaterFallFlowLayout*, int item) override { return heights.at(static_cast<std::size_t>(item)); }

    // Returns (−1, −1, −1, −1) when the layout has no attributes for the index, so such a frame
    // compares unequal to any real frame.
    QRectF frame(int item) const {
        auto attributes = layout.layoutAttributesForItem(item);
        return attributes ? attributes->frame : QRectF(-1, -1, -1, -1);
    }

    std::vector<double> heights;
    CollectionView view;
    WaterFallFlowLayout layout;
};

}  // namespace

// Item 2 goes under the left column (110 < 154) at 110 + 12 = 122. The taller column ends at 232,
// so the height is 232 + 40 = 272. An out-of-range item has no attributes.
TEST(WaterFallFlowLayout, TwoColumnsOfTheDetailPage) {
    Heights c({110, 154, 110});
    c.layout.prepare();
    EXPECT_EQ(c.frame(0), QRectF(12, 0, 372, 110));
    EXPECT_EQ(c.frame(1), QRectF(396, 0, 372, 154));
    EXPECT_EQ(c.frame(2), QRectF(12, 122, 372, 110));
    EXPECT_EQ(c.layout.collectionViewContentSize(), QSizeF(780, 272));
    EXPECT_EQ(c.layout.layoutAttributesForElements(QRectF(0, 0, 1, 1)).size(), 3u) << "whatever the rectangle";
    EXPECT_FALSE(c.layout.layoutAttributesForItem(3));
}

// After two 110s both columns end at 122, so item 2 goes left. Item 3 then takes the now shorter
// right column at 122.
TEST(WaterFallFlowLayout, EqualColumnsSendTheItemLeft) {
    Heights c({110, 110, 50, 50});
    c.layout.prepare();
    EXPECT_EQ(c.frame(2).topLeft(), QPointF(12, 122));
    EXPECT_EQ(c.frame(3).topLeft(), QPointF(396, 122));
}

// With no delegate every item is zero high; the expected frames fix where zero-height items go in
// the columns.
TEST(WaterFallFlowLayout, WithoutADelegateItemsHaveNoHeight) {
    Heights c({1, 1, 1, 1});
    c.layout.delegate = nullptr;
    c.layout.prepare();
    EXPECT_EQ(c.frame(0), QRectF(12, 0, 372, 0));
    EXPECT_EQ(c.frame(1), QRectF(12, 0, 372, 0));
    EXPECT_EQ(c.frame(2), QRectF(12, 12, 372, 0));
    EXPECT_EQ(c.frame(3), QRectF(396, 12, 372, 0));
}

// With no items only the 40-point margin remains. A layout with no view has zero width.
TEST(WaterFallFlowLayout, NoItemsLeaveOnlyTheMargin) {
    Heights c({});
    c.layout.prepare();
    EXPECT_EQ(c.layout.collectionViewContentSize(), QSizeF(780, 40));
    WaterFallFlowLayout alone;
    alone.prepare();
    EXPECT_EQ(alone.collectionViewContentSize(), QSizeF(0, 40));
}

// Items 0 and 1 keep their first frames despite the new heights and width. The new item 2 goes
// left (110 < 154) at 122 and alone gets the new width (500 − 36) / 2 = 232.
TEST(WaterFallFlowLayout, PlacedItemsKeepTheirFrames) {
    Heights c({110, 154});
    c.layout.prepare();
    c.heights = {999, 999, 110};
    c.view.resize(500, 600);
    EXPECT_TRUE(c.layout.shouldInvalidateLayout(QRectF(0, 0, 500, 600)));
    c.layout.prepare();
    EXPECT_EQ(c.frame(0), QRectF(12, 0, 372, 110));
    EXPECT_EQ(c.frame(1), QRectF(396, 0, 372, 154));
    EXPECT_EQ(c.frame(2).topLeft(), QPointF(12, 122));
    EXPECT_EQ(c.frame(2).width(), (500.0 - 36) / 2) << "only the new item takes the new width";
}

// With fewer items the layout is rebuilt: the single item takes its new height of 50, and the
// content height is 50 + 40 = 90.
TEST(WaterFallFlowLayout, FewerItemsStartOver) {
    Heights c({110, 154, 110});
    c.layout.prepare();
    c.heights = {50};
    c.layout.prepare();
    EXPECT_EQ(c.frame(0), QRectF(12, 0, 372, 50));
    EXPECT_FALSE(c.layout.layoutAttributesForItem(1));
    EXPECT_EQ(c.layout.collectionViewContentSize(), QSizeF(780, 90));
}

// layoutItems builds items from the data source and places their views at the layout's frames; the
// content widget takes the 780×272 content size. makeItem returns the existing item for a known
// index, and null for an unregistered identifier.
TEST(CollectionView, PlacesTheItemsOfItsDataSource) {
    Heights c({110, 154, 110});
    c.view.layoutItems();
    ASSERT_NE(c.view.itemAt(2), nullptr);
    EXPECT_EQ(c.view.itemAt(1)->view()->geometry(), QRect(396, 0, 372, 154));
    EXPECT_EQ(c.view.itemAt(2)->view()->geometry(), QRect(12, 122, 372, 110));
    EXPECT_EQ(c.view.widget()->size(), QSize(780, 272));
    EXPECT_EQ(c.view.makeItem("item", 1), c.view.itemAt(1)) << "an item is handed out again";
    EXPECT_EQ(c.view.makeItem("unknown", 5), nullptr);
}
