#pragma once

#include <QAbstractItemModel>
#include <QStyledItemDelegate>

#include <memory>
#include <unordered_map>
#include <vector>

#include "KXPelorin/CoreServices/Cleaner/PLCategoryItem.h"
#include "KXPelorin/CoreServices/Cleaner/PLJunkGroup.h"

class PLBaseCategoryItem;
class PLCategoryItem;
class PLCategorySubItem;
class PLCleanOutlineView;

// The group shown in the junk page's detail outline: its entries at the top, each category's
// files below it while the category is open (its isExpand). Read from the model objects as the
// view asks; setGroup takes a fresh look. Main thread.
class PLCleanerDetailModel : public QAbstractItemModel {
    Q_OBJECT
public:
    explicit PLCleanerDetailModel(QObject* parent = nullptr);
    ~PLCleanerDetailModel() override;

    void setGroup(std::shared_ptr<PLJunkGroup> group);
    const std::shared_ptr<PLJunkGroup>& group() const { return group_; }

    PLBaseCategoryItem* item(const QModelIndex& index) const;
    PLCategoryItem* category(const QModelIndex& index) const;
    PLCategorySubItem* subItem(const QModelIndex& index) const;
    QModelIndex indexOf(const PLBaseCategoryItem* item) const;

    // Opens or closes a category; an open one with files shows them.
    void setExpanded(const QModelIndex& index, bool expanded);
    // The category's row and its files' rows show the model's values again.
    void refresh(const QModelIndex& index);

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& = {}) const override { return 1; }
    bool hasChildren(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    const PLCategoryItem::SubItemList& childrenOf(const PLCategoryItem* category) const;
    bool showsChildren(const PLCategoryItem* category) const;

    std::shared_ptr<PLJunkGroup> group_;
    PLJunkGroup::ItemList entries_;
    mutable std::unordered_map<const PLCategoryItem*, PLCategoryItem::SubItemList> children_;
};

// Draws the detail outline's rows: a category with its triangle, check box, icon, name and size;
// a file with its check box, icon, name, size and, under the pointer, "Show in Finder".
class PLCleanerDetailDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    enum class Part { none, checkbox, expand, finder, row };

    PLCleanerDetailDelegate(PLCleanOutlineView* view, PLCleanerDetailModel* model);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // Where the parts of a row lie, in the viewport, for a row drawn in `rowRect`.
    QRect checkboxRect(const QRect& rowRect, const QModelIndex& index) const;
    QRect expandRect(const QRect& rowRect, const QModelIndex& index) const;
    QRect iconRect(const QRect& rowRect, const QModelIndex& index) const;
    QRect finderRect(const QRect& rowRect, const QModelIndex& index) const;
    QRect sizeRect(const QRect& rowRect, const QModelIndex& index) const;
    Part partAt(const QRect& rowRect, const QModelIndex& index, const QPoint& at) const;

private:
    QRect contentRect(const QRect& rowRect, const QModelIndex& index) const;

    PLCleanOutlineView* view_;
    PLCleanerDetailModel* model_;
};
