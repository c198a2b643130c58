#pragma once

#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class PLDupFileFilterModel;
class PLDupFileViewModel;
class PLLabel;
class QHBoxLayout;
class QLabel;

// One tile of the strip: icon, title, a check mark while its kind has selected copies.
class PLDupFileCategoryViewItem : public QWidget {
    Q_OBJECT
public:
    explicit PLDupFileCategoryViewItem(QWidget* parent = nullptr);
    ~PLDupFileCategoryViewItem() override;

    void setModel(std::shared_ptr<PLDupFileFilterModel> model);
    const std::shared_ptr<PLDupFileFilterModel>& model() const { return model_; }
    void setContentData();
    void updateStatus(bool selected);
    bool isChecked() const { return isChecked_; }

    std::function<void()> clicked;

    QWidget* bgView = nullptr;
    QLabel* typeImageView = nullptr;
    QLabel* selectedImageView = nullptr;
    PLLabel* typeLabel = nullptr;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void setBackground(const QColor& colour);
    std::shared_ptr<PLDupFileFilterModel> model_;
    std::uint64_t checkedObservation_ = 0;
    bool isChecked_ = false;
};

// The row of category tiles above the result: the totals, a separator, the file kinds.
class PLDupFileCategoryView : public QWidget {
    Q_OBJECT
public:
    explicit PLDupFileCategoryView(std::shared_ptr<PLDupFileViewModel> viewModel, QWidget* parent = nullptr);

    using Filters = std::vector<std::shared_ptr<PLDupFileFilterModel>>;
    std::function<void(const std::shared_ptr<PLDupFileFilterModel>&, int section, int item)> didSelectItem;

    void setFilters(Filters filters);
    void reloadData();
    // Back to "All Files", as the view model's search is after a reset.
    void resetHighlight();
    // As a click on that tile.
    void selectItem(int section, int item);
    PLDupFileCategoryViewItem* itemAt(int section, int item) const;

private:
    void rebuild();
    std::shared_ptr<PLDupFileViewModel> viewModel_;
    Filters filters_;
    QHBoxLayout* row_ = nullptr;
    std::vector<std::vector<PLDupFileCategoryViewItem*>> items_;
};
