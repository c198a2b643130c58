#pragma once

#include "KXPelorin/Main/Uninstall/Views/PLAUAppCard.h"

// The header of a confirm card: the size of every selected file of the application.
class PLSelectedAppInfoCell : public PLAUAppRow {
    Q_OBJECT
public:
    using PLAUAppRow::PLAUAppRow;

protected:
    void setDataForContentView() override;
};

// A file the removal will take; its Finder button shows while the pointer is over the row.
class PLAppSelectedFileCell : public PLAUFileRow {
    Q_OBJECT
public:
    explicit PLAppSelectedFileCell(QWidget* parent = nullptr);
    void toggleToFinder();

    QPushButton* finderButton = nullptr;

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
};

// A card of the confirm dialog: the application and the selected files not removed yet.
class PLAUConfirmCell : public PLAUAppCard {
    Q_OBJECT
public:
    using PLAUAppCard::PLAUAppCard;

protected:
    std::vector<std::shared_ptr<PLFileObject>> listedFiles() const override;
    bool isExpandable() const override { return !listedFiles().empty(); }
    PLAUAppRow* makeHeader() override { return new PLSelectedAppInfoCell; }
    PLAUFileRow* makeFileRow() override { return new PLAppSelectedFileCell; }
};
