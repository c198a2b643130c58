#pragma once

#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>

#include "KXPelorin/CoreServices/Observable.h"

class PLAUViewModel;
class PLLabel;
class PLPrimaryButton;

// The bar under the uninstaller's list: rescan on the left, remove on the right, and between
// them how many applications are selected and their size. Follows the view model's selected
// size by itself. Main thread.
class PLAUBottomView : public QWidget {
    Q_OBJECT
public:
    explicit PLAUBottomView(std::shared_ptr<PLAUViewModel> viewModel, QWidget* parent = nullptr);
    ~PLAUBottomView() override;

    std::function<void()> rescanEvent;
    std::function<void()> uninstallEvent;

    // Refreshes the summary and the remove button from the view model.
    void setDataForContentView();

    PLPrimaryButton* rightButton = nullptr;
    PLPrimaryButton* leftButton = nullptr;
    QWidget* selectedInfoView = nullptr;
    PLLabel* unitlabel = nullptr;
    PLLabel* sizeLabel = nullptr;
    PLLabel* countLabel = nullptr;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void setupUI();
    std::shared_ptr<PLAUViewModel> viewModel_;
    Observable::Token observation_ = 0;
    std::int64_t loggedCount_ = 0;
};
