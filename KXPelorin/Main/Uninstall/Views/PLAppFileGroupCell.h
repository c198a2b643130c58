#pragma once

#include <QWidget>

#include <functional>
#include <memory>

#include "KXPelorin/CoreServices/Observable.h"
#include "KXPelorin/Main/Uninstall/Views/UninstallViewKit.h"

class PLAUFileGroup;
class PLLabel;
class QLabel;
class QMouseEvent;
class QPushButton;
class QResizeEvent;
class RoundedPanel;

// One group of the application detail: check box, expand arrow, the group's name and how many
// folders and files it still holds. A click on the check box selects or clears the group, one
// elsewhere on the row opens or closes it. Main thread only.
class PLAppFileGroupCell : public QWidget {
    Q_OBJECT
public:
    using PLGroupSelectStatus = uninstallui::SelectStatus;

    explicit PLAppFileGroupCell(QWidget* parent = nullptr);
    ~PLAppFileGroupCell() override;

    const std::shared_ptr<PLAUFileGroup>& model() const { return model_; }
    void setModel(std::shared_ptr<PLAUFileGroup> model);

    bool isExpanded() const { return isExpanded_; }
    // Sets the arrow too.
    void setIsExpanded(bool expanded);
    // Called with the new state after a click on the row; installed by the detail.
    std::function<void(bool expanded)> expandEvent;

    void toggleSelected();
    PLGroupSelectStatus selectStatus() const { return selectStatus_; }

    QPushButton* checkButton = nullptr;
    QLabel* iconImageView = nullptr;
    PLLabel* tileLabel = nullptr;
    PLLabel* subTitleLabel = nullptr;
    RoundedPanel* backgroundView = nullptr;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void setupUI();
    void setDataForContentView();
    void setSelectStatus(PLGroupSelectStatus status);
    void cancelObserve();
    void layoutContent();

    std::shared_ptr<PLAUFileGroup> model_;
    Observable::Token selectedObservation_ = 0;
    bool isExpanded_ = true;
    PLGroupSelectStatus selectStatus_ = PLGroupSelectStatus::unselected;
};
