#pragma once

#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include <functional>
#include <memory>

class PLPoperButton;
class ProcessStatisticsViewModel;

// One row of the overview's process lists: icon, name and the processor share (CPU rows) or the
// resident memory (every other type). Hovering tints the row and tells the owner, which freezes
// its list. The close and info buttons are made hidden.
class PLSoftItemCellView : public QWidget {
    Q_OBJECT
public:
    static constexpr unsigned cpuCell = 1;
    using Model = std::shared_ptr<ProcessStatisticsViewModel>;

    explicit PLSoftItemCellView(const QRect& frame = {}, unsigned cellType = 0, QWidget* parent = nullptr);

    unsigned cellType() const { return cellType_; }
    bool isHovered() const { return isHovered_; }
    void setIsHovered(bool hovered);
    const Model& model() const { return model_; }
    void setModel(Model model);

    std::function<void(bool)> mouseEnter;
    std::function<void(const Model&)> killProcess;

    QWidget* selectedView() const { return selectedView_; }
    // The tint of selectedView: #00DA4A at alpha 0.1 while hovered, clear otherwise.
    QColor backgroundColor() const;
    QLabel* iconImageView() const { return iconImageView_; }
    QLabel* nameLabel() const { return nameLabel_; }
    QLabel* sizeLabel() const { return sizeLabel_; }
    QPushButton* closeButton() const { return closeButton_; }
    PLPoperButton* tipsButton() const { return tipsButton_; }

    // "%.2f%%" of the share, never below 0.01.
    static QString cpuText(double cpuUsage);
    void closeAppTask();

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void initView();
    void layoutSubviews();

    unsigned cellType_ = 0;
    bool isHovered_ = false;
    Model model_;
    QWidget* selectedView_ = nullptr;
    QLabel* iconImageView_ = nullptr;
    QLabel* nameLabel_ = nullptr;
    QLabel* sizeLabel_ = nullptr;
    QPushButton* closeButton_ = nullptr;
    PLPoperButton* tipsButton_ = nullptr;
};
