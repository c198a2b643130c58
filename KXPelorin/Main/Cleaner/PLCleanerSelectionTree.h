#pragma once

#include <QAbstractListModel>
#include <QStyledItemDelegate>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "KXPelorin/Main/Cleaner/PLCleanOutlineView.h"
#include "KXPelorin/Main/Cleaner/PLCleanerTaskState.h"
#include "Platform/Error.h"

class PLBaseCategoryItem;
class PLCategoryItem;
class PLCategorySubItem;
class PLCleanOutlineView;
class PLJunkGroup;

// What a clean takes, as one tree for the confirm and remove-fail dialogs, laid out as the rows
// shown: each group (level 0) with its selected categories and files (level 1), each category
// with its selected files (level 2). Built as it is opened, from the selection at that moment.
// Main thread.
class PLCleanerSelectionModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum class Kind { group, category, file };
    struct Node;

    explicit PLCleanerSelectionModel(QObject* parent = nullptr);
    ~PLCleanerSelectionModel() override;

    // Every group and everything below it opens anew (a group's isExpanded becomes true).
    void setGroups(GroupsDataSource::GroupList groups);
    const GroupsDataSource::GroupList& groups() const { return groups_; }

    std::optional<Kind> kindOf(const QModelIndex& index) const;
    PLJunkGroup* group(const QModelIndex& index) const;
    PLCategoryItem* category(const QModelIndex& index) const;
    PLCategorySubItem* file(const QModelIndex& index) const;
    PLBaseCategoryItem* item(const QModelIndex& index) const;
    // Whether the row is the last one shown of its group.
    bool isLastInGroup(const QModelIndex& index) const;

    // Opening shows the row's children, with everything below them too when `deep`; closing hides
    // them and keeps what was open below.
    void setOpen(const QModelIndex& index, bool open, bool deep);
    bool isOpen(const QModelIndex& index) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    Node* nodeOf(const QModelIndex& index) const;
    void build(Node& node) const;
    void appendShown(std::vector<Node*>& rows, Node& node) const;
    int shownBelow(int row) const;

    GroupsDataSource::GroupList groups_;
    std::shared_ptr<std::vector<Node>> roots_;
    std::vector<Node*> rows_;
};

// Draws the dialogs' rows inside one rounded frame per group. The confirm look shows sizes and,
// under the pointer, the Finder button on files; the remove-fail look adds each entry's removed or
// warning mark and, on files still there, "Remove manually".
class PLCleanerSelectionDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    enum class Look { confirm, removeFail };
    enum class Part { none, row, expand, finder, warning };
    using ErrorOf = std::function<std::optional<platform::Error>(const PLCategorySubItem& file)>;

    PLCleanerSelectionDelegate(PLCleanOutlineView* view, PLCleanerSelectionModel* model, Look look);

    static constexpr int kFrameInset = 16;

    // Remove-fail look: why a file is still there.
    ErrorOf errorOf;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    QRect frameRect(const QRect& rowRect) const;
    QRect expandRect(const QRect& rowRect, const QModelIndex& index) const;
    QRect iconRect(const QRect& rowRect, const QModelIndex& index) const;
    QRect finderRect(const QRect& rowRect, const QModelIndex& index) const;
    QRect warningRect(const QRect& rowRect, const QModelIndex& index) const;
    QRect sizeRect(const QRect& rowRect, const QModelIndex& index) const;
    Part partAt(const QRect& rowRect, const QModelIndex& index, const QPoint& at) const;
    // Whether a file row offers "Remove manually": still there, and not refused for lack of rights
    // (those go back to the script with administrator rights).
    bool offersManualRemoval(const QModelIndex& index) const;
    // The file icon's offset from the frame's left edge: 24, 38 at level 1, 56 at level 2.
    static int fileIconInset(int level);

private:
    QRect contentRect(const QRect& rowRect, const QModelIndex& index) const;
    bool isRemoved(const QModelIndex& index) const;
    bool isLastInGroup(const QModelIndex& index) const;

    PLCleanOutlineView* view_;
    PLCleanerSelectionModel* model_;
    Look look_;
};

// The tree of both dialogs: fills itself fully opened, opens and closes groups and categories on
// a click on their line (keeping the flags both dialogs share), reveals files, and reports a
// click on a warning mark. Main thread.
class PLCleanerSelectionView : public PLCleanOutlineView {
    Q_OBJECT
public:
    PLCleanerSelectionView(PLCleanerSelectionDelegate::Look look, QWidget* parent = nullptr);

    PLCleanerSelectionModel* selectionModel() const { return model_; }
    PLCleanerSelectionDelegate* selectionDelegate() const { return delegate_; }

    void setGroups(GroupsDataSource::GroupList groups);
    // A click on the line of the row (group, category) or, for a file, nothing but closing the popover.
    void toggle(const QModelIndex& index);

    // The warning mark of a row was clicked; the rectangle is the mark's, in the viewport.
    std::function<void(const QModelIndex& index, const QRect& mark)> warningClicked;

private:
    void handlePress(const QModelIndex& index, const QPoint& at);

    PLCleanerSelectionModel* model_;
    PLCleanerSelectionDelegate* delegate_;
};
