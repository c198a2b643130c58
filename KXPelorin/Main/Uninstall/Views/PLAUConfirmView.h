#pragma once

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class PLAUCardList;
class PLAUModel;
class PLLabel;
class PLPrimaryButton;

// The dialog before an uninstall: a card per application with what its removal takes, cancel
// and confirm. It changes nothing itself. Main thread.
class PLAUConfirmView : public QWidget {
    Q_OBJECT
public:
    using AppList = std::vector<std::shared_ptr<PLAUModel>>;
    explicit PLAUConfirmView(QWidget* parent = nullptr);

    std::function<void()> cancelEvent;
    std::function<void()> confirmEvent;
    const std::optional<AppList>& selectedApps() const { return selectedApps_; }
    // Every assignment rebuilds the list.
    void setSelectedApps(std::optional<AppList> apps);

    PLAUCardList* tableView() const { return tableView_; }
    PLPrimaryButton* cancelButton() const { return cancelButton_; }
    PLPrimaryButton* confirmButton() const { return confirmButton_; }
    PLLabel* titleLabel() const { return title_; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void setupUI();
    std::optional<AppList> selectedApps_;
    PLAUCardList* tableView_ = nullptr;
    PLPrimaryButton* cancelButton_ = nullptr;
    PLPrimaryButton* confirmButton_ = nullptr;
    PLLabel* title_ = nullptr;
};
