#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class PLAUCardList;
class PLAUModel;
class PLAUViewModel;
class PLLabel;
class PLPrimaryButton;
class QPushButton;

// The dialog after an uninstall that left files on disk: how many items remain to be removed by
// hand, a card per application, and the finish button. Main thread.
class PLAURemoveExceptionView : public QWidget {
    Q_OBJECT
public:
    using AppList = std::vector<std::shared_ptr<PLAUModel>>;
    explicit PLAURemoveExceptionView(std::shared_ptr<PLAUViewModel> viewModel, QWidget* parent = nullptr);

    std::function<void()> cancelEvent;
    std::function<void()> confirmEvent;
    const std::optional<AppList>& selectedApps() const { return selectedApps_; }
    // Rebuilds the list and rewrites the title from the view model's count of files left.
    void setSelectedApps(std::optional<AppList> apps);
    // The question mark: the global tip in the shared popover (a second click closes it).
    void showPopover();

    PLAUCardList* tableView() const { return tableView_; }
    PLLabel* titleLabel() const { return titleLabel_; }
    QPushButton* questionButton() const { return questionButton_; }
    PLPrimaryButton* finishButton() const { return finishButton_; }

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    void setupUI();
    std::shared_ptr<PLAUViewModel> viewModel_;
    std::optional<AppList> selectedApps_;
    PLLabel* titleLabel_ = nullptr;
    PLAUCardList* tableView_ = nullptr;
    QPushButton* questionButton_ = nullptr;
    PLPrimaryButton* finishButton_ = nullptr;
};
