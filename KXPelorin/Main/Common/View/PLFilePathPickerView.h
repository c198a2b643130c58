#pragma once

#include <QAction>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KXPelorin/Main/Common/View/PLFilePathModel.h"

class PLLabel;
class PLLinearProgressBar;

class QLabel;
class QMenu;
class QToolButton;

// Where a scan runs: the start-up disk, the home folder or a folder chosen in the open panel.
// Shows the choice as an icon, a title with a drop-down arrow and either the disk usage or the
// path, and reports each choice the user (or the page) makes through the callbacks. Main thread.
class PLFilePathPickerView : public QWidget {
    Q_OBJECT
public:
    explicit PLFilePathPickerView(const QRect& frame, QWidget* parent = nullptr);
    // Without the Finder entry when hiddenFinder is true.
    PLFilePathPickerView(bool hiddenFinder, const QRect& frame, QWidget* parent = nullptr);
    ~PLFilePathPickerView() override;

    std::function<void(const PLFilePathModel&)> callback;
    std::function<void(const std::shared_ptr<PLFilePathModelClass>&)> pathCallback;

    const std::optional<PLFilePathModel>& selectedFileModel() const { return selectedFileModel_; }
    const std::shared_ptr<PLFilePathModelClass>& selectedFileClass() const { return selectedFileClass_; }
    const std::vector<PLFilePathModel>& dataArray() const { return dataArray_; }
    QMenu* pickerMenu() const { return pickerMenu_.get(); }
    QAction* selectedMenuItem() const { return selectedMenuItem_; }

    QLabel* bgImageView() const { return bgImageView_; }
    QLabel* iconImageView() const { return iconImageView_; }
    PLLabel* pathNameLabel() const { return pathNameLabel_; }
    QToolButton* downArrowBtn() const { return downArrowBtn_; }
    PLLabel* storageLabel() const { return storageLabel_; }
    PLLinearProgressBar* progressView() const { return progressView_; }

    // Pops the menu up beside the arrow, from the main queue; nothing while the picker is not shown.
    void showMenuList();
    // As a click on the menu item with that tag.
    void menuAction(QAction* menuItem);
    // As a menu click on that entry (the Finder entry opens the panel). Other indexes are ignored.
    void setSelectedType(int index);

    // Whether the open panel lets the user confirm that folder.
    static bool panelShouldEnableURL(const std::filesystem::path& folder);

    // The disk the picker measures (the one holding the home) and the start-up volume's name.
    struct StartupDisk {
        std::int64_t totalBytes = 0;
        std::int64_t availableBytes = 0;
        std::optional<std::string> name;  // the start-up volume's
        // The measured disk's own name when it is not the start-up volume (a separate /home).
        std::optional<std::string> otherVolume;
    };
    // Read in place of the real volume; an empty reader restores it.
    static void setStartupDiskReaderForTesting(std::function<StartupDisk()> reader);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void initView();
    void layoutViews();
    void loadData();
    void loadMenuItem();
    void updateUI(const PLFilePathModel& pathModel, bool menuClick);
    void openPanel(const PLFilePathModel& pathModel);
    void select(int index);
    QAction* itemAt(int index) const;

    std::unique_ptr<QMenu> pickerMenu_;
    QPointer<QAction> selectedMenuItem_;
    std::optional<PLFilePathModel> selectedFileModel_;
    std::shared_ptr<PLFilePathModelClass> selectedFileClass_;
    std::vector<PLFilePathModel> dataArray_;

    QLabel* bgImageView_ = nullptr;
    QLabel* iconImageView_ = nullptr;
    PLLabel* pathNameLabel_ = nullptr;
    QToolButton* downArrowBtn_ = nullptr;
    PLLabel* storageLabel_ = nullptr;
    PLLinearProgressBar* progressView_ = nullptr;
};
