#pragma once

#include <QAbstractListModel>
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

// The group shown in the junk page's detail outline, as the rows shown: its entries at level 0,
// each category's files below it at level 1 while the category is open (its isExpand). Read
// from the model objects as the view asks; setGroup takes a fresh look. Main thread.
class PLCleanerDetailModel : public QAbstractListModel {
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

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    struct Row {
        PLBaseCategoryItem* item;
        int level;
    };
    const PLCategoryItem::SubItemList& childrenOf(const PLCategoryItem* category) const;
    // The rows of one entry: itself, then its files while it is open.
    void appendRows(std::vector<Row>& rows, const PLJunkGroup::Item& entry) const;

    std::shared_ptr<PLJunkGroup> group_;
    PLJunkGroup::ItemList entries_;
    std::vector<Row> rows_;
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
