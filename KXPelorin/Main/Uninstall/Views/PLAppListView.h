#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

#include "KXPelorin/CoreServices/Uninstaller/Models/PLAUViewModel.h"

class PLAUModel;
class PLAppListCell;
class PLRowOutlineView;
class PLSearchBar;
class PLSegmentControl;
class QAction;
class QMenu;
class QPushButton;
class QResizeEvent;
class QStandardItemModel;

// The left pane of the uninstaller: search field and sort menu, the all / App Store / other
// segments, and one 68-point row per application in the order given. It reports what the user
// chose and keeps exactly one application of the list highlighted. Main thread only.
class PLAppListView : public QWidget {
    Q_OBJECT
public:
    enum class SortType { name, size, lastUsedDate };
    enum class SortOrder { ascend, descend };
    // The localisation key of a case, also what its menu item carries.
    static const char* rawValue(SortType type);
    static const char* rawValue(SortOrder order);
    static std::optional<SortType> sortType(const QString& rawValue);
    static std::optional<SortOrder> sortOrder(const QString& rawValue);
    // The localised titles of all cases, in case order.
    static QStringList types(SortType);
    static QStringList types(SortOrder);

    explicit PLAppListView(std::shared_ptr<PLAUViewModel> viewModel, QWidget* parent = nullptr);
    ~PLAppListView() override;

    std::function<void(const std::shared_ptr<PLAUModel>&)> didSelectCell;
    std::function<void(SortType)> sortTypeChanged;
    std::function<void(SortOrder)> sortOrderChanged;
    // Installing these hands them to the search bar and the segments.
    void setSearchBarTextDidChanged(std::function<void(const QString&)> handler);
    void setFilterItemsChanged(std::function<void(int index)> handler);

    const std::optional<PLAUViewModel::AppList>& apps() const { return apps_; }
    // Reloads the rows and settles the highlight.
    void setApps(std::optional<PLAUViewModel::AppList> apps);

    QPushButton* sortButton();
    QMenu* sortMenu();
    PLSegmentControl* segmentControl();
    PLSearchBar* searchBar() const { return searchBar_; }
    PLRowOutlineView* outlineView() const { return outlineView_; }
    // The row shown for an application, or null.
    PLAppListCell* rowFor(const std::shared_ptr<PLAUModel>& app) const;

    void sortMenuShow();
    void menuSetSelectedSortType(SortType type, bool shouldCallback);
    void menuSetSelectedSortOrder(SortOrder order, bool shouldCallback);
    void sortTypeClicked(QAction* item);
    void sortOrderClicked(QAction* item);
    // First segment and an empty search, silently; with force also name, ascending.
    void reset(bool force);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void setupUI();
    void layoutContent();
    void defaultUIStyle();
    QWidget* viewFor(int row);

    std::shared_ptr<PLAUViewModel> viewModel_;

    std::function<void(const QString&)> searchBarTextDidChanged_;
    std::function<void(int)> filterItemsChanged_;
    std::optional<PLAUViewModel::AppList> apps_;
    PLSearchBar* searchBar_ = nullptr;
    QPushButton* sortButton_ = nullptr;
    QMenu* sortMenu_ = nullptr;
    PLSegmentControl* segmentControl_ = nullptr;
    PLRowOutlineView* outlineView_ = nullptr;
    QStandardItemModel* rows_ = nullptr;
};
