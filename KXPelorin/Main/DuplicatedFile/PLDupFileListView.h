#pragma once

#include <QAbstractListModel>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "KXPelorin/Main/Common/View/PLPrimaryButton.h"

class PLDupFileModel;
class PLLabel;
class PLSearchBar;
class QListView;
class QMenu;
class QToolButton;

// "Auto Select" with its hint, a tool-tip window (a popup would take the search field's keys).
class PLAutoButton : public PLPrimaryButton {
    Q_OBJECT
public:
    using PLPrimaryButton::PLPrimaryButton;
    void setIsHover(bool hover);
    static QString hintText();

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
};

// The groups of the current filter, one row each.
class PLDupFileListModel : public QAbstractListModel {
    Q_OBJECT
public:
    using Groups = std::vector<std::shared_ptr<PLDupFileModel>>;
    using QAbstractListModel::QAbstractListModel;
    // Absent: no result to list (no rows).
    void setGroups(std::optional<Groups> groups);
    const std::optional<Groups>& source() const { return groups_; }
    const Groups& groups() const;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    std::optional<Groups> groups_;
};

// The left column: sort menu, search field, Auto Select, Deselect All and the group list.
class PLDupFileListView : public QWidget {
    Q_OBJECT
public:
    enum class SortType { name, size, lastUsedDate };
    enum class SortOrder { ascend, descend };
    using Groups = std::vector<std::shared_ptr<PLDupFileModel>>;

    explicit PLDupFileListView(QWidget* parent = nullptr);

    std::function<void(const std::shared_ptr<PLDupFileModel>&)> didSelectCell;
    std::function<void(SortType)> sortTypeChanged;
    std::function<void(SortOrder)> sortOrderChanged;
    std::function<void()> autoSelectAction;
    std::function<void()> cancelSelectAction;
    void setSearchBarTextDidChanged(std::function<void(const QString&)> closure);

    const std::optional<Groups>& dupFiles() const;
    void setDupFiles(std::optional<Groups> groups);
    void reset(bool force);
    void menuSetSelectedSortType(SortType type, bool shouldCallback);
    void menuSetSelectedSortOrder(SortOrder order, bool shouldCallback);
    // As a click on that row.
    void clickRow(int row);

    static QString rawValue(SortType type);
    static QString rawValue(SortOrder order);

    PLSearchBar* searchBar = nullptr;
    QToolButton* sortButton = nullptr;
    PLAutoButton* autoButton = nullptr;
    PLPrimaryButton* cancelButton = nullptr;
    QMenu* sortMenu = nullptr;
    QListView* outlineView = nullptr;
    PLDupFileListModel* listModel = nullptr;
    QWidget* emptyView = nullptr;
};
