#pragma once

#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "KXPelorin/Main/Common/View/NoScrollerScrollView.h"

class PLViewController;
class CollectionView;
class WaterFallFlowLayout;

class CollectionViewDataSource {
public:
    virtual ~CollectionViewDataSource() = default;
    virtual int numberOfSections(CollectionView* view) = 0;
    virtual int numberOfItemsInSection(CollectionView* view, int section) = 0;
    // An item from makeItem(), filled for the index.
    virtual PLViewController* itemForRepresentedObjectAt(CollectionView* view, int item) = 0;
};

// A scrolling view of items whose frames come from its layout; the scroller takes no room. It asks its data source when it
// first lays out (shown or resized) and after reloadData(). Main thread only.
class CollectionView : public NoScrollerScrollView {
    Q_OBJECT
public:
    explicit CollectionView(QWidget* parent = nullptr);
    ~CollectionView() override;

    void setCollectionViewLayout(WaterFallFlowLayout* layout);  // not owned
    WaterFallFlowLayout* collectionViewLayout() const { return layout_; }
    void setDataSource(CollectionViewDataSource* source) { dataSource_ = source; }  // not owned

    using ItemFactory = std::function<std::unique_ptr<PLViewController>()>;
    void registerItem(const QString& identifier, ItemFactory factory);
    // The item shown at the index when there is one (handed out again), else a new one of the
    // registered kind; null for an unknown identifier. The view owns it.
    PLViewController* makeItem(const QString& identifier, int item);
    PLViewController* itemAt(int item) const;

    double boundsWidth() const;
    int numberOfItems(int section) const;
    void reloadData();
    // Lays the items out now (a resize does it too).
    void layoutItems();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    WaterFallFlowLayout* layout_ = nullptr;
    CollectionViewDataSource* dataSource_ = nullptr;
    std::map<QString, ItemFactory> factories_;
    std::vector<std::unique_ptr<PLViewController>> items_;
    bool laidOut_ = false;
};
