#pragma once

#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "Platform/NotificationCenter.h"

class PLCleanerViewModel;
class PLJunkGroup;
class PLLabel;
class PLLoadingView;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

// One row of the group list: the group's tri-state check box, icon, title, and its size, a
// spinner while sizes arrive, or a warning where it lacks access or could not read a place.
class PLCleanerSliderCellView : public QWidget {
    Q_OBJECT
public:
    PLCleanerSliderCellView(PLCleanerViewModel& model, QWidget* parent = nullptr);

    static constexpr int kRowHeight = 56;

    std::function<void(const std::shared_ptr<PLJunkGroup>&)> selectedItem;
    std::function<void(const std::shared_ptr<PLJunkGroup>&)> navigatorToTab;

    const std::shared_ptr<PLJunkGroup>& group() const { return group_; }
    void setGroup(std::shared_ptr<PLJunkGroup> group);
    std::uint64_t stateValue() const { return stateValue_; }
    void setStateValue(std::uint64_t value);
    bool cellSelected() const { return cellSelected_; }
    void setCellSelected(bool selected);
    bool isHovered() const { return isHovered_; }
    void setIsHovered(bool hovered);
    void checkboxAction();

    QPushButton* checkboxBtn() const { return checkboxBtn_; }
    QPushButton* tipsButton() const { return tipsButton_; }
    QLabel* iconImageView() const { return iconImageView_; }
    PLLabel* itemTitleLabel() const { return itemTitleLabel_; }
    PLLabel* sizeLabel() const { return sizeLabel_; }
    PLLoadingView* loadingView() const { return loadingView_; }
    QColor backgroundColor() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void layoutSubviews();
    void setCheckbox(const char* image, bool enabled);
    void showState(std::uint64_t value);

    PLCleanerViewModel& model_;
    std::shared_ptr<PLJunkGroup> group_;
    std::uint64_t stateValue_ = 0;
    bool cellSelected_ = false;
    bool isHovered_ = false;
    QPushButton* checkboxBtn_ = nullptr;
    QPushButton* tipsButton_ = nullptr;
    QLabel* iconImageView_ = nullptr;
    PLLabel* itemTitleLabel_ = nullptr;
    PLLabel* sizeLabel_ = nullptr;
    PLLoadingView* loadingView_ = nullptr;
};

// The left pane of the junk page's result: one row per group, in the page's order; the chosen
// group (its cellSelected) is shown on the right. Main thread.
class PLCleanerPageSliderView : public QWidget {
    Q_OBJECT
public:
    PLCleanerPageSliderView(PLCleanerViewModel& model, const QRect& frame, QWidget* parent = nullptr);
    ~PLCleanerPageSliderView() override;

    std::function<void(const std::shared_ptr<PLJunkGroup>&)> navigatorToTab;
    std::function<void(const std::shared_ptr<PLJunkGroup>&)> checkedItem;

    void reloadData();
    void reloadTable();
    void navigatorToTabWithGroup(const std::shared_ptr<PLJunkGroup>& group);
    const std::vector<PLCleanerSliderCellView*>& cells() const { return cells_; }

private:
    PLCleanerViewModel& model_;
    QScrollArea* scrollView_ = nullptr;
    QWidget* tableView_ = nullptr;
    QVBoxLayout* rows_ = nullptr;
    std::vector<PLCleanerSliderCellView*> cells_;
    platform::ObserverToken checkedObserver_;
};
