#pragma once

#include <QPointer>

#include <optional>
#include <string>

#include "KXPelorin/Main/Uninstall/Views/PLAUAppCard.h"
#include "Platform/NotificationCenter.h"

class PLAUPopoverView;
class PLPrimaryButton;

// The header of an exception card: the size of the listed files and a state icon, a warning while
// any of them is still on disk. Follows "PLAUViewModel.App.Removed" for its application.
class PLRemovedAppInfoCell : public PLAUAppRow {
    Q_OBJECT
public:
    explicit PLRemovedAppInfoCell(QWidget* parent = nullptr);

    void handleNotification(const platform::Notification& notification);
    // The permission tip when a listed file failed for want of rights, else the first failure's
    // reason; none when nothing failed.
    std::optional<std::string> popoverMessage() const;
    void showPopover();

    QPushButton* warningButton = nullptr;
    QPointer<PLAUPopoverView> popView;

protected:
    void setDataForContentView() override;

private:
    void updateState();
    platform::ObserverToken observation_;
};

// A listed file: removed, or still there with its reason and a button that reveals it.
class PLAppRemovedFileCell : public PLAUFileRow {
    Q_OBJECT
public:
    explicit PLAppRemovedFileCell(QWidget* parent = nullptr);
    ~PLAppRemovedFileCell() override;

    // A null file leaves the row and its observation as they were.
    void setModel(std::shared_ptr<PLFileObject> file) override;
    bool isRemoved() const { return isRemoved_; }
    // None for a file without a failure.
    std::optional<std::string> popoverMessage() const;
    void showPopover();
    void toggleToFinder();

    PLPrimaryButton* finderButton = nullptr;
    QPushButton* statusButton = nullptr;
    QPointer<PLAUPopoverView> popView;

protected:
    void setDataForContentView() override;

private:
    void setIsRemoved(bool removed);
    void stopObserving();
    bool isRemoved_ = false;
    std::uint64_t observation_ = 0;
    std::shared_ptr<PLFileObject> observed_;
};

// A card of the remove-exception dialog: the application and every file the user selected.
class PLAURemoveExceptionCell : public PLAUAppCard {
    Q_OBJECT
public:
    using PLAUAppCard::PLAUAppCard;

protected:
    std::vector<std::shared_ptr<PLFileObject>> listedFiles() const override;
    bool isExpandable() const override;
    PLAUAppRow* makeHeader() override { return new PLRemovedAppInfoCell; }
    PLAUFileRow* makeFileRow() override { return new PLAppRemovedFileCell; }
};

// Why a file could not be removed, as its popover says it.
namespace auflow {
std::optional<std::string> failureReason(const PLFileObject& file);
}
