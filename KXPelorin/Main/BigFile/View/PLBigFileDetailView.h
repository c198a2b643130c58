#pragma once

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class PLBigFileDetailModel;
class PLBigTipView;
class PLLabel;
class PLLargeFileScanningResultEntry;
class QAction;
class QListView;
class QMenu;
class QPushButton;

// The right pane of the result page: a title, the sort button and menu, and the files of the
// chosen bucket, or a tip when there are none. Main thread.
class PLBigFileDetailView : public QWidget {
    Q_OBJECT
public:
    using Entry = std::shared_ptr<PLLargeFileScanningResultEntry>;
    using EntryList = std::vector<Entry>;
    enum class SortType { name, size, lastUsedDate };
    enum class SortOrder { ascend, descend };
    static const char* rawValue(SortType type);
    static const char* rawValue(SortOrder order);

    explicit PLBigFileDetailView(QWidget* parent = nullptr);

    // None shows the (empty) list; an empty list shows the tip.
    void setDataArray(std::optional<EntryList> entries);
    std::function<void(SortType)> sortTypeChanged;
    std::function<void(SortOrder)> sortOrderChanged;
    std::function<void()> didResetSearchKey;

    PLLabel* titleLabel() const { return titleLabel_; }
    QPushButton* sortButton() const { return sortButton_; }
    QMenu* sortMenu() const { return sortMenu_; }
    QListView* listView() const { return list_; }
    PLBigFileDetailModel* model() const { return model_; }
    PLBigTipView* emptyView() const { return emptyView_; }

    Entry getModelByIndex(long index) const;
    void reloadView();
    void scrollToTop();
    void reset();
    void defaultSortUI();
    void sortMenuShow();
    void menuSetSelectedSortType(SortType type, bool shouldCallback);
    void menuSetSelectedSortOrder(SortOrder order, bool shouldCallback);
    // The menu items' actions: the item's identity is its raw value.
    void sortTypeClicked(QAction* item);
    void sortOrderClicked(QAction* item);
    QAction* menuItem(const char* rawValue) const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void showContextMenu(const QPoint& at);

    std::optional<EntryList> dataArray_;
    PLLabel* titleLabel_;
    QPushButton* sortButton_;
    PLBigTipView* emptyView_;
    QListView* list_;
    PLBigFileDetailModel* model_;
    QMenu* sortMenu_;
};
