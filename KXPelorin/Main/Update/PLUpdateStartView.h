#pragma once

#include <QPointer>
#include <QRect>
#include <QScrollArea>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

#include "KXPelorin/CoreServices/CloudConfig/PLUpdateConfig.h"
#include "KXPelorin/Main/Update/PLUpdateTableView.h"
#include "PLLib/Appearance/PLLabel.h"

class PLPrimaryButton;
class QResizeEvent;

// The content of the update dialog: a dark card with a header picture, the title, the offered
// version, the release notes and the buttons "Next time" and "Update Now". The carousel layout
// shows the cached pictures on the left. The view only reports the presses. Main thread.
class PLUpdateStartView : public QWidget {
    Q_OBJECT
public:
    enum class UpdateViewType { tips = 0, carousel = 1 };

    PLUpdateStartView(const QRect& frame, UpdateViewType type, QWidget* parent = nullptr);
    explicit PLUpdateStartView(const QRect& frame, QWidget* parent = nullptr)
        : PLUpdateStartView(frame, UpdateViewType::tips, parent) {}

    std::function<void()> cancelEvent;
    std::function<void()> confirmEvent;

    const PLUpdateConfig& config() const { return config_; }
    // Refreshes the version line and the release notes.
    void setConfig(const PLUpdateConfig& config);
    const std::vector<std::string>& dataArray() const { return dataArray_; }
    void setDataArray(std::vector<std::string> lines) { dataArray_ = std::move(lines); }
    UpdateViewType viewType() const { return viewType_; }

    PLLabel* versionLabel();
    PLUpdateTableView* tableView();
    QScrollArea* scrollView();
    QWidget* carouselView();

    void updateTips();
    void cancelClicked();
    void confirmClicked();

    // The table's data source: a spacer row, the lines, a spacer row.
    int numberOfRows() const;
    QWidget* viewForRow(int row);

    PLLabel* titleLabel() const { return titleLabel_; }
    PLPrimaryButton* cancelButton() const { return cancelButton_; }
    PLPrimaryButton* confirmButton() const { return confirmButton_; }
    QWidget* leftPanel() const { return leftPanel_; }
    QWidget* rightPanel() const { return rightPanel_; }
    QWidget* headerView() const { return headerView_; }
    QWidget* tableBox() const { return tableBox_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void setupUI();
    void layoutSubviews();

    PLUpdateConfig config_;
    std::vector<std::string> dataArray_;
    UpdateViewType viewType_;
    QPointer<PLLabel> versionLabel_;
    QPointer<PLUpdateTableView> tableView_;
    QPointer<QScrollArea> scrollView_;
    QPointer<QWidget> carouselView_;

    QWidget* backgroundPanel_ = nullptr;
    QWidget* leftPanel_ = nullptr;
    QWidget* rightPanel_ = nullptr;
    QWidget* headerView_ = nullptr;
    PLLabel* titleLabel_ = nullptr;
    QWidget* tableBox_ = nullptr;
    QWidget* buttonBar_ = nullptr;
    PLPrimaryButton* cancelButton_ = nullptr;
    PLPrimaryButton* confirmButton_ = nullptr;
};
