#pragma once

#include <QWidget>

#include <cstdint>
#include <memory>
#include <string>

#include "Platform/NotificationCenter.h"

class PLCleanerDetailDelegate;
class PLCleanerDetailModel;
class PLCleanerViewModel;
class PLCleanOutlineView;
class PLFDAView;
class PLJunkGroup;
class PLLabel;
class PLScannEmptyView;

// The right pane of the junk page's result: what the shown group holds, as a sentence and an
// outline of its entries with check boxes; the empty view over it when there is nothing, the
// full-disk-access view when the group lacks that access, and what could not be read. Main thread.
class PLCleanerPageItemView : public QWidget {
    Q_OBJECT
public:
    PLCleanerPageItemView(PLCleanerViewModel& model, const QRect& frame, QWidget* parent = nullptr);
    ~PLCleanerPageItemView() override;

    static constexpr const char* kItemChecked = "cleaner_item_checked";

    void reloadData(const std::shared_ptr<PLJunkGroup>& group);
    static std::string groupNameWithType(std::uint64_t type);

    PLLabel* descLabel() const { return descLabel_; }
    PLLabel* noticeLabel() const { return noticeLabel_; }
    PLCleanOutlineView* outlineView() const { return outlineView_; }
    PLCleanerDetailModel* outlineModel() const { return outlineModel_; }
    PLCleanerDetailDelegate* outlineDelegate() const { return outlineDelegate_; }
    // Created on first use, then shown or hidden.
    PLScannEmptyView* emptyCleanView();
    PLFDAView* fdaView();
    PLLabel* unreadableView();

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void layoutSubviews();
    void reloadView(const void* object);
    void pressed(const QModelIndex& index, const QPoint& at);
    void placeOverlay(QWidget* overlay);

    PLCleanerViewModel& model_;
    std::shared_ptr<PLJunkGroup> group_;
    PLLabel* descLabel_ = nullptr;
    PLLabel* noticeLabel_ = nullptr;
    PLCleanOutlineView* outlineView_ = nullptr;
    PLCleanerDetailModel* outlineModel_ = nullptr;
    PLCleanerDetailDelegate* outlineDelegate_ = nullptr;
    PLScannEmptyView* emptyCleanView_ = nullptr;
    PLFDAView* fdaView_ = nullptr;
    PLLabel* unreadableView_ = nullptr;
    platform::ObserverToken checkedObserver_;
};
